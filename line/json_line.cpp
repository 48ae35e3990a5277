/*
 * Reads games and balls from JSON into the history's records, checking types and ranges on the
 * way. readGameLine tries readWrittenLine first and turns to the JSON library only when that
 * refuses. readGameValue then takes the version, the game's own fields and the list of balls, each
 * ball going through readBallValue, which readBallList uses too. The first problem ends the
 * reading with false and a reason, and the output may be partly filled by then, so it counts only
 * after true. Fields with other names are ignored.
 */
#include "line/json_line.h"

#include <cstdint>
#include <limits>

#include "line/written_line.h"

namespace {

using json = nlohmann::json;

// The fields of one object, found by name among those a line names.
class Fields {
  public:
    // Holds only a reference and a pointer, so the JSON value and the name table must outlive this
    // object. The table has to match the enum whose values are passed as field.
    Fields(const json& value, const std::string_view* fieldNames)
        : object(value), names(fieldNames) {}

    // A field given as JSON null is found here and counts as present; the type checks of the
    // readers then refuse it.
    const json* find(size_t field) const {
        const auto at = object.find(names[field]);
        return at == object.end() ? nullptr : &*at;
    }
    bool has(size_t field) const { return find(field) != nullptr; }

    // Keeps the first reason and returns false, so that a check can report and fail in one
    // statement.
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

    // Reads through 64 bits, so a number too large for int32_t fails the range test instead of
    // being cut down by the cast.
    bool int32(size_t field, Range range, int32_t& out) {
        int64_t value = 0;
        if (!integer(field, range.low, range.high, value)) {
            return false;
        }
        out = static_cast<int32_t>(value);
        return true;
    }

    // When the range test fails, out already holds the refused number.
    bool integer(size_t field, int64_t low, int64_t high, int64_t& out) {
        const json* value = find(field);
        if (!value || !wholeNumber(*value, out)) {
            return fail(quoted(field) + " is missing or not a whole number");
        }
        if (out < low || out > high) {
            return fail(quoted(field) + " is out of range");
        }
        return true;
    }

    // The view points into the JSON value's own string and is valid only as long as that value
    // lives.
    bool text(size_t field, std::string_view& out) {
        const json* value = find(field);
        if (!value || !value->is_string()) {
            return fail(quoted(field) + " is missing or not text");
        }
        out = value->get_ref<const std::string&>();
        return true;
    }

    // A JSON number without a fraction or an exponent, within 64 bits.
    static bool wholeNumber(const json& value, int64_t& out) {
        // The library keeps non-negative numbers as unsigned and also calls them integers, so this
        // case must come first to stop those above the int64_t maximum. It holds 1.0 and 1e2 as
        // floating point, which ends in false.
        if (value.is_number_unsigned()) {
            const auto n = value.get<uint64_t>();
            if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return false;
            }
            out = static_cast<int64_t>(n);
            return true;
        }
        if (value.is_number_integer()) {
            out = value.get<int64_t>();
            return true;
        }
        return false;
    }

    std::string reason;

  private:
    const json& object;
    const std::string_view* names;
};

