// The game line: one finished game and its balls, as the history keeps it, the
// balls file keeps a game in progress, the board receives and serves it, and
// the sender posts it. This header holds the records, the names of their
// fields and the ranges of their values; line/line_writer.h writes them,
// line/written_line.h and line/json_line.h read them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_data.h"

// The version of the line's format; a line that names one must name this.
constexpr int GAME_LINE_VERSION = 1;
constexpr uint16_t ALL_PINS = 0x3ff;             // bit i stands for pin number i + 1
constexpr size_t MAX_POINTS = STROKE_POINTS - 1; // a ball's pen points, at most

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
    std::string ended; // ISO 8601, UTC, with milliseconds (line/instant.h)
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

// The fields of a game line and of its balls, in the order the game writes
// them in a line.
enum GameField : size_t {
    ID,
    ENDED,
    TYPE,
    SEAT,
    INITIALS,
    COMPUTER,
    GAME_OIL,
    THROW_DIFFICULTY,
    OPPONENT_DIFFICULTY,
    SCORE,
    BALLS,
    VERSION, // never written in a game line; one given must be ours
    GAME_FIELDS
};
inline constexpr std::string_view GAME_FIELD_NAMES[GAME_FIELDS] = {"id",
                                                                   "ended",
                                                                   "type",
                                                                   "seat",
                                                                   "initials",
                                                                   "computer",
                                                                   "oil",
                                                                   "throw_difficulty",
                                                                   "opponent_difficulty",
                                                                   "score",
                                                                   "balls",
                                                                   "version"};

enum BallField : size_t {
    FRAME,
    BALL,
    STANDING,
    DOWN,
    LATERAL,
    LATERAL_SPEED,
    HOOK,
    POINTS,
    PEN_DOWN,
    PEN_UP,
    BALL_OIL,
    STROKE_DIFFICULTY,
    TABLE_DIFFICULTY,
    BALL_FIELDS
};
inline constexpr std::string_view BALL_FIELD_NAMES[BALL_FIELDS] = {
    "frame",  "ball",     "standing", "down", "lateral",           "lateral_speed",   "hook",
    "points", "pen_down", "pen_up",   "oil",  "stroke_difficulty", "table_difficulty"};

// The ball's fields in the order of their names: the order the balls file
// keeps them in, as a JSON library writing an object sorted by its keys does.
inline constexpr std::array<BallField, BALL_FIELDS> BALL_FIELDS_BY_NAME = [] {
    std::array<BallField, BALL_FIELDS> order{};
    for (size_t i = 0; i < BALL_FIELDS; ++i) {
        order[i] = static_cast<BallField>(i);
    }
    std::sort(order.begin(), order.end(),
              [](BallField a, BallField b) { return BALL_FIELD_NAMES[a] < BALL_FIELD_NAMES[b]; });
    return order;
}();

// The names of a game line's fields (its version left out) and of a ball's,
// in the order the game writes them.
inline std::span<const std::string_view> historyGameFieldNames() {
    return {GAME_FIELD_NAMES, VERSION};
}
inline std::span<const std::string_view> historyBallFieldNames() {
    return {BALL_FIELD_NAMES, BALL_FIELDS};
}

// The whole numbers a line may hold, lowest and highest, for both readers.
struct Range {
    int32_t low;
    int32_t high;
    constexpr bool holds(int64_t value) const { return value >= low && value <= high; }
};
constexpr int32_t STROKE_BOUND = 1 << 30; // the stroke's values and the pen points
constexpr Range STROKE_VALUES{-STROKE_BOUND, STROKE_BOUND};
// The frame numbers a ball is written with: the tenth frame's later balls
// are frame 10 too, so they end at the sheet's last frame (the history
// checks it against the rules' FRAMES).
constexpr Range FRAME_NUMBERS{1, 10};
constexpr Range BALLS_IN_FRAME{1, 3};
constexpr Range PIN_NUMBERS{1, PIN_COUNT};
constexpr Range SEATS{1, 2};
constexpr Range DIFFICULTIES{1, 8}; // the oil and the throw difficulties
constexpr Range TABLES{0, 8};       // 0 for the built-in hit table
constexpr Range SCORES{0, 300};

// The game types a line names.
inline bool isGameType(std::string_view type) {
    return type == "one" || type == "two" || type == "computer";
}
// Three letters, a blank one written "-".
inline bool isInitials(std::string_view initials) {
    return initials.size() == 3 && std::all_of(initials.begin(), initials.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || c == '-';
           });
}

// The texts of a game line, as the line gives them.
struct GameTexts {
    std::string_view id;
    std::string_view ended;
    std::string_view type;
    std::string_view initials;
};
// Checks the texts and keeps them in out, the time as the game writes it
// (line/instant.h); false with the reason when one is not what it must be.
bool keepGameTexts(const GameTexts& texts, HistoryGame& out, std::string& reason);
