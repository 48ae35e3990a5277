// The history of every finished game, one JSON line per game in zdhistory.jsonl;
// the figures over it are in record/figures.h.
//
// The file starts with a header line; every later line is one game. A game is
// appended once, as one write of a whole line followed by fsync; earlier lines
// are never rewritten. A line that cannot be read is skipped with one message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line/game_line.h"

constexpr const char* HISTORY_FILE_NAME = "zdhistory.jsonl";
constexpr int HISTORY_VERSION = GAME_LINE_VERSION;

// What reading a history file gave.
struct HistoryRead {
    std::vector<HistoryGame> games; // in the order they ended
    std::vector<std::string> problems;
    bool exists;       // the file was there
    bool readable;     // it could be read (a missing file is readable and empty)
    bool appendable;   // its header is ours: new games may be added after it
    size_t wholeBytes; // bytes up to the end of the last line ended by a newline
};

// The game line and the header line, without their newline.
std::string historyHeaderLine();
std::string historyGameLine(const HistoryGame& game);

// Reads one game line; false with the reason when it is not a game we can use.
// wholeGame false leaves out whether the balls make one whole game in order
// and add up to the score: the board checks that itself, ball by ball.
bool parseHistoryGame(std::string_view line, HistoryGame& out, std::string& reason,
                      bool wholeGame = true);

// Reads a game line written as historyGameLine writes it, without a JSON
// parser (line/written_line.h): false for a line written any other way, and
// for one whose values parseHistoryGame would refuse. A history's lines are
// read so first, and those it does not take by the portable reader
// (line/json_line.h), which names what is wrong.
bool readWrittenGameLine(std::string_view line, HistoryGame& out, bool keepPoints);

// Reads a whole history from its text. Lines that cannot be used become
// problems ("line N: why"); a last line without its newline was torn by a crash
// and is left out (named among the problems).
// The pen points are checked either way; keepPoints false leaves them out of
// the games read, which the figures do not need.
HistoryRead parseHistory(std::string_view text, bool keepPoints = true);
HistoryRead readHistoryFile(const std::string& path, bool keepPoints = true);

// Appends a game at the end of the file: drops a torn last line first, writes
// the header into a new file, and leaves the file alone when a line with the
// same id is already there. False when it could not be written, error then
// an errno value, NOT_A_REGULAR_FILE (-1), or NOT_A_HISTORY for a file whose
// first line is not our header (it is never added to).
constexpr int NOT_A_HISTORY = -2;
bool appendHistoryGame(const std::string& path, const HistoryGame& entry, int& error);

// The total of the balls as a score sheet adds it up; nullopt when the balls
// do not make one whole game in order.
std::optional<int32_t> scoreOfBalls(const std::vector<HistoryBall>& balls);
