// A finished game of the match as the history keeps it.
#pragma once

#include <cstdint>

#include "record/history.h"

// The game one seat's balls make, dated when its last ball was saved (else now).
HistoryGame gameOfSeat(int32_t seat);
// The same for a seat's balls kept apart from the match (log).
HistoryGame gameOfLog(const BallLog& log, int32_t seat);
