// The proof of a game: the board's own checks of its line (not a computer's
// game, a type and seat that agree, the time of "ended", the game's oil its
// last ball's), then every ball replayed with the game's own rules on a
// one-player match at the game's throw difficulty (sim/replay.h: each must
// launch and knock down exactly what the line says), and at the end the sheet
// finished with the line's score.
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
