#include "record/history.h"
#include "platform/checksum.h"
#include "platform/files.h"
#include "record/json_reading.h"
#include "sim/ball_log.h"
#include "sim/game_score.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <thread>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char* FORMAT_NAME = "zandrel-history";
constexpr size_t MAX_POINTS = STROKE_POINTS - 1;

std::string idText(uint64_t id) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return text;
}

ordered_json pinArray(uint16_t pins) {
    ordered_json list = ordered_json::array();
    for (int i = 0; i < PIN_COUNT; ++i) {
        if (pins & (1u << i)) {
            list.push_back(i + 1);
        }
    }
    return list;
}

// --- reading one line ------------------------------------------------------------

// The fields of a game line and of its balls, in the order the game writes
// them; the reader finds an object's fields in one pass over it.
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
constexpr std::string_view GAME_NAMES[GAME_FIELDS] = {"id",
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
constexpr std::string_view BALL_NAMES[BALL_FIELDS] = {
    "frame",  "ball",     "standing", "down", "lateral",           "lateral_speed",   "hook",
    "points", "pen_down", "pen_up",   "oil",  "stroke_difficulty", "table_difficulty"};

constexpr size_t MOST_FIELDS = std::max<size_t>(GAME_FIELDS, BALL_FIELDS);

// The whole numbers a line may hold, lowest and highest, for both readers.
struct Range {
    int32_t low;
    int32_t high;
    bool holds(int64_t value) const { return value >= low && value <= high; }
};
constexpr int32_t STROKE_BOUND = 1 << 30; // the stroke's values and the pen points
constexpr Range STROKE_VALUES{-STROKE_BOUND, STROKE_BOUND};
constexpr Range FRAME_NUMBERS{1, FRAMES};
constexpr Range BALLS_IN_FRAME{1, 3};
constexpr Range PIN_NUMBERS{1, PIN_COUNT};
constexpr Range SEATS{1, 2};
constexpr Range DIFFICULTIES{1, 8}; // the oil and the throw difficulties
constexpr Range TABLES{0, 8};       // 0 for the built-in hit table
constexpr Range SCORES{0, 300};

// The bytes at `at` as one word.
template <typename Word> Word wordAt(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

struct LineReader {
    std::string reason;
    const std::string_view* names = nullptr;
    size_t count = 0;
    // Each field's value, the first when a name is given twice (as a lookup by
    // name finds it).
    simdjson::dom::element values[MOST_FIELDS];
    uint32_t found = 0; // bit i: field i is there

    // Reads the element as an object with these fields; false when it is none.
    bool gather(simdjson::dom::element element, const std::string_view* fieldNames,
                size_t fieldCount) {
        names = fieldNames;
        count = fieldCount;
        found = 0;
        simdjson::dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) {
            return false;
        }
        size_t next = 0; // the field the game writes after the last one found
        for (simdjson::dom::key_value_pair field : object) {
            size_t i = next < count && field.key == names[next] ? next : 0;
            while (i < count && field.key != names[i]) {
                ++i;
            }
            if (i < count && (found & (1u << i)) == 0) {
                values[i] = field.value;
                found |= 1u << i;
            }
            next = i + 1;
        }
        return true;
    }

    bool has(size_t field) const { return (found & (1u << field)) != 0; }

    // The field's value; false when it is not there.
    bool get(size_t field, simdjson::dom::element& out) const {
        if (!has(field)) {
            return false;
        }
        out = values[field];
        return true;
    }

    bool fail(const std::string& why) {
        if (reason.empty()) {
            reason = why;
        }
        return false;
    }

    std::string quoted(size_t field) const {
        std::string text = "\"";
        text += names[field];
        text += '"';
        return text;
    }

    bool integer(size_t field, int64_t low, int64_t high, int64_t& out) {
        int64_t value = 0;
        if (!has(field) || values[field].get_int64().get(value) != simdjson::SUCCESS) {
            return fail(quoted(field) + " is missing or not a whole number");
        }
        if (value < low || value > high) {
            return fail(quoted(field) + " is out of range");
        }
        out = value;
        return true;
    }

    bool int32(size_t field, Range range, int32_t& out) {
        int64_t value = 0;
        if (!integer(field, range.low, range.high, value)) {
            return false;
        }
        out = static_cast<int32_t>(value);
        return true;
    }

    bool text(size_t field, std::string_view& out) {
        if (!has(field) || values[field].get_string().get(out) != simdjson::SUCCESS) {
            return fail(quoted(field) + " is missing or not text");
        }
        return true;
    }
};

bool readPins(simdjson::dom::element element, uint16_t& out) {
    simdjson::dom::array list;
    if (element.get_array().get(list) != simdjson::SUCCESS) {
        return false;
    }
    uint16_t pins = 0;
    for (simdjson::dom::element item : list) {
        int64_t pin = 0;
        if (item.get_int64().get(pin) != simdjson::SUCCESS || !PIN_NUMBERS.holds(pin)) {
            return false;
        }
        const auto bit = static_cast<uint16_t>(1u << (pin - 1));
        if (pins & bit) {
            return false;
        }
        pins = static_cast<uint16_t>(pins | bit);
    }
    out = pins;
    return true;
}

// One [x, y] pair of whole numbers in the range of the pen points.
bool readPoint(simdjson::dom::element element, StrokePoint& out) {
    simdjson::dom::array xy;
    if (element.get_array().get(xy) != simdjson::SUCCESS || xy.size() != 2) {
        return false;
    }
    int64_t values[2] = {};
    size_t count = 0;
    for (simdjson::dom::element v : xy) {
        if (v.get_int64().get(values[count]) != simdjson::SUCCESS ||
            !STROKE_VALUES.holds(values[count])) {
            return false;
        }
        count += 1;
    }
    out = {static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1])};
    return true;
}

// What else decided the ball, written since the board began to prove games:
// a bowler's stroke ends and difficulty, the lane's oil and hit table. A line
// written before has none of them and is read as it always was; a group given
// in part is a damaged line.
bool readDecidingFields(LineReader& r, HistoryBall& ball, std::string& reason) {
    simdjson::dom::element field;
    const bool penDown = r.get(PEN_DOWN, field);
    ball.carriesStroke = penDown;
    if (penDown) {
        simdjson::dom::element up;
        if (!readPoint(field, ball.penDown) || !r.get(PEN_UP, up) || !readPoint(up, ball.penUp)) {
            reason = "a ball's \"pen_down\" or \"pen_up\" is not an [x, y] pair";
            return false;
        }
        if (!r.int32(STROKE_DIFFICULTY, DIFFICULTIES, ball.strokeDifficulty)) {
            reason = "a ball's " + r.reason;
            return false;
        }
    }
    ball.carriesLane = r.has(BALL_OIL);
    if (ball.carriesLane && !(r.int32(BALL_OIL, DIFFICULTIES, ball.oil) &&
                              r.int32(TABLE_DIFFICULTY, TABLES, ball.tableDifficulty))) {
        reason = "a ball's " + r.reason;
        return false;
    }
    return true;
}

