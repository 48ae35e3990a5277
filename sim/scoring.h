// The score sheet and the turn progression.
#pragma once

#include <cstdint>

#include "data/game_data.h"

void recordBall(int32_t n);
void computeTotals(ScoreSheet& sheet);
void continueAfterRoll();
