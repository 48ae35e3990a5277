/*
 * Checks the starting values that the reset functions write into the one global game area, and the
 * numbers its random source gives from known states. The tests share that global, so each calls
 * resetGameData() before it reads a value, and none depends on what an earlier test left behind.
 */
#include <gtest/gtest.h>

#include "data/game_data.h"
#include "sim/game_reset.h"
#include "sim/random.h"

namespace {

TEST(GameData, ResetAreaGivesProgramStartValues) {
    // These fields are first moved off their starting values, so the checks below show that the
    // reset really writes them.
    game.match.currentPlayer = 1;
    game.shell.menuOpen = false;
    game.randomState = 77;
    resetGameData();
    EXPECT_EQ(game.ball.distance, -24064);
    EXPECT_EQ(game.ball.lateral, 20480);
    EXPECT_EQ(game.match.currentPlayer, 0);
    EXPECT_EQ(game.match.magic, 0); // a fresh area holds no valid match yet
    EXPECT_TRUE(game.shell.menuOpen);
    EXPECT_EQ(game.shell.panelX, 85);
    EXPECT_EQ(game.shell.menuPage, 1);
    EXPECT_EQ(game.shell.helpPage, 1);
    EXPECT_EQ(game.shell.chosenGameType, 1);
    EXPECT_TRUE(game.shell.redrawAll);
    EXPECT_TRUE(game.laneView.initialRebuild);
    EXPECT_EQ(game.laneView.drawerState, 2);
    EXPECT_EQ(game.laneView.drawerMiddleY, 26);
    EXPECT_EQ(game.laneView.drawerBottomY, 70);
    EXPECT_EQ(game.randomState, 1u);
}

TEST(GameData, FreshRecords) {
    resetGameData();
    resetMatchRecord();
    const MatchRecord& m = game.match;
    EXPECT_EQ(m.matchOver, 1);
    EXPECT_EQ(m.playerCount, 1);
    EXPECT_EQ(m.hookStart, 200);
    EXPECT_EQ(m.magic, 306);
    // Counting letters from A = 0, 14 13 4 spells ONE and 19 22 14 spells TWO.
    const int32_t one[3] = {14, 13, 4}, two[3] = {19, 22, 14};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.initials[0][i], one[i]);
        EXPECT_EQ(m.initials[1][i], two[i]);
    }
    for (int32_t pin : m.pins) {
        EXPECT_EQ(pin, 1);
    }
    EXPECT_EQ(m.sheets[1].frame, 1);
    EXPECT_EQ(m.sheets[1].totals[0], 0); // not 999: nothing is drawn while framesShown is 0

    resetHighScoreTable();
    EXPECT_EQ(game.highScores.magic, 311);
    EXPECT_EQ(game.highScores.entries[7].gameInitials[1][2], -1);
    EXPECT_EQ(game.highScores.entries[7].games[1].ballInFrame, 1);

    defaultSettings();
    const Settings& s = game.settings;
    EXPECT_EQ(s.volume, 8);
    EXPECT_EQ(s.animationSpeed, 4);
    EXPECT_EQ(s.laneOil, 4);
    EXPECT_EQ(s.opponentDifficulty, 4);
    EXPECT_EQ(s.throwDifficulty, 1);
    EXPECT_EQ(s.magic, 305);
}

TEST(GameData, RandomGeneratorKnownStates) {
    // The classic run-time generator from state 1 and from seed 42.
    resetGameData();
    // The first draws can be worked out by hand with state * 214013 + 2531011, shifted right by
    // 16: state 1 gives 2745024 and so 41, seed 42 gives 11519557 and so 175.
    const int32_t fromOne[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t expected : fromOne) {
        EXPECT_EQ(randomNumber(), expected);
    }
    seedRandomWith(42);
    const int32_t fromFortyTwo[] = {175, 400, 17869, 30056, 16083};
    for (int32_t expected : fromFortyTwo) {
        EXPECT_EQ(randomNumber(), expected);
    }
}

TEST(GameData, SeedComesFromTheClock) {
    // The quiet platform's clock reads 12:00:00.000: seed 12, one draw discarded.
    resetGameData();
    seedRandom();
    seedRandomWith(12);
    randomNumber();
    const int32_t expected = randomNumber();
    // The reset puts the state back to 1, so the draws made above cannot be what makes the next
    // number match.
    resetGameData();
    seedRandom();
    EXPECT_EQ(randomNumber(), expected);
}

} // namespace
