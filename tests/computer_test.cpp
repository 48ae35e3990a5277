/*
 * Plays the computer's turn with chosen difficulties, pins and random seeds, then checks the throw
 * it leaves in game.stroke and game.ball. Each test prepares the global game through
 * computersTurnAt, adjusts pins, oil or seed, and calls computerTurn; some then call rollStep 18
 * times to see where the ball ends. The aim shows in startX and the aim error in spin, so the two
 * are checked apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/game_data.h"
#include "sim/computer.h"
#include "sim/match.h"
#include "sim/pins.h"
#include "sim/random.h"
#include "sim_fixture.h"

namespace {

// A match against the computer, its turn, the table at the throw difficulty.
void computersTurnAt(int32_t throwDifficulty, int32_t opponentDifficulty = 8) {
    startMatch(2, true);
    // matchOver is raised only around applyThrowDifficulty and lowered again, so the computer's
    // turn is then taken in a running match.
    game.match.matchOver = 1;
    game.settings.throwDifficulty = throwDifficulty;
    applyThrowDifficulty();
    game.match.matchOver = 0;
    game.settings.opponentDifficulty = opponentDifficulty;
    game.match.currentPlayer = 1;
}

void standOnly(std::initializer_list<int32_t> standing) {
    for (int32_t& pin : game.match.pins) {
        pin = 0;
    }
    for (int32_t pin : standing) {
        game.match.pins[pin] = 1;
    }
}

// The row the computer aimed at, with any aim error taken out.
int32_t aimedRow() {
    // The start position lies 7 above the row: startX 67 means row 60. The error goes into spin
    // and leaves startX alone, so no seed is needed here.
    computerTurn();
    return game.stroke.startX - 7;
}

// Row 60 wins only because rows from 56 on get no right-hand neighbour term:
// with one, row 59 (10 + 4 + 5) would tie row 60 and win as the first.
TEST(Computer, FullRackTargetByThrowDifficulty) {
    for (int32_t d = 1; d <= 8; ++d) {
        computersTurnAt(d);
        computerTurn();
        EXPECT_EQ(game.stroke.startX, d < 8 ? 67 : 45) << d;
        EXPECT_TRUE(game.flags.ballRolling);
        EXPECT_EQ(game.ball.lateral, game.stroke.startX * 256);
        EXPECT_EQ(game.ball.lateralSpeed, 5 * game.stroke.spin);
        EXPECT_EQ(game.ball.hook, -2 * game.stroke.spin);
        EXPECT_EQ(game.ball.distance, -24064);
    }
}

TEST(Computer, TargetsForLeftPins) {
    struct Case {
        std::initializer_list<int32_t> standing;
        int32_t row;
    };
    // Every row that takes pin 9 scores 1, so the first of them wins.
    const Case cases[] = {{{6}, 1}, {{9}, 108}, {{3, 6}, 19}, {{}, 30}, {{0}, 54}};
    for (const Case& c : cases) {
        computersTurnAt(1);
        // The pins are set after computersTurnAt, because that call starts a new match.
        standOnly(c.standing);
        EXPECT_EQ(aimedRow(), c.row);
    }
}

TEST(Computer, StraightThrowEndsOnItsTargetWhateverTheOil) {
    for (int32_t oil : {1, 4, 8}) {
        int32_t turns = 0; // the first seed that draws no aim error
        // Each pass starts a new match with the next seed, from 0 up. Opponent difficulty 8 draws
        // no error in about 80% of throws, so a straight one comes soon; the limit of 100 ends the
        // loop in any case, and the assertion below then tells whether one was found.
        do {
            computersTurnAt(1, 8);
            game.match.hookStart = hookStartForOil(oil);
            seedRandomWith(static_cast<uint32_t>(turns++));
            computerTurn();
        } while (game.stroke.spin != 0 && turns < 100);
        ASSERT_EQ(game.stroke.spin, 0);
        for (int k = 0; k < 18; ++k) {
            rollStep();
        }
        EXPECT_EQ(laneRow(game.ball.lateral), 60) << oil;
    }
}

TEST(Computer, AimErrorPushesTheBallItsOwnWay) {
    // Pairs of oil and sideways drift per unit of spin over the 18 steps. More oil gives less
    // drift.
    const int32_t drift[][2] = {{1, 180}, {4, 162}, {8, 132}};
    for (const auto& [oil, perSpin] : drift) {
        for (uint32_t seed = 0; seed < 50; ++seed) {
            computersTurnAt(1, 1);
            game.match.hookStart = hookStartForOil(oil);
            seedRandomWith(seed);
            computerTurn();
            const int32_t spin = game.stroke.spin;
            for (int k = 0; k < 18; ++k) {
                rollStep();
            }
            // With oil 1 and spin 10 the ball ends at 67 * 256 + 180 * 10 = 18952; a spin of -10
            // ends it as far to the other side, at 15352.
            EXPECT_EQ(game.ball.lateral, 67 * 256 + perSpin * spin) << oil << " " << spin;
        }
    }
}

TEST(Computer, DrawsFollowTheAimErrorRule) {
    // The classic generator, stepped here by hand.
    uint32_t state = 4242;
    const auto draw = [&state] {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFF);
    };
    computersTurnAt(1, 3);
    seedRandomWith(4242);
    for (int turn = 0; turn < 20; ++turn) {
        game.flags.ballRolling = false;
        computerTurn();
        const int32_t q = draw();
        // At difficulty 3 the first draw gives 1 to 10, never above 12, so a second draw always
        // follows and the spin lies between -23 and 24. In the first turn the draws are 13891 and
        // 22171: 22171 % 48 is 43, and 24 - 43 gives -19.
        const int32_t expected = q % 10 + 1 > 12 ? 0 : 24 - draw() % 48;
        EXPECT_EQ(game.stroke.spin, expected) << turn;
    }
    // Equal states after 20 turns show that computerTurn made no draws beyond those counted here.
    EXPECT_EQ(game.randomState, state);
}

struct SpinCase {
    int32_t difficulty;
    int32_t low, high;
    double noErrorShare; // throws with no error drawn at all
};

class SpinRange : public testing::TestWithParam<SpinCase> {};

TEST_P(SpinRange, OverManySeededTurns) {
    const SpinCase c = GetParam();
    computersTurnAt(1, c.difficulty);
    seedRandomWith(static_cast<uint32_t>(1000 + c.difficulty));
    const int turns = 20000;
    // Both start outside every possible spin, so the first turn replaces them.
    int32_t low = 1000, high = -1000;
    int zeros = 0;
    for (int i = 0; i < turns; ++i) {
        // computerTurn leaves ballRolling set, so it is cleared to begin each turn with no ball on
        // its way.
        game.flags.ballRolling = false;
        computerTurn();
        low = std::min(low, game.stroke.spin);
        high = std::max(high, game.stroke.spin);
        zeros += game.stroke.spin == 0 ? 1 : 0;
    }
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    // A drawn error is 0 once in (high - low + 1) throws by chance.
    const double expectedZeros = c.noErrorShare + (1 - c.noErrorShare) / (c.high - c.low + 1);
    // For difficulty 8 the expected share is 0.8 + 0.2 / 21, about 0.81; for difficulty 1 it is 1
    // / 56, about 0.018.
    EXPECT_NEAR(static_cast<double>(zeros) / turns, expectedZeros, 0.015);
}

INSTANTIATE_TEST_SUITE_P(Computer, SpinRange,
                         testing::Values(SpinCase{1, -27, 28, 0.0}, SpinCase{2, -25, 26, 0.0},
                                         SpinCase{3, -23, 24, 0.0}, SpinCase{4, -21, 22, 0.0},
                                         SpinCase{5, -19, 20, 0.0}, SpinCase{6, -17, 18, 0.1},
                                         SpinCase{7, -15, 16, 0.2}, SpinCase{8, -10, 10, 0.8}));

} // namespace