// Flattened: the accessors it calls for every pen point are then inlined.
[[gnu::flatten]] bool readBall(simdjson::dom::element element, HistoryBall& ball,
                               std::string& reason, bool keepPoints) {
    LineReader r;
    if (!r.gather(element, BALL_NAMES, BALL_FIELDS)) {
        reason = "a ball is not an object";
        return false;
    }
    bool good = r.int32(FRAME, FRAME_NUMBERS, ball.frame) &&
                r.int32(BALL, BALLS_IN_FRAME, ball.ball) &&
                r.int32(LATERAL, STROKE_VALUES, ball.lateral) &&
                r.int32(LATERAL_SPEED, STROKE_VALUES, ball.lateralSpeed) &&
                r.int32(HOOK, STROKE_VALUES, ball.hook);
    if (!good) {
        reason = r.reason;
        return false;
    }
    simdjson::dom::element pins;
    if (!r.get(STANDING, pins) || !readPins(pins, ball.standing) || !r.get(DOWN, pins) ||
        !readPins(pins, ball.down)) {
        reason = "a ball's pins are not pin numbers 1..10";
        return false;
    }
    if ((ball.down & ~ball.standing) != 0) {
        reason = "a ball knocks down a pin that was not standing";
        return false;
    }
    ball.points.clear();
    size_t pointCount = 0;
    simdjson::dom::array points;
    simdjson::dom::element pointsField;
    if (!r.get(POINTS, pointsField) || pointsField.get_array().get(points) != simdjson::SUCCESS) {
        reason = "a ball's \"points\" are missing";
        return false;
    }
    for (simdjson::dom::element point : points) {
        simdjson::dom::array xy;
        int64_t values[2] = {};
        size_t count = 0;
        bool numbers = point.get_array().get(xy) == simdjson::SUCCESS;
        for (auto it = numbers ? xy.begin() : simdjson::dom::array::iterator{};
             numbers && it != xy.end(); ++it) {
            numbers = count < 2 && (*it).get_int64().get(values[count]) == simdjson::SUCCESS;
            count += 1;
        }
        const int64_t x = values[0];
        const int64_t y = values[1];
        if (!numbers || count != 2 || !STROKE_VALUES.holds(x) || !STROKE_VALUES.holds(y) ||
            pointCount >= MAX_POINTS) {
            reason = "a ball's pen points are not pairs of whole numbers";
            return false;
        }
        pointCount += 1;
        if (keepPoints) {
            ball.points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        }
    }
    return readDecidingFields(r, ball, reason);
}

// A version field, when there is one, must be ours.
bool knownVersion(LineReader& r, std::string& reason) {
    int64_t version = HISTORY_VERSION;
    simdjson::dom::element versionField;
    if (r.get(VERSION, versionField) &&
        (versionField.get_int64().get(version) != simdjson::SUCCESS ||
         version != HISTORY_VERSION)) {
        reason = "unknown version";
        return false;
    }
    return true;
}

// The fields of a game line before its balls, as the line gives them.
struct GameFields {
    std::string_view id;
    std::string_view ended;
    std::string_view type;
    std::string_view initials;
    int64_t score = 0;
};

// Reads the game's fields: the numbers into out, checked against their ranges,
// the texts into fields.
bool readFields(LineReader& r, HistoryGame& out, GameFields& fields, std::string& reason) {
    const bool good = r.text(ID, fields.id) && r.text(ENDED, fields.ended) &&
                      r.text(TYPE, fields.type) && r.int32(SEAT, SEATS, out.seat) &&
                      r.text(INITIALS, fields.initials) &&
                      r.int32(GAME_OIL, DIFFICULTIES, out.oil) &&
                      r.int32(THROW_DIFFICULTY, DIFFICULTIES, out.throwDifficulty) &&
                      r.int32(OPPONENT_DIFFICULTY, DIFFICULTIES, out.opponentDifficulty) &&
                      r.integer(SCORE, SCORES.low, INT32_MAX, fields.score);
    if (!good) {
        reason = r.reason;
        return false;
    }
    if (fields.score > SCORES.high) {
        reason = "a score above 300";
        return false;
    }
    out.score = static_cast<int32_t>(fields.score);
    return true;
}

// Checks the texts of the game's fields and keeps them.
bool keepTexts(const GameFields& fields, HistoryGame& out, std::string& reason) {
    const std::string_view id = fields.id;
    if (id.empty() || id.size() > 16 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(c) != 0; })) {
        reason = "\"id\" is not a 64-bit id";
        return false;
    }
    out.id = std::stoull(std::string(id), nullptr, 16);
    if (!isIsoInstant(fields.ended)) {
        reason = "\"ended\" is not an ISO 8601 UTC time";
        return false;
    }
    out.ended = fields.ended;
    const std::string_view type = fields.type;
    if (type != "one" && type != "two" && type != "computer") {
        reason = "unknown game type";
        return false;
    }
    out.type = type;
    const std::string_view initials = fields.initials;
    if (initials.size() != 3 || !std::all_of(initials.begin(), initials.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || c == '-';
        })) {
        reason = "\"initials\" are not three letters";
        return false;
    }
    out.initials = initials;
    return true;
}

// Reads the game's balls, at most one whole game's worth.
bool readBalls(LineReader& r, HistoryGame& out, std::string& reason, bool keepPoints) {
    simdjson::dom::array balls;
    simdjson::dom::element ballsField;
    if (!r.get(BALLS, ballsField) || ballsField.get_array().get(balls) != simdjson::SUCCESS) {
        reason = "\"balls\" are missing";
        return false;
    }
    out.balls.clear();
    out.balls.reserve(static_cast<size_t>(GAME_BALLS));
    for (simdjson::dom::element element : balls) {
        if (out.balls.size() >= static_cast<size_t>(GAME_BALLS)) {
            reason = "more balls than one game holds";
            return false;
        }
        out.balls.emplace_back();
        if (!readBall(element, out.balls.back(), reason, keepPoints)) {
            return false;
        }
    }
    return true;
}

// The balls must make one whole game whose total is the score the line gives.
bool scoreMatchesBalls(const HistoryGame& out, std::string& reason) {
    const std::optional<int32_t> total = scoreOfBalls(out.balls);
    if (!total) {
        reason = "the balls are not one whole game";
        return false;
    }
    if (*total != out.score) {
        reason = "the score does not match its balls";
        return false;
    }
    return true;
}

