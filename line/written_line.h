// The reader of the game's own lines: a game line written exactly as
// line/line_writer.h writes it, read without a JSON parser.
#pragma once

#include "line/game_line.h"
#include "line/padded_line.h"

// Reads the line when it is written exactly as the game writes it: its
// fields in their order, no spaces, texts of plain characters, whole numbers
// without a fraction or an exponent. What it takes is a small part of JSON, so
// a line it reads is valid JSON, and it reads it as the portable reader
// (line/json_line.h) does. False at the first byte written otherwise and on
// any value that reader would refuse, leaving the line to it, which also
// names what is wrong. keepPoints false leaves the pen points out of the balls
// (they are checked all the same). Whether the balls make one whole game is
// the history's to check.
bool readWrittenLine(const PaddedLine& line, HistoryGame& out, bool keepPoints);
