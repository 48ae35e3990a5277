#include "line/written_line.h"

#include <cstring>
#include <string>

#include "line/pen_points.h"

namespace {

// The bytes at `at` as one word.
template <typename Word> Word wordAt(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// A field's name as a line gives it, with the ',' (or the object's '{') before
// it and its colon: ,"name":
template <size_t N> struct Key { char bytes[N]; };
template <size_t N> constexpr Key<N + 4> keyText(char open, std::string_view name) {
    Key<N + 4> key{};
    key.bytes[0] = open;
    key.bytes[1] = '"';
    for (size_t i = 0; i < N; ++i) {
        key.bytes[2 + i] = name[i];
    }
    key.bytes[N + 2] = '"';
    key.bytes[N + 3] = ':';
    return key;
}
template <GameField F, char OPEN = ','>
constexpr auto GAME_KEY = keyText<GAME_FIELD_NAMES[F].size()>(OPEN, GAME_FIELD_NAMES[F]);
template <BallField F, char OPEN = ','>
constexpr auto BALL_KEY = keyText<BALL_FIELD_NAMES[F].size()>(OPEN, BALL_FIELD_NAMES[F]);

class WrittenLine {
  public:
    explicit WrittenLine(const PaddedLine& padded)
        : line(padded), at(padded.data()), end(padded.data() + padded.size()) {}

    [[gnu::flatten]] bool game(HistoryGame& out, bool keepPoints) {
        GameTexts fields;
        int64_t score = 0;
        int64_t seat = 0;
        int64_t oil = 0;
        int64_t throwDifficulty = 0;
        int64_t opponentDifficulty = 0;
        std::string reason;
        const bool good = literal(GAME_KEY<ID, '{'>) && text(fields.id) &&
                          literal(GAME_KEY<ENDED>) && text(fields.ended) &&
                          literal(GAME_KEY<TYPE>) && text(fields.type) && literal(GAME_KEY<SEAT>) &&
                          number(seat) && SEATS.holds(seat) && literal(GAME_KEY<INITIALS>) &&
                          text(fields.initials) && literal(GAME_KEY<COMPUTER>) &&
                          truth(out.computer) && literal(GAME_KEY<GAME_OIL>) && number(oil) &&
                          DIFFICULTIES.holds(oil) && literal(GAME_KEY<THROW_DIFFICULTY>) &&
                          number(throwDifficulty) && DIFFICULTIES.holds(throwDifficulty) &&
                          literal(GAME_KEY<OPPONENT_DIFFICULTY>) && number(opponentDifficulty) &&
                          DIFFICULTIES.holds(opponentDifficulty) && literal(GAME_KEY<SCORE>) &&
                          number(score) && SCORES.holds(score) && literal(GAME_KEY<BALLS>) &&
                          literal("[") && keepGameTexts(fields, out, reason);
        if (!good) {
            return false;
        }
        out.seat = static_cast<int32_t>(seat);
        out.oil = static_cast<int32_t>(oil);
        out.throwDifficulty = static_cast<int32_t>(throwDifficulty);
        out.opponentDifficulty = static_cast<int32_t>(opponentDifficulty);
        out.score = static_cast<int32_t>(score);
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
        return literal("}") && at == end;
    }

  private:
    [[maybe_unused]] const PaddedLine& line; // its padding lets the pen points be read past its end
    const char* at;
    const char* end;

    // Whether the line holds this text next, taking it if so: compared a word
    // at a time, the last word overlapping, so that the text's own words are
    // constants of the code.
    template <size_t N> bool literal(const char (&text)[N]) { return takes<N - 1>(text); }
    template <size_t N> bool literal(const Key<N>& key) { return takes<N>(key.bytes); }

    template <size_t n> bool takes(const char* text) {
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
#if defined(ZANDREL_PEN_POINTS_SKIP)
        if (!keep) {
            const char* close = penPointsEnd(at, line);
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
        const bool good = literal(BALL_KEY<FRAME, '{'>) && int32(FRAME_NUMBERS, b.frame) &&
                          literal(BALL_KEY<BALL>) && int32(BALLS_IN_FRAME, b.ball) &&
                          literal(BALL_KEY<STANDING>) && literal("[") && pins(b.standing) &&
                          literal(BALL_KEY<DOWN>) && literal("[") && pins(b.down) &&
                          (b.down & ~b.standing) == 0 && literal(BALL_KEY<LATERAL>) &&
                          int32(STROKE_VALUES, b.lateral) && literal(BALL_KEY<LATERAL_SPEED>) &&
                          int32(STROKE_VALUES, b.lateralSpeed) && literal(BALL_KEY<HOOK>) &&
                          int32(STROKE_VALUES, b.hook) && literal(BALL_KEY<POINTS>) &&
                          literal("[") && points(b.points, keepPoints);
        if (!good) {
            return false;
        }
        // What else decided the ball, as the game writes it: the stroke's
        // ends, the oil, the stroke's difficulty, the table's; all of a group
        // or none of it.
        b.carriesStroke = literal(BALL_KEY<PEN_DOWN>);
        if (b.carriesStroke && !(point(b.penDown) && literal(BALL_KEY<PEN_UP>) && point(b.penUp))) {
            return false;
        }
        b.carriesLane = literal(BALL_KEY<BALL_OIL>);
        if (b.carriesLane && !int32(DIFFICULTIES, b.oil)) {
            return false;
        }
        if (b.carriesStroke &&
            !(literal(BALL_KEY<STROKE_DIFFICULTY>) && int32(DIFFICULTIES, b.strokeDifficulty))) {
            return false;
        }
        if (b.carriesLane &&
            !(literal(BALL_KEY<TABLE_DIFFICULTY>) && int32(TABLES, b.tableDifficulty))) {
            return false;
        }
        return literal("}");
    }
};

} // namespace

bool readWrittenLine(const PaddedLine& line, HistoryGame& out, bool keepPoints) {
    return WrittenLine(line).game(out, keepPoints);
}