bool readGame(simdjson::dom::element doc, HistoryGame& out, std::string& reason, bool keepPoints,
              bool wholeGame) {
    LineReader r;
    if (!r.gather(doc, GAME_NAMES, GAME_FIELDS)) {
        reason = "not an object";
        return false;
    }
    GameFields fields;
    if (!knownVersion(r, reason) || !readFields(r, out, fields, reason) ||
        !keepTexts(fields, out, reason)) {
        return false;
    }
    simdjson::dom::element computer;
    if (!r.get(COMPUTER, computer) || computer.get_bool().get(out.computer) != simdjson::SUCCESS) {
        reason = "\"computer\" is missing or not true or false";
        return false;
    }
    return readBalls(r, out, reason, keepPoints) && (!wholeGame || scoreMatchesBalls(out, reason));
}

bool isHeader(simdjson::dom::element doc, std::string& reason) {
    simdjson::dom::object object;
    std::string_view format;
    int64_t version = 0;
    if (doc.get_object().get(object) != simdjson::SUCCESS ||
        object["format"].get_string().get(format) != simdjson::SUCCESS || format != FORMAT_NAME) {
        reason = "not the header of a zandrel history";
        return false;
    }
    if (object["version"].get_int64().get(version) != simdjson::SUCCESS ||
        version != HISTORY_VERSION) {
        reason = "unknown version";
        return false;
    }
    return true;
}

// One line of the body as a worker read it: a game, or why not.
struct LineRead {
    int line; // within the worker's part, from 0
    bool good;
    HistoryGame game;
    std::string reason;
};

// --- skipping the pen points ----------------------------------------------------

#if defined(__SSE2__)
// Where the bytes of 64 are each sort of character the pen points are written
// with, bit i for byte i.
struct PointBytes {
    uint64_t open, close, comma, minus, digit, zero;
};

PointBytes pointBytes(const char* p) {
    PointBytes b{};
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const auto bits = [k](__m128i m) {
            return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * k);
        };
        b.open |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('[')));
        b.close |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(']')));
        b.comma |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')));
        b.minus |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
        b.zero |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0')));
        const __m128i value = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        b.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value));
    }
    return b;
}

// The bits of the byte n places before each, across the words of a run.
uint64_t after(const uint64_t* words, size_t k, int n) {
    return (words[k] << n) | (k > 0 ? words[k - 1] >> (64 - n) : 0);
}

// The ']' closing a ball's pen points, given just after their '[', when they
// are written as this game writes them: [x,y] pairs of whole numbers of at most
// seven digits (so well inside the points' range), no spaces, at most
// MAX_POINTS pairs. nullptr for any other text. Reads in steps of 64 bytes up
// to the line's end, which the padding after a line allows.
const char* penPointsEnd(const char* p, const char* end) {
    if (p < end && *p == ']') {
        return p;
    }
    // The longest list of pairs MAX_POINTS allows, with its ']'.
    constexpr size_t WORDS = (MAX_POINTS * 20 + 64) / 64 + 1;
    uint64_t open[WORDS], close[WORDS], comma[WORDS], minus[WORDS], digit[WORDS], zero[WORDS];
    // The pairs end at the first "]]", the list's ']' after the last pair's.
    size_t words = 0;
    size_t length = 0; // the pairs' bytes, up to the list's ']'
    for (bool closed = false; !closed; ++words) {
        const char* block = p + 64 * words;
        if (words == WORDS || block > end) {
            return nullptr;
        }
        const PointBytes b = pointBytes(block);
        open[words] = b.open;
        close[words] = b.close;
        comma[words] = b.comma;
        minus[words] = b.minus;
        digit[words] = b.digit;
        zero[words] = b.zero;
        const uint64_t other = ~(b.open | b.close | b.comma | b.minus | b.digit);
        const uint64_t twice = b.close & after(close, words, 1);
        const uint64_t upTo = twice ? (twice & -twice) - 1 : ~uint64_t{0};
        if ((other & upTo) != 0) {
            return nullptr; // a space, a quote, the line's end: not as we write it
        }
        closed = twice != 0;
        length = 64 * words + (closed ? static_cast<size_t>(std::countr_zero(twice)) : 0);
    }
    // Only the pairs' own bytes count.
    for (size_t k = 0; k < words; ++k) {
        const uint64_t in = 64 * (k + 1) <= length ? ~uint64_t{0}
                            : 64 * k >= length     ? 0
                                                   : (uint64_t{1} << (length - 64 * k)) - 1;
        open[k] &= in;
        close[k] &= in;
        comma[k] &= in;
        minus[k] &= in;
        digit[k] &= in;
        zero[k] &= in;
    }
    // Walked from its first '[', the text is then [x,y] after [x,y], each
    // number ended where it must be: after '[' a number then the pair's ','
    // (inner), after that a number then ']', after ']' the ",[" of the next
    // pair unless it is the last. The numbers' runs are followed by adding.
    uint64_t separator[WORDS], inner[WORDS], starts[WORDS], leadingZero[WORDS], two[WORDS],
        four[WORDS];
    uint64_t bad = (open[0] & 1) ^ 1;
    int pairs = 0;
    bool carryX = false;
    bool carryY = false;
    for (size_t k = 0; k < words; ++k) {
        const uint64_t in = open[k] | close[k] | comma[k] | minus[k] | digit[k];
        separator[k] = comma[k] & after(close, k, 1);
        inner[k] = comma[k] & ~separator[k];
        const uint64_t afterOpen = after(open, k, 1) & in;
        const uint64_t afterInner = after(inner, k, 1) & in;
        starts[k] = afterOpen | afterInner;
        leadingZero[k] = zero[k] & starts[k];
        const uint64_t number = digit[k] | minus[k];
        bad |= (after(close, k, 1) & in & ~comma[k]) | (after(separator, k, 1) & ~open[k]) |
               (open[k] & ~after(separator, k, 1) & (k == 0 ? ~uint64_t{1} : ~uint64_t{0})) |
               (starts[k] & ~number) | (minus[k] & ~starts[k]) |
               (after(minus, k, 1) & ~(digit[k] & ~zero[k])) |
               (after(leadingZero, k, 1) & digit[k]);
        // Eight digits in a row, found by doubling: two, then four, then eight.
        two[k] = digit[k] & after(digit, k, 1);
        four[k] = two[k] & after(two, k, 2);
        bad |= four[k] & after(four, k, 4);
        // Adding a run's first bit carries to the byte after the run.
        uint64_t x = 0;
        uint64_t y = 0;
        const bool outX = __builtin_add_overflow(number, afterOpen & number, &x) |
                          __builtin_add_overflow(x, static_cast<uint64_t>(carryX), &x);
        const bool outY = __builtin_add_overflow(number, afterInner & number, &y) |
                          __builtin_add_overflow(y, static_cast<uint64_t>(carryY), &y);
        carryX = outX;
        carryY = outY;
        bad |= (x & ~number & ~inner[k]) | (y & ~number & ~close[k]);
    }
    // A pair takes six bytes or more with its comma: a short list cannot hold too many.
    if (length + 1 > 6 * MAX_POINTS) {
        for (size_t k = 0; k < words; ++k) {
            pairs += std::popcount(open[k]);
        }
    }
    if (bad != 0 || carryX || carryY || pairs > static_cast<int>(MAX_POINTS)) {
        return nullptr;
    }
    return p + length;
}
#endif

