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

#include "data/game_data.h"

constexpr const char* HISTORY_FILE_NAME = "zdhistory.jsonl";
constexpr int HISTORY_VERSION = 1;
constexpr uint16_t ALL_PINS = 0x3ff; // bit i stands for pin number i + 1

struct HistoryBall {
    int32_t frame;     // 1..10; the tenth frame's later balls are frame 10
    int32_t ball;      // 1..3
    uint16_t standing; // pins standing before the ball, bit i = pin i + 1
    uint16_t down;     // pins this ball knocked down, a subset of standing
    int32_t lateral;   // the stroke as the game computed it, 24.8 fixed point
    int32_t lateralSpeed;
    int32_t hook;
    std::vector<StrokePoint> points; // the pen points, logical coordinates
    // What else decides the ball, carried by every line written since the
    // board began to prove them; a computer's ball has oil and table only.
    bool carriesStroke;       // penDown, penUp and strokeDifficulty were given
    bool carriesLane;         // oil and tableDifficulty were given
    StrokePoint penDown;      // where the pen went down
    StrokePoint penUp;        // the point the stroke was judged at
    int32_t oil;              // the lane oil at this ball, 1..8
    int32_t strokeDifficulty; // the throw difficulty the stroke was judged by, 1..8
    int32_t tableDifficulty;  // the hit table's throw difficulty, 0 for the built-in table
};

struct HistoryGame {
    uint64_t id;
    std::string ended; // ISO 8601, UTC
    std::string type;  // "one", "two" or "computer"
    int32_t seat;      // 1 or 2
    std::string initials;
    bool computer; // the computer bowler's own game
    int32_t oil;
    int32_t throwDifficulty;
    int32_t opponentDifficulty;
    int32_t score;
    std::vector<HistoryBall> balls;
};

// What reading a history file gave.
struct HistoryRead {
    std::vector<HistoryGame> games; // in the order they ended
    std::vector<std::string> problems;
    bool exists;       // the file was there
    bool readable;     // it could be read (a missing file is readable and empty)
    bool appendable;   // its header is ours: new games may be added after it
    size_t wholeBytes; // bytes up to the end of the last line ended by a newline
};

// The names of a game line's fields and of a ball's, in the order the game
// writes them.
std::span<const std::string_view> historyGameFieldNames();
std::span<const std::string_view> historyBallFieldNames();

// The game line and the header line, without their newline.
std::string historyHeaderLine();
std::string historyGameLine(const HistoryGame& game);

// Reads one game line; false with the reason when it is not a game we can use.
// wholeGame false leaves out whether the balls make one whole game in order
// and add up to the score: the board checks that itself, ball by ball.
bool parseHistoryGame(std::string_view line, HistoryGame& out, std::string& reason,
                      bool wholeGame = true);

// Reads a game line written as historyGameLine writes it, without a JSON
// parser: false for a line written any other way, and for one whose values
// parseHistoryGame would refuse. A history's lines are read so first, and
// those it does not take by the full reader, which names what is wrong.
bool readWrittenGameLine(std::string_view line, HistoryGame& out, bool keepPoints);

// Reads a JSON list of balls, each checked as a game line's balls are; the
// list need not be a whole game.
bool parseHistoryBalls(std::string_view list, std::vector<HistoryBall>& out, std::string& reason);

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
