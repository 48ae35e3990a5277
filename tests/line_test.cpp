// The game line's own parts: the time a game ended, its id, the padding the
// line reader needs, and the writer's bytes against a JSON library's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "line/game_id.h"
#include "line/instant.h"
#include "line/line_writer.h"
#include "line/padded_line.h"
#include "line/written_line.h"

namespace {

TEST(LineInstant, ReadsZeroToNineFractionDigitsToTheMillisecondOfARealDay) {
    const struct {
        const char* text;
        std::optional<int64_t> ms;
        const char* written; // as the game writes it back
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00.000Z"},
        {"2000-01-01T12:02:30.75Z", 946728150750, "2000-01-01T12:02:30.750Z"},
        {"2024-02-29T23:59:59.999Z", 1709251199999, "2024-02-29T23:59:59.999Z"},
        {"2024-05-06T09:00:00Z", 1714986000000, "2024-05-06T09:00:00.000Z"},
        {"2024-05-06T09:00:00.123456789Z", 1714986000123, "2024-05-06T09:00:00.123Z"},
        {"2000-02-29T00:00:00.000Z", 951782400000, "2000-02-29T00:00:00.000Z"},
        {"1969-12-31T23:59:59.999Z", -1, "1969-12-31T23:59:59.999Z"},
        {"2023-02-29T00:00:00Z", std::nullopt, nullptr},
        {"1900-02-29T00:00:00.000Z", std::nullopt, nullptr}, // a century, not a leap year
        {"2026-03-14 10:00:00Z", std::nullopt, nullptr},
        {"2026-03-14T24:00:00Z", std::nullopt, nullptr},
        {"2026-03-14T10:60:00Z", std::nullopt, nullptr},
        {"2026-03-14T10:00:60Z", std::nullopt, nullptr},
        {"2026-03-14T10:00:00", std::nullopt, nullptr},
        {"2026-03-14T10:00:00.Z", std::nullopt, nullptr},
        {"2026-03-14T10:00:00.1234567890Z", std::nullopt, nullptr},
        {"2026-03-14T10:00:00.000+01:00", std::nullopt, nullptr},
        {"2026-3-14T10:00:00Z", std::nullopt, nullptr},
        {"2026-03-14T10:00:00.000Zx", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseInstant(c.text), c.ms);
        const std::optional<InstantText> normal = normalisedInstant(c.text);
        ASSERT_EQ(normal.has_value(), c.written != nullptr);
        if (normal) {
            EXPECT_EQ(normal->view(), c.written);
            EXPECT_EQ(instantText(*c.ms).view(), c.written);
            EXPECT_EQ(parseInstant(normal->view()), c.ms);
        }
    }
    EXPECT_EQ(instantOf(2026, 3, 14, 9, 26, 53, 589), *parseInstant("2026-03-14T09:26:53.589Z"));
}

TEST(LineId, SixteenLowerCaseDigitsWrittenOneToSixteenOfEitherCaseRead) {
    EXPECT_EQ(gameIdText(0xabc).view(), "0000000000000abc");
    EXPECT_EQ(gameIdText(~uint64_t{0}).view(), "ffffffffffffffff");
    const struct {
        const char* text;
        std::optional<uint64_t> id;
    } cases[] = {
        {"abc", 0xabc},
        {"0000000000000ABC", 0xabc},
        {"ffffffffffffffff", ~uint64_t{0}},
        {"0", 0},
        {"", std::nullopt},
        {"00000000000000abc", std::nullopt}, // 17 digits
        {"12g", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseGameId(c.text), c.id) << c.text;
    }
}

// The line reader reads past a line's end: a line given without the room
// after it, or with a digit just after it, stops the program rather than
// being read.
TEST(LinePadding, ALineWithoutItsPaddingIsRefusedAtOnce) {
    std::string buffer(10 + LINE_PADDING, ' ');
    buffer.replace(0, 3, "123");
    const char* start = buffer.data();
    EXPECT_NO_FATAL_FAILURE(PaddedLine(start, 10, start + buffer.size()));
    EXPECT_DEATH(PaddedLine(start, 11, start + buffer.size()), "");
    EXPECT_DEATH(PaddedLine(start, 2, start + buffer.size()), ""); // a digit follows
    const PaddedCopy copy("12");
    EXPECT_EQ(copy.line().text(), "12");
}

HistoryBall bowlersBall() {
    HistoryBall b{};
    b.frame = 10;
    b.ball = 3;
    b.standing = ALL_PINS;
    b.down = 0x2a1;
    b.lateral = -20480;
    b.lateralSpeed = 17;
    b.hook = -3;
    b.points = {{61, 150}, {-2, 0}, {1 << 30, -(1 << 30)}};
    b.carriesStroke = true;
    b.carriesLane = true;
    b.penDown = {60, 151};
    b.penUp = {70, -1};
    b.oil = 8;
    b.strokeDifficulty = 2;
    b.tableDifficulty = 0;
    return b;
}

// The balls file holds a ball with its keys in name order, as a JSON library
// writes an object sorted by its keys, so that a file written either way
// reads the same; a line holds them in the line's order. Both are the same
// ball.
TEST(LineWriter, ABallInNameOrderIsAJsonLibrarysOwnBytes) {
    for (const bool bowler : {true, false}) {
        HistoryBall b = bowlersBall();
        b.carriesStroke = bowler;
        b.carriesLane = bowler;
        std::string inLine;
        std::string byName;
        LineText line(inLine);
        LineText names(byName);
        writeBall(line, ballView(b), BallOrder::IN_LINE);
        writeBall(names, ballView(b), BallOrder::BY_NAME);
        EXPECT_EQ(nlohmann::json::parse(inLine).dump(), byName);
        EXPECT_NE(inLine, byName);
    }
    // A buffer too small takes what fits and says it did not.
    char small[16];
    LineText out(small, sizeof small);
    writeBall(out, ballView(bowlersBall()), BallOrder::BY_NAME);
    EXPECT_FALSE(out.fits());
    EXPECT_LE(out.size(), sizeof small);
}

// A game line's texts are escaped as a JSON library escapes them, so the
// writer's bytes are the library's whatever a text holds.
TEST(LineWriter, TextsAreEscapedAsAJsonLibraryEscapesThem) {
    HistoryGame g{};
    g.id = 0x1234;
    g.ended = "a\"b\\c\nd\te\x01\x1f\x7f\xc3\xa9/";
    g.type = "one";
    g.seat = 1;
    g.initials = "A-C";
    g.oil = 3;
    g.throwDifficulty = 4;
    g.opponentDifficulty = 5;
    g.score = 0;
    g.balls = {bowlersBall()};
    nlohmann::ordered_json j;
    j["id"] = "0000000000001234";
    j["ended"] = g.ended;
    j["type"] = g.type;
    j["seat"] = g.seat;
    j["initials"] = g.initials;
    j["computer"] = g.computer;
    j["oil"] = g.oil;
    j["throw_difficulty"] = g.throwDifficulty;
    j["opponent_difficulty"] = g.opponentDifficulty;
    j["score"] = g.score;
    std::string ball;
    LineText out(ball);
    writeBall(out, ballView(g.balls[0]), BallOrder::IN_LINE);
    j["balls"] = nlohmann::ordered_json::array({nlohmann::ordered_json::parse(ball)});
    EXPECT_EQ(gameLineText(g), j.dump());
}

} // namespace
