// The score sheet and the turn progression.
#pragma once

#include <cstdint>

#include "data/game_data.h"

void recordBall(int32_t n);
void computeTotals(ScoreSheet& sheet);
void continueAfterRoll();
// A saved match that ended but still waits for its continue (the program
// ended before that tap, or was killed before the table that took its games
// was saved) has its games entered in the high-score table now, in memory;
// true when it did, and the match's set is then to be saved. Once saved, the
// match waits no more, so its games are entered once.
bool enterMatchLeftWaiting();
// The tenth frame's two rack flags live only while the program runs: a match
// resumed at start-up finds them again from the current player's sheet, so
// the second ball after a strike meets a full rack and the extra ball after
// a strike and an open second ball meets the pins that ball left.
void resumeTenthFrameRack();
