// Every ball of the history carries what decided it, so that it can be rolled
// again: the stroke's two ends, the oil and the stroke's difficulty at that
// ball, and the hit table in force; a game's throw difficulty is its match's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "line/json_line.h"
#include "record/finished_games.h"
#include "record/history.h"
#include "sim/ball_log.h"
#include "sim/match.h"
#include "sim/stroke.h"
#include "sim_fixture.h"

namespace {

// A match begun at difficulty 8 whose sliders then moved: difficulty 2, oil 6.
void matchWithMovedSliders() {
    startMatch();
    game.settings.throwDifficulty = 8;
    startNewGame(1);
    game.shell.menuOpen = false;
    game.shell.panelX = 160;
    game.settings.throwDifficulty = 2;
    game.settings.laneOil = 6;
    applyLaneOil();
}

// A stroke up the lane that turns down the screen before the pen is lifted.
void turningStroke() {
    penDown(screenX(80), screenY(150));
    for (int32_t y = 140; y >= 60; y -= 20) {
        penMove(screenX(82), screenY(y));
    }
    penMove(screenX(84), screenY(70)); // down the screen: the stroke closes here
    penMove(screenX(90), screenY(20)); // nothing more is kept
    penUp(screenX(100), screenY(10));
}

TEST(BallRecord, TheLaunchKeepsWhatDecidedTheBall) {
    matchWithMovedSliders();
    turningStroke();
    ASSERT_TRUE(game.flags.ballRolling);
    const LoggedBall& b = game.ballLogs.launch;
    EXPECT_EQ(b.pointCount, 5);
    EXPECT_EQ(b.penDown.x, 80);
    EXPECT_EQ(b.penDown.y, 150);
    // Judged at the move that turned, not where the pen was lifted.
    EXPECT_EQ(b.penUp.x, 84);
    EXPECT_EQ(b.penUp.y, 70);
    EXPECT_EQ(b.strokeDifficulty, 2);
    EXPECT_EQ(b.oil, 6);
    EXPECT_EQ(b.tableDifficulty, 8);

    rollToPins();
    const HistoryGame g = gameOfSeat(0);
    EXPECT_EQ(g.throwDifficulty, 8); // the match's, not the slider's
    ASSERT_EQ(g.balls.size(), 1u);
    const HistoryBall& h = g.balls[0];
    EXPECT_TRUE(h.carriesStroke);
    EXPECT_TRUE(h.carriesLane);
    // Through a history line and through the balls file, unchanged.
    const char* text = nullptr;
    size_t size = 0;
    ASSERT_TRUE(ballLogsForSave(text, size));
    std::vector<HistoryBall> reread;
    std::string why;
    ASSERT_TRUE(readBallList(
        nlohmann::json::parse(std::string_view(text, size))["seats"][0]["balls"], reread, why))
        << why;
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].penUp.y, 70);
    EXPECT_EQ(reread[0].tableDifficulty, 8);
    HistoryGame whole = g;
    whole.balls.assign(12, h); // a line must be a whole game to be read back
    for (int i = 0; i < 12; ++i) {
        whole.balls[static_cast<size_t>(i)].frame = i < 10 ? i + 1 : 10;
        whole.balls[static_cast<size_t>(i)].ball = i < 10 ? 1 : i - 8;
        whole.balls[static_cast<size_t>(i)].standing = ALL_PINS;
        whole.balls[static_cast<size_t>(i)].down = ALL_PINS;
    }
    whole.score = 300;
    HistoryGame back;
    std::string reason;
    ASSERT_TRUE(parseHistoryGame(historyGameLine(whole), back, reason)) << reason;
    const HistoryBall& r = back.balls[11];
    EXPECT_TRUE(r.carriesStroke && r.carriesLane);
    EXPECT_EQ(r.penDown.y, 150);
    EXPECT_EQ(r.penUp.x, 84);
    EXPECT_EQ(r.strokeDifficulty, 2);
    EXPECT_EQ(r.oil, 6);
    EXPECT_EQ(r.tableDifficulty, 8);
}

TEST(BallRecord, TheComputersBallCarriesTheLaneOnly) {
    startMatch(2, true);
    game.settings.throwDifficulty = 3;
    startNewGame(2);
    game.match.currentPlayer = 1;
    game.stroke.startX = 90;
    launchThrow();
    const LoggedBall& b = game.ballLogs.launch;
    EXPECT_EQ(b.strokeDifficulty, 0);
    EXPECT_EQ(b.oil, game.settings.laneOil);
    EXPECT_EQ(b.tableDifficulty, 3);
}

TEST(BallRecord, AMatchResumedFromAnOlderSaveHasOnlyTheSlidersDifficulty) {
    matchWithMovedSliders();
    game.match.throwDifficulty = 0;
    EXPECT_EQ(gameOfSeat(0).throwDifficulty, 2);
}

// Lines written before the balls carried these are read as always; a group
// given only in part is a damaged line.
TEST(BallRecord, LinesWithoutTheFieldsAreReadAndPartsOfThemAreNot) {
    const std::string ball = R"({"frame":1,"ball":1,"standing":[1,2,3,4,5,6,7,8,9,10],)"
                             R"("down":[],"lateral":20480,"lateral_speed":0,"hook":0,"points":[])";
    struct Case {
        const char* extra;
        bool good;
        bool stroke;
        bool lane;
    };
    const Case cases[] = {
        {"", true, false, false},
        {R"(,"oil":4,"table_difficulty":0)", true, false, true},
        {R"(,"pen_down":[1,2],"pen_up":[3,4],"stroke_difficulty":8)", true, true, false},
        {R"(,"oil":4)", false, false, false},
        {R"(,"pen_down":[1,2],"stroke_difficulty":1)", false, false, false},
        {R"(,"pen_down":[1],"pen_up":[3,4],"stroke_difficulty":1)", false, false, false},
        {R"(,"pen_down":[1,2],"pen_up":[3,4])", false, false, false},
        {R"(,"oil":4,"table_difficulty":9)", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        std::vector<HistoryBall> balls;
        std::string reason;
        const bool good =
            readBallList(nlohmann::json::parse("[" + ball + c.extra + "}]"), balls, reason);
        EXPECT_EQ(good, c.good) << reason;
        if (good) {
            EXPECT_EQ(balls[0].carriesStroke, c.stroke);
            EXPECT_EQ(balls[0].carriesLane, c.lane);
        }
    }
}

} // namespace