// Turns a list of pin numbers into a bit set: [1, 3, 10] gives 0x205. The order is free, a
// repeated pin is refused, and an empty list gives 0. out is written only on success.
bool readPins(const json* value, uint16_t& out) {
    if (!value || !value->is_array()) {
        return false;
    }
    uint16_t pins = 0;
    for (const json& item : *value) {
        int64_t pin = 0;
        if (!Fields::wholeNumber(item, pin) || !PIN_NUMBERS.holds(pin)) {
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
bool readPoint(const json* value, StrokePoint& out) {
    int64_t x = 0;
    int64_t y = 0;
    // The array and size tests guard the indexing after them.
    if (!value || !value->is_array() || value->size() != 2 ||
        !Fields::wholeNumber((*value)[0], x) || !Fields::wholeNumber((*value)[1], y) ||
        !STROKE_VALUES.holds(x) || !STROKE_VALUES.holds(y)) {
        return false;
    }
    out = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    return true;
}

// What else decided the ball, written since the board began to prove games:
// a bowler's stroke ends and difficulty, the lane's oil and hit table. A line
// written before has none of them and is read as it always was; a group given
// in part is a damaged line.
bool readDecidingFields(Fields& f, HistoryBall& ball, std::string& reason) {
    // Without the group, the stroke fields keep what the caller's ball held; the list readers pass
    // a newly added ball, where they are zero.
    ball.carriesStroke = f.has(PEN_DOWN);
    if (ball.carriesStroke) {
        if (!readPoint(f.find(PEN_DOWN), ball.penDown) || !readPoint(f.find(PEN_UP), ball.penUp)) {
            reason = "a ball's \"" + std::string(BALL_FIELD_NAMES[PEN_DOWN]) + "\" or \"" +
                     std::string(BALL_FIELD_NAMES[PEN_UP]) + "\" is not an [x, y] pair";
            return false;
        }
        if (!f.int32(STROKE_DIFFICULTY, DIFFICULTIES, ball.strokeDifficulty)) {
            // The reason is this field's own, since readBallValue gets here only when no earlier
            // field has failed.
            reason = "a ball's " + f.reason;
            return false;
        }
    }
    ball.carriesLane = f.has(BALL_OIL);
    // Zero is accepted for the table, where it means the built-in one, but not for the oil.
    if (ball.carriesLane && !(f.int32(BALL_OIL, DIFFICULTIES, ball.oil) &&
                              f.int32(TABLE_DIFFICULTY, TABLES, ball.tableDifficulty))) {
        reason = "a ball's " + f.reason;
        return false;
    }
    return true;
}

// A version field, when there is one, must be ours.
bool knownVersion(const Fields& f, std::string& reason) {
    const json* version = f.find(VERSION);
    int64_t number = 0;
    // A line without a version passes; a version that is text, null or a fraction is refused like
    // a wrong number.
    if (version && (!Fields::wholeNumber(*version, number) || number != GAME_LINE_VERSION)) {
        reason = "unknown version";
        return false;
    }
    return true;
}

// Reads the game's numbers into out, checked against their ranges, and its texts.
bool readFields(Fields& f, HistoryGame& out, std::string& reason) {
    GameTexts texts;
    // Taken first with a limit of INT32_MAX, so that 301 gets the reason of its own below, while
    // -1 is reported as out of range.
    int64_t score = 0;
    const bool good = f.text(ID, texts.id) && f.text(ENDED, texts.ended) &&
                      f.text(TYPE, texts.type) && f.int32(SEAT, SEATS, out.seat) &&
                      f.text(INITIALS, texts.initials) &&
                      f.int32(GAME_OIL, DIFFICULTIES, out.oil) &&
                      f.int32(THROW_DIFFICULTY, DIFFICULTIES, out.throwDifficulty) &&
                      f.int32(OPPONENT_DIFFICULTY, DIFFICULTIES, out.opponentDifficulty) &&
                      f.integer(SCORE, SCORES.low, INT32_MAX, score);
    if (!good) {
        reason = f.reason;
        return false;
    }
    if (score > SCORES.high) {
        reason = "a score above 300";
        return false;
    }
    out.score = static_cast<int32_t>(score);
    // Copies the texts while the JSON value their views point into still exists.
    return keepGameTexts(texts, out, reason);
}

} // namespace

bool readBallValue(const json& value, HistoryBall& ball, std::string& reason, bool keepPoints) {
    if (!value.is_object()) {
        reason = "a ball is not an object";
        return false;
    }
    Fields f(value, BALL_FIELD_NAMES);
    const bool good = f.int32(FRAME, FRAME_NUMBERS, ball.frame) &&
                      f.int32(BALL, BALLS_IN_FRAME, ball.ball) &&
                      f.int32(LATERAL, STROKE_VALUES, ball.lateral) &&
                      f.int32(LATERAL_SPEED, STROKE_VALUES, ball.lateralSpeed) &&
                      f.int32(HOOK, STROKE_VALUES, ball.hook);
    if (!good) {
        reason = f.reason;
        return false;
    }
    if (!readPins(f.find(STANDING), ball.standing) || !readPins(f.find(DOWN), ball.down)) {
        reason = "a ball's pins are not pin numbers 1..10";
        return false;
    }
    // With pins 1 and 2 standing (0x3) and 2 and 3 down (0x6), 0x4 is left over and the ball is
    // refused.
    if ((ball.down & ~ball.standing) != 0) {
        reason = "a ball knocks down a pin that was not standing";
        return false;
    }
    // The caller may pass a ball that was used before, and points are appended below.
    ball.points.clear();
    const json* points = f.find(POINTS);
    if (!points || !points->is_array()) {
        reason = "a ball's " + f.quoted(POINTS) + " are missing";
        return false;
    }
    if (points->size() > MAX_POINTS) {
        reason = "a ball's pen points are not pairs of whole numbers";
        return false;
    }
    for (const json& point : *points) {
        StrokePoint p{};
        if (!readPoint(&point, p)) {
            reason = "a ball's pen points are not pairs of whole numbers";
            return false;
        }
        // Points that are not kept are still checked, so keepPoints never changes whether a ball
        // is accepted.
        if (keepPoints) {
            ball.points.push_back(p);
        }
    }
    return readDecidingFields(f, ball, reason);
}

bool readBallList(const json& value, std::vector<HistoryBall>& out, std::string& reason) {
    if (!value.is_array()) {
        reason = "not a list of balls";
        return false;
    }
    // The limit of 21 is two balls in each of nine frames and three in the tenth.
    if (value.size() > static_cast<size_t>(GAME_BALLS)) {
        reason = "more balls than one game holds";
        return false;
    }
    out.clear();
    for (const json& ball : value) {
        // Adds the ball first and fills it in place, so after a failure the last entry may be
        // incomplete.
        out.emplace_back();
        if (!readBallValue(ball, out.back(), reason, true)) {
            return false;
        }
    }
    return true;
}

bool readGameValue(const json& value, HistoryGame& out, std::string& reason, bool keepPoints) {
    if (!value.is_object()) {
        reason = "not an object";
        return false;
    }
    Fields f(value, GAME_FIELD_NAMES);
    // The version goes first, so a line of another format is refused for that and not for some
    // field that differs.
    if (!knownVersion(f, reason) || !readFields(f, out, reason)) {
        return false;
    }
    const json* computer = f.find(COMPUTER);
    // Only true and false will do; 0 and 1 are numbers in JSON and are refused.
    if (!computer || !computer->is_boolean()) {
        reason = f.quoted(COMPUTER) + " is missing or not true or false";
        return false;
    }
    out.computer = computer->get<bool>();
    const json* balls = f.find(BALLS);
    if (!balls || !balls->is_array()) {
        reason = f.quoted(BALLS) + " are missing";
        return false;
    }
    if (balls->size() > static_cast<size_t>(GAME_BALLS)) {
        reason = "more balls than one game holds";
        return false;
    }
    out.balls.clear();
    // The size was limited above, so a long list cannot ask for much memory here.
    out.balls.reserve(balls->size());
    for (const json& ball : *balls) {
        out.balls.emplace_back();
        if (!readBallValue(ball, out.balls.back(), reason, keepPoints)) {
            return false;
        }
    }
    return true;
}

bool readJsonLine(std::string_view line, HistoryGame& out, std::string& reason, bool keepPoints) {
    // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
    const json doc = json::parse(line.begin(), line.end(), nullptr, false);
    if (doc.is_discarded()) {
        reason = "not valid JSON";
        return false;
    }
    return readGameValue(doc, out, reason, keepPoints);
}

bool readGameLine(const PaddedLine& line, HistoryGame& out, std::string& reason, bool keepPoints) {
    // A refusal here is not final and sets no reason; the JSON reader decides about the line.
    if (readWrittenLine(line, out, keepPoints)) {
        return true;
    }
    // Clears whatever the first attempt may have stored, so that the second starts from an empty
    // record.
    out = HistoryGame{};
    return readJsonLine(line.text(), out, reason, keepPoints);
}