// --- reading a line as the game writes it ----------------------------------------

// Reads a game line written exactly as historyGameLine writes it: its fields in
// their order, no spaces, texts of plain characters, whole numbers without a
// fraction or an exponent. What it takes is a small part of JSON, so a line it
// reads is valid JSON, and it reads it as the full reader does. It gives up at
// the first byte written otherwise, and on any value the full reader would
// refuse, leaving that line to the full reader, which also names what is wrong.
// Reads up to 64 bytes past the line's end, which the padding after a line allows.
class WrittenLine {
  public:
    WrittenLine(const char* line, size_t length) : at(line), end(line + length) {}

    [[gnu::flatten]] bool game(HistoryGame& out, bool keepPoints) {
        GameFields fields;
        int64_t seat = 0;
        int64_t oil = 0;
        int64_t throwDifficulty = 0;
        int64_t opponentDifficulty = 0;
        std::string reason;
        const bool good =
            literal("{\"id\":") && text(fields.id) && literal(",\"ended\":") &&
            text(fields.ended) && literal(",\"type\":") && text(fields.type) &&
            literal(",\"seat\":") && number(seat) && SEATS.holds(seat) &&
            literal(",\"initials\":") && text(fields.initials) && literal(",\"computer\":") &&
            truth(out.computer) && literal(",\"oil\":") && number(oil) && DIFFICULTIES.holds(oil) &&
            literal(",\"throw_difficulty\":") && number(throwDifficulty) &&
            DIFFICULTIES.holds(throwDifficulty) && literal(",\"opponent_difficulty\":") &&
            number(opponentDifficulty) && DIFFICULTIES.holds(opponentDifficulty) &&
            literal(",\"score\":") && number(fields.score) && SCORES.holds(fields.score) &&
            literal(",\"balls\":[") && keepTexts(fields, out, reason);
        if (!good) {
            return false;
        }
        out.seat = static_cast<int32_t>(seat);
        out.oil = static_cast<int32_t>(oil);
        out.throwDifficulty = static_cast<int32_t>(throwDifficulty);
        out.opponentDifficulty = static_cast<int32_t>(opponentDifficulty);
        out.score = static_cast<int32_t>(fields.score);
        out.balls.clear();
        out.balls.reserve(static_cast<size_t>(GAME_BALLS));
        if (!literal("]")) {
            do {
                if (out.balls.size() >= static_cast<size_t>(GAME_BALLS)) {
                    return false;
                }
                out.balls.emplace_back();
                if (!ball(out.balls.back(), keepPoints)) {
                    return false;
                }
            } while (literal(","));
            if (!literal("]")) {
                return false;
            }
        }
        return literal("}") && at == end && scoreMatchesBalls(out, reason);
    }

  private:
    const char* at;
    const char* end;

    // Whether the line holds this text next, taking it if so: compared a word
    // at a time, the last word overlapping, so that the text's own words are
    // constants of the code.
    template <size_t N> bool literal(const char (&text)[N]) {
        constexpr size_t n = N - 1;
        if (static_cast<size_t>(end - at) < n) {
            return false;
        }
        bool same = true;
        if constexpr (n >= 8) {
            for (size_t k = 0; k + 8 <= n; k += 8) {
                same &= wordAt<uint64_t>(at + k) == wordAt<uint64_t>(text + k);
            }
            same &= wordAt<uint64_t>(at + n - 8) == wordAt<uint64_t>(text + n - 8);
        } else if constexpr (n >= 4) {
            same = wordAt<uint32_t>(at) == wordAt<uint32_t>(text) &&
                   wordAt<uint32_t>(at + n - 4) == wordAt<uint32_t>(text + n - 4);
        } else {
            same = std::memcmp(at, text, n) == 0;
        }
        at += same ? n : 0;
        return same;
    }

    // A whole number of up to ten digits: -?(0|[1-9][0-9]*), but not -0. The
    // byte after the line is its newline or padding, never a digit, so the
    // digits end by themselves at the line's end.
    bool number(int64_t& out) {
        const bool negative = *at == '-';
        at += negative;
        const auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
        if (at == end || !digit(*at) || (*at == '0' && negative)) {
            return false;
        }
        int64_t value = *at++ - '0';
        if (value != 0) {
            for (int digits = 1; digit(*at); ++digits) {
                if (digits == 10) {
                    return false;
                }
                value = value * 10 + (*at++ - '0');
            }
        }
        out = negative ? -value : value;
        return true;
    }

    bool int32(Range range, int32_t& out) {
        int64_t value = 0;
        if (!number(value) || !range.holds(value)) {
            return false;
        }
        out = static_cast<int32_t>(value);
        return true;
    }

    // A text of printable ASCII characters without a backslash.
    bool text(std::string_view& out) {
        if (at == end || *at != '"') {
            return false;
        }
        const char* start = ++at;
        while (at < end && *at != '"') {
            if (*at < ' ' || *at > '~' || *at == '\\') {
                return false;
            }
            ++at;
        }
        if (at == end) {
            return false;
        }
        out = std::string_view(start, static_cast<size_t>(at - start));
        ++at;
        return true;
    }

    bool truth(bool& out) {
        out = literal("true");
        return out || literal("false");
    }

    // A list of pin numbers, each once, after its '['. The whole rack, in
    // order, is the list most written.
    bool pins(uint16_t& out) {
        out = 0;
        if (literal("1,2,3,4,5,6,7,8,9,10]")) {
            out = ALL_PINS;
            return true;
        }
        if (literal("]")) {
            return true;
        }
        do {
            int32_t pin = 0;
            if (!int32(PIN_NUMBERS, pin) || (out & (1u << (pin - 1))) != 0) {
                return false;
            }
            out = static_cast<uint16_t>(out | (1u << (pin - 1)));
        } while (literal(","));
        return literal("]");
    }

    // An [x,y] pair in the range of the pen points.
    bool point(StrokePoint& out) {
        return literal("[") && int32(STROKE_VALUES, out.x) && literal(",") &&
               int32(STROKE_VALUES, out.y) && literal("]");
    }

