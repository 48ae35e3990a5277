/*
 * Writes the header and game lines of a history and decides whether a line read back may be used.
 * A game line passes two stages: a line reader fills the game's fields, then scoreMatchesBalls
 * replays the balls through scoreOfBalls and compares the total with the stored score. The second
 * stage needs the balls the first one filled, so it runs only after the first succeeds. The entry
 * points differ in the line reader they use, in whether they pad the text themselves, and in
 * whether the caller gets the reason.
 */
#include "record/history_lines.h"

#include <nlohmann/json.hpp>

#include "line/json_line.h"
#include "line/line_writer.h"
#include "line/written_line.h"
#include "sim/game_score.h"

namespace {

constexpr const char* FORMAT_NAME = "zandrel-history";

static_assert(FRAME_NUMBERS.high == FRAMES, "a ball's frame is one of the sheet's");

} // namespace

std::string historyHeaderLine() {
    return nlohmann::ordered_json{{"format", FORMAT_NAME}, {"version", HISTORY_VERSION}}.dump();
}

std::string historyGameLine(const HistoryGame& g) {
    return gameLineText(g);
}

bool isHistoryHeader(std::string_view line, std::string& reason) {
    // The last argument turns parse exceptions off: bad text gives a discarded value, tested next.
    const nlohmann::json doc = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (doc.is_discarded()) {
        reason = "not valid JSON";
        return false;
    }
    const auto format = doc.is_object() ? doc.find("format") : doc.end();
    if (!doc.is_object() || format == doc.end() || !format->is_string() ||
        format->get_ref<const std::string&>() != FORMAT_NAME) {
        reason = "not the header of a zandrel history";
        return false;
    }
    const auto version = doc.find("version");
    // The parser holds 1.0 as a float, so a version written that way is refused whatever its
    // value.
    if (version == doc.end() || !version->is_number_integer() ||
        version->get<int64_t>() != HISTORY_VERSION) {
        reason = "unknown version";
        return false;
    }
    return true;
}

bool scoreMatchesBalls(const HistoryGame& out, std::string& reason) {
    const std::optional<int32_t> total = scoreOfBalls(out.balls);
    // Tests for a missing total, not for zero: a game of twenty misses totals 0 and is valid.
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

bool readHistoryLine(const PaddedLine& line, HistoryGame& out, std::string& reason,
                     bool keepPoints) {
    return readGameLine(line, out, reason, keepPoints) && scoreMatchesBalls(out, reason);
}

bool parseHistoryGame(std::string_view line, HistoryGame& out, std::string& reason,
                      bool wholeGame) {
    // A string_view promises no readable bytes past its end, so the line is copied to get the
    // padding; the copy must outlive the read.
    const PaddedCopy copy(line);
    return readGameLine(copy.line(), out, reason, true) &&
           (!wholeGame || scoreMatchesBalls(out, reason));
}

bool readWrittenGameLine(std::string_view line, HistoryGame& out, bool keepPoints) {
    const PaddedCopy copy(line);
    std::string reason;
    return readWrittenLine(copy.line(), out, keepPoints) && scoreMatchesBalls(out, reason);
}

std::optional<int32_t> scoreOfBalls(const std::vector<HistoryBall>& balls) {
    size_t i = 0;
    // The walk below takes at most 9 * 2 + 3 = 21 balls, and 12 when every one is a strike.
    int32_t rolls[GAME_BALLS]; // a whole game's balls, no more are taken
    int32_t taken = 0;
    // Takes the next ball if it is ball b of frame f thrown at the pins expected.
    const auto take = [&](int32_t f, int32_t b, uint16_t standing) -> const HistoryBall* {
        // A mismatch leaves i and taken as they were.
        if (i >= balls.size() || balls[i].frame != f || balls[i].ball != b ||
            balls[i].standing != standing) {
            return nullptr;
        }
        rolls[taken++] = pinCount(balls[i].down);
        return &balls[i++];
    };
    const auto rest = [](const HistoryBall& b) {
        // The masks hold one bit a pin: standing 0b1110 with down 0b0110 leaves 0b1000.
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
        // In the tenth frame a strike or a spare earns a third ball. After a strike and then 7
        // pins it is thrown at the 3 left; after a spare, at a full rack.
        if (f == 10 && (strike || second->down == second->standing)) {
            if (!take(f, 3, rest(*second))) {
                return std::nullopt;
            }
        }
    }
    // Balls left over, such as a third one after an open tenth frame, make the game invalid.
    if (i != balls.size()) {
        return std::nullopt;
    }
    return gameScore(rolls, taken);
}
