// The portable reader of the game line: any JSON that means a game, read with
// nlohmann-json in every build. The game's own lines are read by
// line/written_line.h first; this reader takes the rest (a line edited by
// hand, written by another tool, posted to the board) and names what is
// wrong with a line it refuses.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "line/game_line.h"
#include "line/padded_line.h"

// A game object; false with the reason when it is not a game line's. A field
// given twice counts as given once, with the last value. Whether the balls
// make one whole game is the history's to check.
bool readGameValue(const nlohmann::json& value, HistoryGame& out, std::string& reason,
                   bool keepPoints);

// One ball object, checked as a game line's balls are.
bool readBallValue(const nlohmann::json& value, HistoryBall& ball, std::string& reason,
                   bool keepPoints);

// A list of balls (at most a whole game's), each checked as a game line's.
bool readBallList(const nlohmann::json& value, std::vector<HistoryBall>& out, std::string& reason);

// A JSON line, "not valid JSON" when it does not parse.
bool readJsonLine(std::string_view line, HistoryGame& out, std::string& reason, bool keepPoints);

// A game line however it is written: the game's own layout first, then as any
// JSON.
bool readGameLine(const PaddedLine& line, HistoryGame& out, std::string& reason, bool keepPoints);