    // The pen points after their '[', at most MAX_POINTS pairs.
    bool points(std::vector<StrokePoint>& out, bool keep) {
#if defined(__SSE2__)
        if (!keep) {
            const char* close = penPointsEnd(at, end);
            if (close) {
                at = close + 1;
                return true;
            }
        }
#endif
        out.clear();
        if (literal("]")) {
            return true;
        }
        size_t count = 0;
        do {
            StrokePoint p{};
            if (count++ == MAX_POINTS || !point(p)) {
                return false;
            }
            if (keep) {
                out.push_back(p);
            }
        } while (literal(","));
        return literal("]");
    }

    bool ball(HistoryBall& b, bool keepPoints) {
        const bool good = literal("{\"frame\":") && int32(FRAME_NUMBERS, b.frame) &&
                          literal(",\"ball\":") && int32(BALLS_IN_FRAME, b.ball) &&
                          literal(",\"standing\":[") && pins(b.standing) &&
                          literal(",\"down\":[") && pins(b.down) && (b.down & ~b.standing) == 0 &&
                          literal(",\"lateral\":") && int32(STROKE_VALUES, b.lateral) &&
                          literal(",\"lateral_speed\":") && int32(STROKE_VALUES, b.lateralSpeed) &&
                          literal(",\"hook\":") && int32(STROKE_VALUES, b.hook) &&
                          literal(",\"points\":[") && points(b.points, keepPoints);
        if (!good) {
            return false;
        }
        // What else decided the ball, as the game writes it: the stroke's
        // ends, the oil, the stroke's difficulty, the table's; all of a group
        // or none of it.
        b.carriesStroke = literal(",\"pen_down\":");
        if (b.carriesStroke && !(point(b.penDown) && literal(",\"pen_up\":") && point(b.penUp))) {
            return false;
        }
        b.carriesLane = literal(",\"oil\":");
        if (b.carriesLane && !int32(DIFFICULTIES, b.oil)) {
            return false;
        }
        if (b.carriesStroke &&
            !(literal(",\"stroke_difficulty\":") && int32(DIFFICULTIES, b.strokeDifficulty))) {
            return false;
        }
        if (b.carriesLane &&
            !(literal(",\"table_difficulty\":") && int32(TABLES, b.tableDifficulty))) {
            return false;
        }
        return literal("}");
    }
};

