// The score sheet and the turn progression.
#pragma once

#include <cstdint>

#include "data/game_data.h"

void recordBall(int32_t n);
void computeTotals(ScoreSheet& sheet);
void continueAfterRoll();
// The tenth frame's two rack flags live only while the program runs: a match
// resumed at start-up finds them again from the current player's sheet, so
// the second ball after a strike meets a full rack and the extra ball after
// a strike and an open second ball meets the pins that ball left.
void resumeTenthFrameRack();
