// The history of every finished game, one JSON line per game in zdhistory.jsonl,
// and the figures a bowler follows, computed from it: average, strikes, spares,
// first-ball average, the leaves and how often they are converted.
//
// The file starts with a header line; every later line is one game. A game is
// appended once, as one write of a whole line followed by fsync; earlier lines
// are never rewritten. A line that cannot be read is skipped with one message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// The game line and the header line, without their newline.
std::string historyHeaderLine();
std::string historyGameLine(const HistoryGame& game);

// Reads one game line; false with the reason when it is not a game we can use.
// wholeGame false leaves out whether the balls make one whole game in order
// and add up to the score: the board checks that itself, ball by ball.
bool parseHistoryGame(std::string_view line, HistoryGame& out, std::string& reason,
                      bool wholeGame = true);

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

// --- the figures -----------------------------------------------------------------

struct MadeOf {
    int64_t made;
    int64_t chances;
};

struct LeaveCount {
    int64_t left;
    int64_t converted;
};

struct BasicFigures {
    int64_t games;
    int64_t totalScore;
    std::optional<int32_t> highGame;
    std::optional<int32_t> lowGame;
    int64_t perfectGames;
    std::optional<int32_t> bestSeries;
    MadeOf strikes;
    MadeOf spares;
    MadeOf headPin;
    int64_t firstBallPins; // pins knocked by the strike chances
    int64_t openFrames;
    int64_t cleanGames;
    std::vector<int32_t> scores;
    std::map<uint16_t, LeaveCount> leaves; // keyed by the pins left
    LeaveCount splits;
    LeaveCount singlePins[PIN_COUNT];
    int64_t singlePinGainPins; // summed over the games
};

struct Figures {
    BasicFigures all;
    std::map<int32_t, BasicFigures> byOil; // lane oil 1..8, every one present
    BasicFigures last10;
    BasicFigures last50;
    std::map<std::string, BasicFigures> players; // by initials
};

// Which games the figures are over.
struct HistoryFilter {
    bool computer;        // the computer bowler's games instead of the players'
    std::string initials; // empty: every player
};

std::vector<const HistoryGame*> chooseGames(const std::vector<HistoryGame>& games,
                                            const HistoryFilter& filter);
BasicFigures basicFigures(const std::vector<const HistoryGame*>& games);
Figures computeFigures(const std::vector<const HistoryGame*>& games);

// The leave rule of the sheet: pin 1 down, and a downed pin between two
// standing pins of one row or directly in front of two standing pins.
bool isSplit(uint16_t leave);

// One game's own counts, for the charts over time.
struct GameCounts {
    MadeOf strikes;
    MadeOf spares;
    int32_t openFrames;
    int32_t singlePinGain;
};
GameCounts countGame(const HistoryGame& entry);

// The figures as one JSON object, in the order the documentation gives.
std::string figuresJson(const Figures& figures);

// "1-2-4" style names and pin lists of a pin set.
std::string pinList(uint16_t pins, char separator);
