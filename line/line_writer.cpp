/*
 * Turns a game or a single ball into compact JSON text, in an order of fields fixed beforehand.
 * Each piece goes through LineText::put, which appends to a string or copies into the caller's
 * buffer, so the functions above it need not know which. writeGameLine writes the game's own
 * fields and hands each ball, as a BallView, to writeBall. Nothing here returns an error: a caller
 * with a fixed buffer must ask fits() once the writing is done.
 */
#include "line/line_writer.h"

#include <charconv>
#include <cstring>

#include "line/game_id.h"

// A piece is copied whole or not at all. The first one that does not fit clears fitted for good,
// so a shorter piece after it cannot slip in and leave a gap in the text.
void LineText::put(std::string_view text) {
    if (grown) {
        grown->append(text);
    } else if (fitted && static_cast<size_t>(end - at) >= text.size()) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    } else {
        fitted = false;
    }
}

void LineText::number(int64_t value) {
    // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out
    // of room.
    char digits[24];
    const auto done = std::to_chars(digits, digits + sizeof digits, value);
    put(std::string_view(digits, static_cast<size_t>(done.ptr - digits)));
}

// Runs of plain characters go out in one piece, cut only at a character to escape. For a"b the run
// a is put at i = 1, then \", and plain becomes 2, so that b follows after the loop.
void LineText::quoted(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    put("\"");
    size_t plain = 0; // the start of the run of characters written as they are
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character; as unsigned it is copied unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        put(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            put("\\\"");
            break;
        case '\\':
            put("\\\\");
            break;
        case '\b':
            put("\\b");
            break;
        case '\f':
            put("\\f");
            break;
        case '\n':
            put("\\n");
            break;
        case '\r':
            put("\\r");
            break;
        case '\t':
            put("\\t");
            break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xf]};
            put(std::string_view(escaped, sizeof escaped));
        }
        }
    }
    put(text.substr(plain));
    put("\"");
}

void LineText::key(std::string_view name, bool first) {
    put(first ? "{\"" : ",\"");
    put(name);
    put("\":");
}

// Bit i stands for pin i + 1, so the set 0b101 gives [1,3] and an empty set gives [].
void LineText::pins(uint16_t set) {
    put("[");
    bool first = true;
    for (int i = 0; i < PIN_COUNT; ++i) {
        if (set & (1u << i)) {
            put(first ? "" : ",");
            number(i + 1);
            first = false;
        }
    }
    put("]");
}

void LineText::point(StrokePoint p) {
    put("[");
    number(p.x);
    put(",");
    number(p.y);
    put("]");
}

// The view's points refer to the ball's own list, so the ball must outlive the view and keep its
// points unchanged meanwhile.
BallView ballView(const HistoryBall& b) {
    return {b.frame,
            b.ball,
            b.standing,
            b.down,
            b.lateral,
            b.lateralSpeed,
            b.hook,
            b.points,
            b.carriesStroke,
            b.carriesLane,
            b.penDown,
            b.penUp,
            b.oil,
            b.strokeDifficulty,
            b.tableDifficulty};
}

namespace {

// The line's order is that of the BallField enumerators. Moving one changes the bytes written, and
// readWrittenLine takes the fields in one order only.
constexpr std::array<BallField, BALL_FIELDS> BALL_FIELDS_IN_LINE = [] {
    std::array<BallField, BALL_FIELDS> order{};
    for (size_t i = 0; i < BALL_FIELDS; ++i) {
        order[i] = static_cast<BallField>(i);
    }
    return order;
}();

// Fields of a group share one flag, since readWrittenLine refuses a ball with only part of a
// group.
bool carries(const BallView& b, BallField field) {
    switch (field) {
    case PEN_DOWN:
    case PEN_UP:
    case STROKE_DIFFICULTY:
        return b.carriesStroke;
    case BALL_OIL:
    case TABLE_DIFFICULTY:
        return b.carriesLane;
    default:
        return true;
    }
}

} // namespace

void writeBall(LineText& out, const BallView& b, BallOrder order) {
    bool first = true;
    for (const BallField field :
         order == BallOrder::IN_LINE ? BALL_FIELDS_IN_LINE : BALL_FIELDS_BY_NAME) {
        // Skipped before first is cleared, so that the '{' goes with the first field really
        // written.
        if (!carries(b, field)) {
            continue;
        }
        out.key(BALL_FIELD_NAMES[field], first);
        first = false;
        switch (field) {
        case FRAME:
            out.number(b.frame);
            break;
        case BALL:
            out.number(b.ball);
            break;
        case STANDING:
            out.pins(b.standing);
            break;
        case DOWN:
            out.pins(b.down);
            break;
        case LATERAL:
            out.number(b.lateral);
            break;
        case LATERAL_SPEED:
            out.number(b.lateralSpeed);
            break;
        case HOOK:
            out.number(b.hook);
            break;
        case POINTS:
            out.put("[");
            for (size_t i = 0; i < b.points.size(); ++i) {
                out.put(i == 0 ? "" : ",");
                out.point(b.points[i]);
            }
            out.put("]");
            break;
        case PEN_DOWN:
            out.point(b.penDown);
            break;
        case PEN_UP:
            out.point(b.penUp);
            break;
        case BALL_OIL:
            out.number(b.oil);
            break;
        case STROKE_DIFFICULTY:
            out.number(b.strokeDifficulty);
            break;
        case TABLE_DIFFICULTY:
            out.number(b.tableDifficulty);
            break;
        case BALL_FIELDS:
            break;
        }
    }
    out.put("}");
}

// The order matches the one WrittenLine::game expects. A text that needs an escape is still valid
// JSON, but that reader refuses backslashes, so readJsonLine has to take the line.
void writeGameLine(LineText& out, const HistoryGame& g) {
    out.key(GAME_FIELD_NAMES[ID], true);
    out.quoted(gameIdText(g.id).view());
    out.key(GAME_FIELD_NAMES[ENDED], false);
    out.quoted(g.ended);
    out.key(GAME_FIELD_NAMES[TYPE], false);
    out.quoted(g.type);
    out.key(GAME_FIELD_NAMES[SEAT], false);
    out.number(g.seat);
    out.key(GAME_FIELD_NAMES[INITIALS], false);
    out.quoted(g.initials);
    out.key(GAME_FIELD_NAMES[COMPUTER], false);
    out.put(g.computer ? "true" : "false");
    out.key(GAME_FIELD_NAMES[GAME_OIL], false);
    out.number(g.oil);
    out.key(GAME_FIELD_NAMES[THROW_DIFFICULTY], false);
    out.number(g.throwDifficulty);
    out.key(GAME_FIELD_NAMES[OPPONENT_DIFFICULTY], false);
    out.number(g.opponentDifficulty);
    out.key(GAME_FIELD_NAMES[SCORE], false);
    out.number(g.score);
    out.key(GAME_FIELD_NAMES[BALLS], false);
    out.put("[");
    for (size_t i = 0; i < g.balls.size(); ++i) {
        out.put(i == 0 ? "" : ",");
        writeBall(out, ballView(g.balls[i]), BallOrder::IN_LINE);
    }
    out.put("]}");
}

std::string gameLineText(const HistoryGame& g) {
    // The reserve only saves reallocations: 20 balls ask for 256 + 20 * 512 = 10496 bytes, and a
    // longer line still grows.
    std::string text;
    // A ball with a quick stroke is about 400 bytes.
    text.reserve(256 + g.balls.size() * 512);
    LineText out(text);
    writeGameLine(out, g);
    return text;
}