bool blank(const char* line, size_t length) {
    return std::all_of(line, line + length,
                       [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Where the lines come from: copies up to count bytes at offset into out and
// gives how many, or -1 when they cannot be read. Called from several threads.
using ReadAt = std::function<long(char* out, size_t count, size_t offset)>;

// The longest line read: a real game is a few tens of KB. A longer line is
// skipped without being held, so that memory stays bounded by a sane line.
constexpr size_t LINE_BOUND = 1u << 20;
constexpr const char* OVERLONG = "longer than 1 MiB, skipped";
constexpr size_t CHUNK = LINE_BOUND + 1; // a line at the bound and its newline fit
constexpr size_t WINDOW = 64u << 10;     // looking for one newline
constexpr size_t READ_STEP = 128u << 10; // read at a time, so that it is parsed while in cache

// The offset just after the first newline in [from, to), or nullopt without
// one; failed when the bytes could not be read.
std::optional<size_t> afterNewline(const ReadAt& readAt, size_t from, size_t to, bool& failed) {
    std::vector<char> window(WINDOW);
    while (from < to) {
        const long got = readAt(window.data(), std::min(WINDOW, to - from), from);
        if (got <= 0) {
            failed = true;
            return std::nullopt;
        }
        const auto n = static_cast<size_t>(got);
        if (const void* end = std::memchr(window.data(), '\n', n)) {
            return from + static_cast<size_t>(static_cast<const char*>(end) - window.data()) + 1;
        }
        from += n;
    }
    return std::nullopt;
}

// The offset just after the last newline of the first size bytes, 0 without one.
size_t afterLastNewline(const ReadAt& readAt, size_t size, bool& failed) {
    std::vector<char> window(WINDOW);
    size_t to = size;
    while (to > 0) {
        const size_t from = to > WINDOW ? to - WINDOW : 0;
        size_t held = 0;
        while (held < to - from) {
            const long got = readAt(window.data() + held, to - from - held, from + held);
            if (got <= 0) {
                failed = true;
                return 0;
            }
            held += static_cast<size_t>(got);
        }
        if (const void* end = memrchr(window.data(), '\n', held)) {
            return from + static_cast<size_t>(static_cast<const char*>(end) - window.data()) + 1;
        }
        to = from;
    }
    return 0;
}

// Reads the whole lines of [from, to), each ended by a newline, through one
// buffer that keeps simdjson's padding after its bytes; lines becomes their
// number.
// The parser and the buffer are the reading thread's, kept from part to part.
std::vector<LineRead> readLines(const ReadAt& readAt, size_t from, size_t to, int& lines,
                                bool& failed, bool keepPoints, simdjson::dom::parser& parser,
                                std::vector<char>& buffer) {
    std::vector<LineRead> out;
    // A game's line is over a kilobyte: room for every line at once, the
    // pages never touched costing nothing.
    out.reserve((to - from) / 1024 + 1);
    buffer.resize(std::max(buffer.size(), std::min(CHUNK, to - from) + simdjson::SIMDJSON_PADDING));
    size_t held = 0; // bytes of the buffer not yet taken, from its start
    int line = 0;
    bool skipping = false; // within a line past the bound, until its newline
    while (true) {
        size_t taken = 0;
        while (const char* end = static_cast<const char*>(
                   std::memchr(buffer.data() + taken, '\n', held - taken))) {
            const char* text = buffer.data() + taken;
            const size_t length = static_cast<size_t>(end - text);
            taken += length + 1;
            const int number = line++;
            if (skipping) {
                skipping = false;
                out.push_back({number, false, {}, OVERLONG});
                continue;
            }
            if (length == 0 || blank(text, length)) {
                continue;
            }
            LineRead read{number, false, {}, {}};
            if (WrittenLine(text, length).game(read.game, keepPoints)) {
                read.good = true;
                out.push_back(std::move(read));
                continue;
            }
            read.game = HistoryGame{};
            simdjson::dom::element doc;
            if (parser.parse(text, length, false).get(doc) != simdjson::SUCCESS) {
                read.reason = "not valid JSON";
            } else {
                read.good = readGame(doc, read.game, read.reason, keepPoints, true);
            }
            out.push_back(std::move(read));
        }
        std::memmove(buffer.data(), buffer.data() + taken, held - taken);
        held -= taken;
        if (from >= to) {
            break;
        }
        const size_t room = buffer.size() - simdjson::SIMDJSON_PADDING;
        if (held == room) {
            // A line past the bound: what is held of it goes, and the rest of
            // it is read through the same buffer up to its newline.
            skipping = true;
            held = 0;
        }
        const size_t want = std::min({room - held, to - from, READ_STEP});
        const long got = readAt(buffer.data() + held, want, from);
        if (got <= 0) {
            failed = true;
            break;
        }
        held += static_cast<size_t>(got);
        from += static_cast<size_t>(got);
    }
    lines = line;
    return out;
}

HistoryRead unreadable() {
    HistoryRead result{};
    result.exists = true;
    result.problems.push_back("cannot be read");
    return result;
}

// Reads the bytes [start, start + length) whole into a buffer padded for simdjson.
bool readSpan(const ReadAt& readAt, size_t start, size_t length, std::vector<char>& out) {
    out.assign(length + simdjson::SIMDJSON_PADDING, 0);
    for (size_t held = 0; held < length;) {
        const long got = readAt(out.data() + held, length - held, start + held);
        if (got <= 0) {
            return false;
        }
        held += static_cast<size_t>(got);
    }
    return true;
}

// Where the body starts: after the header, the first line that is not blank.
struct HeaderRead {
    size_t bodyStart;
    int lines;         // the lines up to and with the header
    bool failed;       // the bytes could not be read
    std::string fault; // "line N: why" when the first line is not our header
};

HeaderRead readHeader(const ReadAt& readAt, size_t whole) {
    HeaderRead header{0, 0, false, {}};
    std::vector<char> line;
    while (header.bodyStart < whole && !header.failed) {
        const size_t start = header.bodyStart;
        const size_t end = afterNewline(readAt, start, whole, header.failed).value_or(whole);
        const size_t length = end - start - 1;
        header.bodyStart = end;
        ++header.lines;
        if (length > LINE_BOUND) {
            // No header is that long: the file is not read, and not added to.
            header.fault = "line " + std::to_string(header.lines) + ": longer than 1 MiB, not read";
            break;
        }
        header.failed = header.failed || !readSpan(readAt, start, length, line);
        if (header.failed || length == 0 || blank(line.data(), length)) {
            continue;
        }
        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        std::string reason = "not valid JSON";
        if (parser.parse(line.data(), length, false).get(doc) != simdjson::SUCCESS ||
            !isHeader(doc, reason)) {
            header.fault = "line " + std::to_string(header.lines) + ": " + reason;
        }
        break;
    }
    return header;
}

#ifndef __EMSCRIPTEN__
// The cores this process may run on: a process pinned to two of many cores
// reads on two threads, not on as many as the machine has.
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}
#endif

// How many threads read a body of this many bytes (up to 8, one a core the
// process may use), and in how many parts: four a thread, each taken by the
// next thread free, so that a core slowed by other work reads fewer of them.
struct Split {
    size_t threads;
    size_t parts;
};

Split splitFor(size_t body) {
#ifdef __EMSCRIPTEN__
    (void)body;
    return {1, 1}; // the browser build runs on one thread
#else
    const size_t threads = body < (1u << 20) ? 1 : std::min<size_t>(8, usableCores());
    return {threads, threads == 1 ? 1 : 4 * threads};
#endif
}

// The bounds of the parts of [start, whole), each a run of whole lines.
std::vector<size_t> partBounds(const ReadAt& readAt, size_t start, size_t whole, size_t parts,
                               bool& failed) {
    const size_t body = whole - start;
    std::vector<size_t> bounds = {start};
    for (size_t k = 1; k < parts && !failed; ++k) {
        const size_t at = std::max(bounds.back(), start + body * k / parts);
        bounds.push_back(afterNewline(readAt, at, whole, failed).value_or(whole));
    }
    bounds.push_back(whole);
    return bounds;
}

// What each part's reader gave: its lines as read, and how many lines it held.
struct PartRead {
    std::vector<LineRead> reads;
    int lines = 0;
    bool failed = false;
};

// Reads every part on this thread and threads - 1 others, each taking the
// next part not yet taken.
std::vector<PartRead> readParts(const ReadAt& readAt, const std::vector<size_t>& bounds,
                                size_t threads, bool keepPoints) {
    const size_t parts = bounds.size() - 1;
    std::vector<PartRead> read(parts);
    std::atomic<size_t> next{0};
    const auto readSome = [&] {
        simdjson::dom::parser parser;
        std::vector<char> buffer;
        for (size_t k = next++; k < parts; k = next++) {
            read[k].reads = readLines(readAt, bounds[k], bounds[k + 1], read[k].lines,
                                      read[k].failed, keepPoints, parser, buffer);
        }
    };
    std::vector<std::thread> workers;
    for (size_t k = 1; k < std::min(threads, parts); ++k) {
        workers.emplace_back(readSome);
    }
    readSome();
    for (std::thread& worker : workers) {
        worker.join();
    }
    return read;
}

// Puts the parts' games together in order, each id once, and names every line
// that could not be used; gives the number of the line after the last.
int gatherParts(std::vector<PartRead>& parts, int firstLine, HistoryRead& result) {
    size_t lines = 0;
    for (const PartRead& part : parts) {
        lines += part.reads.size();
    }
    std::unordered_set<uint64_t> seen(lines);
    result.games.reserve(lines);
    for (PartRead& part : parts) {
        for (LineRead& read : part.reads) {
            const auto at = [&] { return "line " + std::to_string(firstLine + read.line) + ": "; };
            if (!read.good) {
                result.problems.push_back(at() + read.reason);
            } else if (!seen.insert(read.game.id).second) {
                result.problems.push_back(at() + "a game already in the history");
            } else {
                result.games.push_back(std::move(read.game));
            }
        }
        firstLine += part.lines;
    }
    return firstLine;
}

// Whether the length bytes at start are one whole game's line, given in out.
bool wholeGameLine(const ReadAt& readAt, size_t start, size_t length, HistoryGame& out,
                   bool keepPoints) {
    std::vector<char> text;
    if (length > LINE_BOUND || !readSpan(readAt, start, length, text)) {
        return false;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    std::string reason;
    return parser.parse(text.data(), length, false).get(doc) == simdjson::SUCCESS &&
           readGame(doc, out, reason, keepPoints, true);
}

// Reads a history of size bytes. A long history is read in parts on several
// threads, then put together in order.
HistoryRead readHistory(const ReadAt& readAt, size_t size, bool keepPoints) {
    HistoryRead result{};
    result.exists = true;
    result.readable = true;
    result.appendable = true;
    bool failed = false;
    const size_t whole = afterLastNewline(readAt, size, failed);
    result.wholeBytes = whole;

    const HeaderRead header = readHeader(readAt, whole);
    failed = failed || header.failed;
    if (!header.fault.empty()) {
        result.problems.push_back(header.fault);
        result.appendable = false;
        return result;
    }
    const Split split = splitFor(whole - header.bodyStart);
    const std::vector<size_t> bounds =
        partBounds(readAt, header.bodyStart, whole, split.parts, failed);
    if (failed) {
        return unreadable();
    }
    std::vector<PartRead> read = readParts(readAt, bounds, split.threads, keepPoints);
    if (std::any_of(read.begin(), read.end(), [](const PartRead& p) { return p.failed; })) {
        return unreadable();
    }
    const int afterLast = gatherParts(read, header.lines + 1, result);
    if (whole < size) {
        // A last line without its newline: a whole game that lost only its
        // newline (an editor, a copy) is kept; anything else was cut short by a
        // crash, is ignored, and is cut away on the next append.
        HistoryGame last;
        if (wholeGameLine(readAt, whole, size - whole, last, keepPoints) &&
            std::none_of(result.games.begin(), result.games.end(),
                         [&](const HistoryGame& g) { return g.id == last.id; })) {
            result.games.push_back(std::move(last));
        } else {
            result.problems.push_back("line " + std::to_string(afterLast) + ": cut short, ignored");
        }
    }
    return result;
}

} // namespace

std::span<const std::string_view> historyGameFieldNames() {
    return {GAME_NAMES, VERSION};
}

std::span<const std::string_view> historyBallFieldNames() {
    return {BALL_NAMES, BALL_FIELDS};
}

std::string historyHeaderLine() {
    return ordered_json{{"format", FORMAT_NAME}, {"version", HISTORY_VERSION}}.dump();
}

std::string historyGameLine(const HistoryGame& g) {
    ordered_json j;
    j["id"] = idText(g.id);
    j["ended"] = g.ended;
    j["type"] = g.type;
    j["seat"] = g.seat;
    j["initials"] = g.initials;
    j["computer"] = g.computer;
    j["oil"] = g.oil;
    j["throw_difficulty"] = g.throwDifficulty;
    j["opponent_difficulty"] = g.opponentDifficulty;
    j["score"] = g.score;
    ordered_json balls = ordered_json::array();
    for (const HistoryBall& b : g.balls) {
        ordered_json points = ordered_json::array();
        for (const StrokePoint& p : b.points) {
            points.push_back({p.x, p.y});
        }
        ordered_json ball = {
            {"frame", b.frame},         {"ball", b.ball},       {"standing", pinArray(b.standing)},
            {"down", pinArray(b.down)}, {"lateral", b.lateral}, {"lateral_speed", b.lateralSpeed},
            {"hook", b.hook},           {"points", points}};
        if (b.carriesStroke) {
            ball["pen_down"] = {b.penDown.x, b.penDown.y};
            ball["pen_up"] = {b.penUp.x, b.penUp.y};
        }
        if (b.carriesLane) {
            ball["oil"] = b.oil;
        }
        if (b.carriesStroke) {
            ball["stroke_difficulty"] = b.strokeDifficulty;
        }
        if (b.carriesLane) {
            ball["table_difficulty"] = b.tableDifficulty;
        }
        balls.push_back(std::move(ball));
    }
    j["balls"] = balls;
    return j.dump();
}

bool parseHistoryGame(std::string_view line, HistoryGame& out, std::string& reason,
                      bool wholeGame) {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(line.data(), line.size()).get(doc) != simdjson::SUCCESS) {
        reason = "not valid JSON";
        return false;
    }
    return readGame(doc, out, reason, true, wholeGame);
}

bool readWrittenGameLine(std::string_view line, HistoryGame& out, bool keepPoints) {
    std::vector<char> padded(line.size() + simdjson::SIMDJSON_PADDING, ' ');
    std::memcpy(padded.data(), line.data(), line.size());
    return WrittenLine(padded.data(), line.size()).game(out, keepPoints);
}

bool parseHistoryBalls(std::string_view list, std::vector<HistoryBall>& out, std::string& reason) {
    simdjson::dom::parser parser;
    simdjson::dom::array balls;
    if (parser.parse(list.data(), list.size()).get_array().get(balls) != simdjson::SUCCESS) {
        reason = "not a list of balls";
        return false;
    }
    out.clear();
    for (simdjson::dom::element element : balls) {
        out.emplace_back();
        if (!readBall(element, out.back(), reason, true)) {
            return false;
        }
    }
    return true;
}

HistoryRead parseHistory(std::string_view text, bool keepPoints) {
    const ReadAt fromText = [text](char* out, size_t count, size_t offset) -> long {
        const size_t n = std::min(count, text.size() - std::min(offset, text.size()));
        std::memcpy(out, text.data() + offset, n);
        return static_cast<long>(n);
    };
    return readHistory(fromText, text.size(), keepPoints);
}

HistoryRead readHistoryFile(const std::string& path, bool keepPoints) {
    ReadableFile file{};
    int error = 0;
    if (!openReadableFile(path.c_str(), file, error)) {
        if (error == ENOENT) {
            HistoryRead missing{};
            missing.readable = true;
            missing.appendable = true;
            return missing;
        }
        return unreadable();
    }
    const ReadAt fromFile = [&file](char* out, size_t count, size_t offset) {
        return readFileAt(file, out, count, offset);
    };
    HistoryRead read = readHistory(fromFile, file.size, keepPoints);
    closeReadableFile(file);
    return read;
}

namespace {

// Whether the file's lines already hold a line of this id, as this game writes it.
bool holdsId(std::string_view lines, uint64_t id) {
    const std::string needle = "{\"id\":\"" + idText(id) + "\"";
    return lines.find(needle) != std::string_view::npos;
}

// Whether the first line of a history's whole lines is our header.
bool headerIsOurs(std::string_view lines) {
    const std::string_view first = lines.substr(0, lines.find('\n'));
    const simdjson::padded_string header(first.data(), first.size());
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    std::string reason;
    return parser.parse(header).get(doc) == simdjson::SUCCESS && isHeader(doc, reason);
}

// --- the index of the ids ---------------------------------------------------------

// Every id the history's lines hold, as holdsId finds them: each "{"id":"
// followed by sixteen hex digits and a quote, anywhere in the lines.
std::vector<uint64_t> idsIn(std::string_view lines) {
    static constexpr std::string_view OPENING = "{\"id\":\"";
    std::vector<uint64_t> ids;
    for (size_t at = lines.find(OPENING); at != std::string_view::npos;
         at = lines.find(OPENING, at + 1)) {
        const std::string_view digits = lines.substr(at + OPENING.size(), 17);
        if (digits.size() == 17 && digits[16] == '"' &&
            std::all_of(digits.begin(), digits.end() - 1,
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            ids.push_back(std::stoull(std::string(digits.substr(0, 16)), nullptr, 16));
        }
    }
    return ids;
}

// The index beside the history: the ids of its lines and the stamp of the
// history they were read from, so that adding a game need not scan the whole
// file for its id. It is only a cache: missing, damaged or made for another
// state of the file, it is made again from the file.
struct IdIndexHeader {
    uint64_t magic;
    FileStamp stamp;
    uint64_t count;
    uint32_t checksum; // of the ids
    uint32_t unused;
};
constexpr uint64_t ID_INDEX_MAGIC = 0x3130534449445a5a; // "ZZDIDS01"

// Below this many bytes of lines a scan for an id costs less than the index,
// and none is kept.
constexpr size_t INDEXED_FROM = 1u << 20;

std::string idIndexPath(const std::string& history) {
    return history + ".ids";
}

// The index's ids when it was made for exactly this state of the history.
std::optional<std::vector<uint64_t>> readIdIndex(const std::string& path, const FileStamp& stamp) {
    ReadableFile file{};
    int error = 0;
    if (!openReadableFile(path.c_str(), file, error)) {
        return std::nullopt;
    }
    std::vector<char> bytes(file.size);
    size_t held = 0;
    while (held < bytes.size()) {
        const long got = readFileAt(file, bytes.data() + held, bytes.size() - held, held);
        if (got <= 0) {
            break;
        }
        held += static_cast<size_t>(got);
    }
    closeReadableFile(file);
    IdIndexHeader header{};
    if (held != bytes.size() || held < sizeof header) {
        return std::nullopt;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.magic != ID_INDEX_MAGIC || !(header.stamp == stamp) ||
        header.count != (held - sizeof header) / sizeof(uint64_t) ||
        (held - sizeof header) % sizeof(uint64_t) != 0 ||
        header.checksum != crc32Update(0, bytes.data() + sizeof header, held - sizeof header)) {
        return std::nullopt;
    }
    std::vector<uint64_t> ids((held - sizeof header) / sizeof(uint64_t));
    std::memcpy(ids.data(), bytes.data() + sizeof header, held - sizeof header);
    return ids;
}

void writeIdIndex(const std::string& path, const FileStamp& stamp,
                  const std::vector<uint64_t>& ids) {
    IdIndexHeader header{ID_INDEX_MAGIC, stamp, static_cast<uint64_t>(ids.size()), 0, 0};
    header.checksum = crc32Update(0, ids.data(), ids.size() * sizeof(uint64_t));
    std::vector<char> bytes(sizeof header + ids.size() * sizeof(uint64_t));
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, ids.data(), ids.size() * sizeof(uint64_t));
    replaceCacheFile(path.c_str(), bytes.data(), bytes.size());
}

} // namespace

bool appendHistoryGame(const std::string& path, const HistoryGame& entry, int& error) {
    const std::string indexPath = idIndexPath(path);
    std::vector<uint64_t> ids;
    bool indexing = false; // the history is long enough to keep the index of its ids
    HistoryGame kept;      // a last line that lost only its newline
    bool keptLast = false;
    const auto look = [&](std::string_view lines, std::string_view last, const FileStamp& stamp,
                          std::string& bytes, bool& keepLast) {
        if (!lines.empty() && !headerIsOurs(lines)) {
            return NOT_A_HISTORY;
        }
        // A last line that lost only its newline is a whole game: it stays.
        std::string reason;
        keepLast = !lines.empty() && !last.empty() && last.size() <= LINE_BOUND &&
                   parseHistoryGame(last, kept, reason);
        keptLast = keepLast;
        indexing = lines.size() >= INDEXED_FROM;
        bool known = false;
        if (!indexing) {
            known = holdsId(lines, entry.id);
        } else {
            // The index covers the whole lines; the last line is read above.
            std::optional<std::vector<uint64_t>> indexed = readIdIndex(indexPath, stamp);
            ids = indexed ? std::move(*indexed) : idsIn(lines);
            if (!indexed) {
                writeIdIndex(indexPath, stamp, ids);
            }
            // The index is believed only when it says the id is new: a game it
            // names is looked for in the file itself before it is left out.
            known = std::find(ids.begin(), ids.end(), entry.id) != ids.end() &&
                    (!indexed || holdsId(lines, entry.id));
        }
        if (known || (keepLast && kept.id == entry.id)) {
            return 0; // already there: nothing to add
        }
        bytes = lines.empty() ? historyHeaderLine() + "\n" : std::string();
        bytes += historyGameLine(entry);
        bytes += '\n';
        return 0;
    };
    FileStamp written{};
    if (!appendToLineFile(path.c_str(), look, error, &written)) {
        return false;
    }
    if (indexing && written.size != 0) {
        // The kept last line is a whole line now, and the new game's after it.
        if (keptLast && std::find(ids.begin(), ids.end(), kept.id) == ids.end()) {
            ids.push_back(kept.id);
        }
        if (std::find(ids.begin(), ids.end(), entry.id) == ids.end()) {
            ids.push_back(entry.id);
        }
        writeIdIndex(indexPath, written, ids);
    }
    return true;
}

std::optional<int32_t> scoreOfBalls(const std::vector<HistoryBall>& balls) {
    size_t i = 0;
    int32_t rolls[GAME_BALLS]; // a whole game's balls, no more are taken
    int32_t taken = 0;
    // Takes the next ball if it is ball b of frame f thrown at the pins expected.
    const auto take = [&](int32_t f, int32_t b, uint16_t standing) -> const HistoryBall* {
        if (i >= balls.size() || balls[i].frame != f || balls[i].ball != b ||
            balls[i].standing != standing) {
            return nullptr;
        }
        rolls[taken++] = pinCount(balls[i].down);
        return &balls[i++];
    };
    const auto rest = [](const HistoryBall& b) {
        const auto left = static_cast<uint16_t>(b.standing & ~b.down);
        return left == 0 ? ALL_PINS : left; // a cleared rack is stood again
    };
    for (int32_t f = 1; f <= 10; ++f) {
        const HistoryBall* first = take(f, 1, ALL_PINS);
        if (!first) {
            return std::nullopt;
        }
        const bool strike = isStrike(pinCount(first->down));
        if (f < 10 && strike) {
            continue;
        }
        const HistoryBall* second = take(f, 2, rest(*first));
        if (!second) {
            return std::nullopt;
        }
        if (f == 10 && (strike || second->down == second->standing)) {
            if (!take(f, 3, rest(*second))) {
                return std::nullopt;
            }
        }
    }
    if (i != balls.size()) {
        return std::nullopt;
    }
    return gameScore(rolls, taken);
}
