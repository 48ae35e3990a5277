/*
 * Rolls the ball from the launch point to the pins and compares exact integers. Distance and
 * lateral are counted in 1/256 units, and a roll takes 18 moving steps of 29 units, then a 19th
 * that ends it without moving. The roll tests start a match, place the ball with launch() and
 * drive it with rollMoves() or rollToPins(). All of them work on the one global game state, so a
 * test has to set the values it depends on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/game_data.h"
#include "sim/ball.h"
#include "sim/match.h"
#include "sim/pins.h"
#include "sim_fixture.h"

namespace {

TEST(BallRoll, ProjectionTablesFollowTheirFormulas) {
    // Entry 94 stands apart: the formula gives 159.50 before rounding and so 160, while the table
    // holds 159.
    for (int i = 0; i < 634; ++i) {
        const int expected =
            i == 94 ? 159 : static_cast<int>(std::floor(37.2 + 47025.0 / (i + 290.5) + 0.5));
        EXPECT_EQ(TY[i], expected) << "TY " << i;
    }
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(TW[i], static_cast<int>(std::floor(527.38 - 4.1438 * i + 0.5))) << "TW " << i;
    }
    EXPECT_EQ(TY[0], 199);
    EXPECT_EQ(TY[80], 164);
    EXPECT_EQ(TY[522], 95);
    EXPECT_EQ(TY[633], 88);
    EXPECT_EQ(TW[0], 527);
    EXPECT_EQ(TW[104], 96);
    EXPECT_EQ(TW[127], 1);
}

TEST(BallRoll, ResetPutsTheBallAtTheLaunchPointReadyToThrow) {
    startMatch();
    // The fields are dirtied first, so that a reset that skipped one of them would show.
    game.ball.lateral = 30000;
    game.ball.lateralSpeed = 9;
    game.ball.hook = 4;
    game.stroke.pointCount = 7;
    game.stroke.strokeAccepted = true;
    game.shell.tapPending = 1;
    game.match.awaitingContinue = 1;
    game.match.awaitingThrow = 0;
    resetBall();
    EXPECT_EQ(game.ball.distance, -24064);
    EXPECT_EQ(game.ball.lateral, 20480);
    EXPECT_EQ(game.ball.screenY, 199);
    EXPECT_EQ(game.ball.screenX, 80);
    EXPECT_EQ(game.ball.lateralSpeed, 0);
    EXPECT_EQ(game.ball.hook, 0);
    EXPECT_EQ(game.stroke.pointCount, 0);
    EXPECT_FALSE(game.stroke.strokeAccepted);
    EXPECT_EQ(game.shell.tapPending, 0);
    EXPECT_EQ(game.match.awaitingContinue, 0);
    EXPECT_EQ(game.match.awaitingThrow, 1);
}

TEST(BallRoll, ProjectionScalesTheOffsetFromTheCentre) {
    game.ball.distance = -24064;
    game.ball.lateral = 20480 + 2560; // ten units right of centre at the launch point
    projectBall();
    // 2560 * 527 is 1349120, which shifted down by 16 bits is 20, so the ball is drawn at column
    // 100.
    EXPECT_EQ(game.ball.screenX, 80 + (2560 * 527 >> 16));
    game.ball.distance = 428 * 256;
    game.ball.lateral = 20480 - 2560;
    projectBall();
    EXPECT_EQ(game.ball.screenY, 95);
    EXPECT_EQ(game.ball.screenX, 80 + ((-2560 * 96) >> 16)); // rounds toward minus infinity
    EXPECT_EQ(game.ball.screenX, 76);
}

// The 18 roll steps that move the ball: each keeps the ball on the lane itself.
void rollMoves() {
    for (int k = 0; k < 18; ++k) {
        rollStep();
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(game.flags.ballRolling);
}

// Sets the ball rolling without a stroke. The oil's effect sits in game.match.hookStart, so the
// match must be set up beforehand.
void launch(int32_t lateral, int32_t speed, int32_t hook) {
    game.ball.distance = LAUNCH_DISTANCE;
    game.ball.lateral = lateral;
    game.ball.lateralSpeed = speed;
    game.ball.hook = hook;
    game.flags.ballRolling = true;
}

struct RollCase {
    int32_t laneOil;
    int32_t lateral, speed, hook;
    // How many of the 18 moves the hook bends; more oil means fewer, from 9 at oil 1 to 6 at oil
    // 8.
    int32_t hookedMoves;
};

void PrintTo(const RollCase& c, std::ostream* os) {
    *os << "oil " << c.laneOil << " L " << c.lateral << " v " << c.speed << " h " << c.hook;
}

class RollEnd : public testing::TestWithParam<RollCase> {};

// The hook comes off the speed at each hooked move, so its effect adds up as 1 + 2 + ... + m. The
// first case ends at 20480 + 1800 - 20 * 45 = 21380.
TEST_P(RollEnd, EndsAtLPlus18VMinusHookedSum) {
    const RollCase c = GetParam();
    startMatch();
    game.match.hookStart = hookStartForOil(c.laneOil);
    launch(c.lateral, c.speed, c.hook);
    const int32_t m = c.hookedMoves;
    rollMoves();
    EXPECT_EQ(game.ball.lateral, c.lateral + 18 * c.speed - c.hook * m * (m + 1) / 2);
    EXPECT_EQ(game.ball.distance, 428 * 256);
}

INSTANTIATE_TEST_SUITE_P(
    Ball, RollEnd,
    testing::Values(RollCase{1, 20480, 100, 20, 9}, RollCase{4, 20480, 100, 20, 8},
                    RollCase{4, 15000, -50, -51, 8}, RollCase{5, 20480, 0, 30, 7},
                    RollCase{8, 20480, 100, 20, 6}, RollCase{8, 25000, -200, -40, 6}));

TEST(BallRoll, StraightBallFromLateral100EndsInRow93) {
    startMatch();
    launch(100 * 256, 0, 0);
    rollMoves();
    EXPECT_EQ(game.ball.lateral, 25600);
    EXPECT_EQ(laneRow(game.ball.lateral), 93);
}

TEST(BallRoll, BallHoldsStillWhileRollingUntilStepped) {
    startMatch();
    launch(20480, 10, 0);
    for (int k = 1; k <= 18; ++k) {
        rollStep();
        EXPECT_EQ(game.ball.distance, (-94 + 29 * k) * 256);
        EXPECT_TRUE(game.flags.ballRolling);
    }
    const int32_t lateral = game.ball.lateral;
    rollStep();
    EXPECT_FALSE(game.flags.ballRolling);
    // The ending step does not move the ball; its last trail sample is where it stopped.
    EXPECT_EQ(game.ball.trailLateral[17], lateral);
    EXPECT_EQ(game.ball.trailDistance[17], 428 * 256);
}

TEST(BallRoll, EdgesStopTheBallAndMakeItAGutterBall) {
    startMatch();
    // The first move reaches 41280 and the second would reach 42560, so the ball is held at 42240,
    // which is 165 * 256.
    launch(40000, 1280, 0);
    rollMoves();
    EXPECT_EQ(game.ball.lateral, 42240);
    EXPECT_EQ(game.ball.lateralSpeed, 0);
    EXPECT_EQ(game.ball.hook, 0);
    EXPECT_EQ(laneRow(game.ball.lateral), 152);
    rollStep();
    EXPECT_EQ(game.match.sheets[0].marks[0], 0); // no pin fell
    EXPECT_EQ(game.match.sheets[0].ballInFrame, 2);
    EXPECT_FALSE(game.flags.pinsFlying);

    startMatch();
    launch(2000, -300, 100);
    rollMoves();
    EXPECT_EQ(game.ball.lateral, 0);
    EXPECT_EQ(game.ball.lateralSpeed, 0);
    EXPECT_EQ(game.ball.hook, 0);
    EXPECT_EQ(laneRow(game.ball.lateral), 0);
    rollStep();
    EXPECT_FALSE(game.flags.pinsFlying);
    for (int32_t pin : game.match.pins) {
        EXPECT_EQ(pin, 1);
    }
}

TEST(BallRoll, TrailKeepsOneSamplePerStep) {
    startMatch();
    launch(20480, 64, 0);
    rollToPins();
    const BallState& b = game.ball;
    // The samples are taken before each move, so slot 0 is the launch point, and slot 17 holds the
    // end although the count stays at 17.
    EXPECT_EQ(b.trailCount, 17);
    for (int k = 0; k < 17; ++k) {
        EXPECT_EQ(b.trailDistance[k], (-94 + 29 * k) * 256) << k;
        EXPECT_EQ(b.trailLateral[k], 20480 + 64 * k) << k;
    }
    // The final step overwrites slot 17 with the position at the pins.
    EXPECT_EQ(b.trailDistance[17], 428 * 256);
    EXPECT_EQ(b.trailLateral[17], 20480 + 64 * 18);
    EXPECT_EQ(b.trailDistance[18], 0);
}

TEST(BallRoll, LaneRowClampsToTheTable) {
    // The row is the whole lateral unit less 7, held within 0 to 152: unit 67 gives 60, and unit
    // 165 gives 152, not 158.
    EXPECT_EQ(laneRow(-1), 0);
    EXPECT_EQ(laneRow(7 * 256 - 1), 0);
    EXPECT_EQ(laneRow(67 * 256 + 255), 60);
    EXPECT_EQ(laneRow(158 * 256 + 255), 151);
    EXPECT_EQ(laneRow(159 * 256), 152);
    EXPECT_EQ(laneRow(42240), 152);
}

} // namespace
