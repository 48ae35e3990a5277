// What the history's reader and its writer share: the header line, the bound
// on a line, and a game line read whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "line/padded_line.h"
#include "record/history.h"

// The longest line read: a real game is a few tens of KB. A longer line is
// skipped without being held, so that memory stays bounded by a sane line.
constexpr size_t LINE_BOUND = 1u << 20;

// Whether the line is our header; false with the reason when not.
bool isHistoryHeader(std::string_view line, std::string& reason);

// Whether the balls make one whole game in order whose total is the score the
// line gives; false with the reason when not.
bool scoreMatchesBalls(const HistoryGame& game, std::string& reason);

// One line of a history, however it is written, a whole game.
bool readHistoryLine(const PaddedLine& line, HistoryGame& out, std::string& reason,
                     bool keepPoints);
