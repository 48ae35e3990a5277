// The proof of a game: its balls rolled again with the game's own rules, on
// the one game-data area. A bowler's ball is decided by its whole stroke (the
// pen-down point, the kept pen points, the point it was judged at), the pins
// standing, the lane oil, the throw difficulty its stroke was judged by and
// the hit table in force; the random draws only pick the flying pins'
// pictures and the computer's aim. So a game is proven when every ball, thrown
// again from its stroke, launches and knocks down exactly what the line says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "record/history.h"

// Why a game line cannot go on the board, or nullopt when it is proven.
// receivedMs is the time the board received it (milliseconds since 1970,
// UTC). Not thread-safe: the rules run on the one game-data area, so the
// caller proves one game at a time.
std::optional<std::string> rejectionOf(const HistoryGame& game, int64_t receivedMs);
