/*
 * Plays bowling matches through the game's rules and checks the marks, running totals, rack, turn
 * and end of match they leave behind. Most tests drive the shared game state directly: startMatch
 * resets it, bowl drops pins and records the ball, and play adds the continue taps between balls.
 * Two tests go through pen strokes and the computer's turn instead, rolling the ball to the pins
 * and running out the scatter. Random games are compared with a separate ten-pin count, and the
 * last test feeds pin lists straight to the frame counter without a match. The state is global, so
 * a new match has to begin with startMatch.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "data/game_data.h"
#include "sim/computer.h"
#include "sim/game_score.h"
#include "sim/pins.h"
#include "sim/random.h"
#include "sim/scoring.h"
#include "sim/stroke.h"
#include "sim_fixture.h"

namespace {

// Summing works as a count because a standing pin is stored as 1 and a fallen one as 0.
int32_t standingPins() {
    int32_t standing = 0;
    for (int32_t pin : game.match.pins) {
        standing += pin;
    }
    return standing;
}

// One ball of the current player that brings down n of the standing pins,
// then the end of its scatter.
void bowl(int32_t n) {
    // A failed ASSERT in a helper returns from that helper alone, so the calling test carries on
    // with its next statement.
    ASSERT_LE(n, standingPins());
    ASSERT_EQ(game.match.awaitingThrow, 1);
    // Pins fall in index order, lowest standing first. The rack has to be updated before
    // recordBall, so that the pins and the reported count agree.
    for (int32_t i = 0, left = n; i < PIN_COUNT && left > 0; ++i) {
        if (game.match.pins[i] == 1) {
            game.match.pins[i] = 0;
            --left;
        }
    }
    game.match.awaitingThrow = 0; // the end of the roll, as the pin fall leaves it
    recordBall(n);
    endScatter();
}

// Bowls the balls in order, making the continue tap whenever the game waits
// for it, except after the last ball.
void play(const std::vector<int32_t>& balls) {
    for (size_t k = 0; k < balls.size(); ++k) {
        bowl(balls[k]);
        // The tap after the last ball is left to the caller, which can then look at the state
        // while the game still waits for it.
        if (game.match.awaitingContinue && k + 1 < balls.size()) {
            continueAfterRoll();
        }
    }
}

std::vector<int32_t> repeat(const std::vector<int32_t>& frame, int times) {
    std::vector<int32_t> balls;
    for (int i = 0; i < times; ++i) {
        balls.insert(balls.end(), frame.begin(), frame.end());
    }
    return balls;
}

// The first list is taken by value, so the caller's own list is not changed by the append.
std::vector<int32_t> concat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One complete game and the sheet it must leave. In the marks, 10 is a strike, 11 a spare and 99
// the slot left beside a strike or before an extra ball. A ball without pins is 0 as the first of
// a frame, but 12 as the second or the extra ball.
struct GameCase {
    const char* name;
    std::vector<int32_t> balls;
    std::vector<int32_t> marks;  // slots 0..21
    std::vector<int32_t> totals; // frames 1..10
    // A game with an extra ball ends with 22 marks, 11 frames shown and frame 11; one with an open
    // tenth ends with 20, 10 and 10.
    int32_t marksShown, framesShown, frame;
};

// Two slots for each of nine frames and four for the tenth make the 22 slots of a sheet: 9 * 2 +
// 4.
std::vector<int32_t> frameMarks(std::vector<int32_t> pair, int times, std::vector<int32_t> tenth) {
    return concat(repeat(pair, times), tenth);
}

std::vector<int32_t> runningTotals(int32_t step) {
    std::vector<int32_t> t;
    for (int32_t j = 1; j <= 10; ++j) {
        t.push_back(step * j);
    }
    return t;
}

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of its contents.
void PrintTo(const GameCase& c, std::ostream* os) {
    *os << c.name;
}

class CompleteGame : public testing::TestWithParam<GameCase> {};

TEST_P(CompleteGame, MarksTotalsAndEnd) {
    const GameCase& c = GetParam();
    startMatch();
    play(c.balls);
    const ScoreSheet& s = game.match.sheets[0];
    for (int32_t k = 0; k < 22; ++k) {
        EXPECT_EQ(s.marks[k], c.marks[static_cast<size_t>(k)]) << "slot " << k;
    }
    for (int32_t j = 0; j < 10; ++j) {
        EXPECT_EQ(s.totals[j], c.totals[static_cast<size_t>(j)]) << "frame " << j + 1;
    }
    // The entry past the tenth frame stays unknown even when framesShown is 11, because the extra
    // ball counts into the tenth frame's total.
    EXPECT_EQ(s.totals[10], TOTAL_UNKNOWN);
    EXPECT_EQ(s.marksShown, c.marksShown);
    EXPECT_EQ(s.framesShown, c.framesShown);
    EXPECT_EQ(s.frame, c.frame);
    EXPECT_EQ(s.finished, 1);
    EXPECT_EQ(game.match.matchOver, 1);
    EXPECT_EQ(game.match.awaitingContinue, 1);
    EXPECT_EQ(game.match.awaitingThrow, 0);

    // The tap after the last ball shows the card and leaves the match over.
    continueAfterRoll();
    EXPECT_TRUE(game.shell.scoreCardShown);
    EXPECT_EQ(game.match.awaitingContinue, 0);
    EXPECT_EQ(game.match.awaitingThrow, 0);
    EXPECT_EQ(game.match.sheets[0].frame, c.frame);
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation. As a worked total, ten strikes followed by 0 and 10 give 30 for each of the first
// eight frames, making 240. The ninth adds 10 + 10 + 0 for 260, and the tenth 10 + 0 + 10 for 280.
INSTANTIATE_TEST_SUITE_P(
    Scoring, CompleteGame,
    testing::Values(GameCase{"TwelveStrikes", repeat({10}, 12),
                             frameMarks({99, 10}, 9, {10, 10, 99, 10}), runningTotals(30), 22, 11,
                             11},
                    GameCase{"NineSpareEveryFrame", concat(repeat({9, 1}, 10), {9}),
                             frameMarks({9, 11}, 9, {9, 11, 99, 9}), runningTotals(19), 22, 11, 11},
                    GameCase{"ThreeFourEveryFrame", repeat({3, 4}, 10),
                             frameMarks({3, 4}, 9, {3, 4, 0, 0}), runningTotals(7), 20, 10, 10},
                    GameCase{"TenStrikesThenGutterAndStrike",
                             concat(repeat({10}, 10), {0, 10}),
                             frameMarks({99, 10}, 9, {10, 12, 99, 10}),
                             {30, 60, 90, 120, 150, 180, 210, 240, 260, 280},
                             22,
                             11,
                             11},
                    GameCase{"GutterThenSpareWithGutterExtraBall", concat(repeat({0, 10}, 10), {0}),
                             frameMarks({0, 11}, 9, {0, 11, 99, 12}), runningTotals(10), 22, 11,
                             11},
                    GameCase{"SecondBallGuttersAndAnOpenTenth",
                             concat(repeat({5, 0}, 9), {0, 0}),
                             frameMarks({5, 12}, 9, {0, 12, 0, 0}),
                             {5, 10, 15, 20, 25, 30, 35, 40, 45, 45},
                             20,
                             10,
                             10},
                    GameCase{"SpareThenStrikeAndTenthSpare",
                             concat(repeat({4, 6, 10}, 4), {4, 6, 8, 2, 10}),
                             concat(repeat({4, 11, 99, 10}, 4), {4, 11, 8, 11, 99, 10}),
                             {20, 40, 60, 80, 100, 120, 140, 160, 178, 198},
                             22,
                             11,
                             11}),
    [](const testing::TestParamInfo<GameCase>& param) { return param.param.name; });

TEST(Scoring, StrikeStrikeThreeFourWaitsForItsBonus) {
    startMatch();
    bowl(10);
    EXPECT_EQ(game.match.sheets[0].totals[0], TOTAL_UNKNOWN);
    continueAfterRoll();
    bowl(10);
    // A reference, not a copy, so the checks after later balls read the sheet as it then stands.
    const ScoreSheet& s = game.match.sheets[0];
    EXPECT_EQ(s.marks[0], 99);
    EXPECT_EQ(s.marks[3], 10);
    EXPECT_EQ(s.totals[0], TOTAL_UNKNOWN);
    EXPECT_EQ(s.totals[1], TOTAL_UNKNOWN);
    EXPECT_EQ(s.framesShown, 2);
    continueAfterRoll();

    bowl(3); // the first ball of an open frame recomputes nothing
    // The first strike already has both its bonus balls, 10 and 3, but its total appears only when
    // the third frame closes.
    EXPECT_EQ(s.totals[0], TOTAL_UNKNOWN);
    EXPECT_EQ(s.totals[1], TOTAL_UNKNOWN);
    EXPECT_EQ(s.ballInFrame, 2);
    // Each strike uses up two slots, so two strikes and one ball make five.
    EXPECT_EQ(s.marksShown, 5);
    EXPECT_EQ(game.match.awaitingThrow, 1);
    EXPECT_EQ(game.match.awaitingContinue, 0);

    bowl(4);
    // 10 + 10 + 3 is 23, the second strike adds 10 + 3 + 4 for 40, and the open frame adds 7 for
    // 47.
    EXPECT_EQ(s.totals[0], 23);
    EXPECT_EQ(s.totals[1], 40);
    EXPECT_EQ(s.totals[2], 47);
    EXPECT_EQ(s.framesShown, 3);
    // The value 3 marks a frame whose balls are done; it stands until the continue tap moves play
    // on.
    EXPECT_EQ(s.ballInFrame, 3);
    EXPECT_EQ(game.match.awaitingContinue, 1);
}

TEST(Scoring, NinthFrameStrikeWaitsForTheTenthFramesSecondBall) {
    startMatch();
    play(concat(repeat({3, 4}, 8), {10}));
    continueAfterRoll();
    bowl(10); // the tenth frame's first ball: no continue tap, the rack stands again
    const ScoreSheet& s = game.match.sheets[0];
    EXPECT_EQ(s.totals[7], 56);
    // The ninth frame's strike has one of its two bonus balls so far.
    EXPECT_EQ(s.totals[8], TOTAL_UNKNOWN);
    EXPECT_EQ(s.framesShown, 9);
    EXPECT_EQ(s.ballInFrame, 2);
    EXPECT_EQ(game.match.awaitingContinue, 0);
    EXPECT_EQ(game.match.awaitingThrow, 1);
    EXPECT_EQ(standingPins(), 10);

    bowl(3);
    // Eight frames of 7 make 56, and the ninth adds 10 + 10 + 3.
    EXPECT_EQ(s.totals[8], 79);
    EXPECT_EQ(s.totals[9], TOTAL_UNKNOWN); // the extra ball is still to come
    EXPECT_EQ(game.match.awaitingContinue, 1);
    EXPECT_EQ(s.finished, 0);
    continueAfterRoll();
    EXPECT_EQ(standingPins(), 7); // the extra ball is thrown at what the second left
    EXPECT_EQ(s.frame, 11);
    bowl(4);
    // The tenth adds 10 + 3 + 4 to 79. The extra ball is marked in slot 21, with 99 in slot 20
    // before it.
    EXPECT_EQ(s.totals[9], 96);
    EXPECT_EQ(s.marks[18], 10);
    EXPECT_EQ(s.marks[19], 3);
    EXPECT_EQ(s.marks[20], 99);
    EXPECT_EQ(s.marks[21], 4);
    EXPECT_EQ(s.finished, 1);
}

TEST(Scoring, RackRulesForOnePlayer) {
    startMatch();
    bowl(6);
    EXPECT_EQ(standingPins(), 4); // the second ball meets what the first left
    bowl(2);
    continueAfterRoll();
    EXPECT_EQ(standingPins(), 10);
    EXPECT_EQ(game.match.currentPlayer, 0);
    // With the frame above, these eight complete nine frames; play leaves the last tap to the next
    // line.
    play(repeat({3, 4}, 8));
    continueAfterRoll();

    // Tenth frame: strike, then a second ball that clears the fresh rack.
    bowl(10);
    EXPECT_EQ(standingPins(), 10);
    bowl(10);
    continueAfterRoll();
    EXPECT_EQ(standingPins(), 10);
    EXPECT_FALSE(game.flags.keepRackForExtraBall);
    EXPECT_EQ(game.match.currentPlayer, 0);
    bowl(0);
    EXPECT_EQ(game.match.sheets[0].marks[21], 12);
    // The first frame gives 8, the next eight give 56 and the tenth gives 10 + 10 + 0, so 84.
    EXPECT_EQ(game.match.sheets[0].totals[9], 84);
}

// Unlike a strike followed by an open second ball, a spare leaves no pins for the extra ball to
// meet, so the tap sets up ten. The extra ball counts as the first ball of frame 11.
TEST(Scoring, TenthFrameSpareStandsAFreshRackForTheExtraBall) {
    startMatch();
    play(concat(repeat({3, 4}, 9), {9, 1}));
    EXPECT_EQ(game.match.sheets[0].ballInFrame, 3);
    continueAfterRoll();
    EXPECT_EQ(standingPins(), 10);
    EXPECT_EQ(game.match.sheets[0].frame, 11);
    EXPECT_EQ(game.match.sheets[0].ballInFrame, 1);
}

TEST(Scoring, TwoPlayersPassTheTurnEachFrame) {
    startMatch(2);
    const ScoreSheet& p0 = game.match.sheets[0];
    const ScoreSheet& p1 = game.match.sheets[1];
    for (int frame = 1; frame <= 9; ++frame) {
        EXPECT_EQ(game.match.currentPlayer, 0);
        bowl(9);
        EXPECT_EQ(standingPins(), 1);
        bowl(1);
        continueAfterRoll();
        EXPECT_EQ(game.match.currentPlayer, 1);
        EXPECT_EQ(standingPins(), 10);
        bowl(3);
        bowl(4);
        continueAfterRoll();
    }
    // Player 0's tenth frame spare keeps the turn for the extra ball.
    bowl(9);
    bowl(1);
    continueAfterRoll();
    EXPECT_EQ(game.match.currentPlayer, 0);
    EXPECT_EQ(p0.frame, 11);
    bowl(9);
    EXPECT_EQ(p0.finished, 1);
    // One finished sheet does not end the match while the other player still has a tenth frame to
    // bowl.
    EXPECT_EQ(game.match.matchOver, 0);
    continueAfterRoll();
    EXPECT_EQ(game.match.currentPlayer, 1);
    EXPECT_EQ(p0.frame, 11);

    bowl(3);
    bowl(4);
    EXPECT_EQ(p1.finished, 1);
    EXPECT_EQ(game.match.matchOver, 1);
    // Player 0 scores 9 + 1 + 9 in each frame, 19 * 10; player 1 scores 7 * 10.
    EXPECT_EQ(p0.totals[9], 190);
    EXPECT_EQ(p1.totals[9], 70);
    continueAfterRoll();
    EXPECT_TRUE(game.shell.scoreCardShown);
    // Once the match is over, the tap neither passes the turn nor advances the frame.
    EXPECT_EQ(game.match.currentPlayer, 1);
    EXPECT_EQ(p1.frame, 10);
}

TEST(Scoring, OpenTenthInTwoPlayerMatchPassesTheTurnAtFrameEleven) {
    startMatch(2);
    for (int frame = 1; frame <= 10; ++frame) {
        bowl(3);
        bowl(4);
        // The loop stops after player 0's tenth frame, with player 1 at nine frames, so the next
        // tap is the one under test.
        if (frame < 10) {
            continueAfterRoll();
            bowl(2);
            bowl(2);
            continueAfterRoll();
        }
    }
    EXPECT_EQ(game.match.sheets[0].finished, 1);
    EXPECT_EQ(game.match.matchOver, 0);
    continueAfterRoll();
    EXPECT_EQ(game.match.currentPlayer, 1);
    // Passing the turn moves the finished sheet on to frame 11 although no extra ball was thrown.
    // In a one-player game with an open tenth, the match ends there and the frame stays at 10.
    EXPECT_EQ(game.match.sheets[0].frame, 11);
    EXPECT_EQ(game.match.sheets[1].frame, 10);
    EXPECT_EQ(game.match.awaitingThrow, 1);
}

// Standard ten-pin running totals of a complete game's balls.
std::vector<int32_t> referenceTotals(const std::vector<int32_t>& balls) {
    std::vector<int32_t> totals;
    int32_t sum = 0;
    size_t k = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        if (balls[k] == 10) {
            sum += 10 + balls[k + 1] + balls[k + 2];
            k += 1;
        } else if (balls[k] + balls[k + 1] == 10) {
            sum += 10 + balls[k + 2];
            k += 2;
        } else {
            sum += balls[k] + balls[k + 1];
            k += 2;
        }
        totals.push_back(sum);
    }
    return totals;
}

// A random legal game: no ball takes more pins than stand.
std::vector<int32_t> randomGame(std::mt19937& rng) {
    const auto upTo = [&rng](int32_t most) {
        return std::uniform_int_distribution<int32_t>(0, most)(rng);
    };
    // Strikes and spares are common enough to meet every bonus path.
    const auto ball = [&](int32_t standing) { return upTo(3) == 0 ? standing : upTo(standing); };
    std::vector<int32_t> balls;
    for (int frame = 1; frame <= 9; ++frame) {
        const int32_t first = ball(10);
        balls.push_back(first);
        if (first < 10) {
            balls.push_back(ball(10 - first));
        }
    }
    const int32_t first = ball(10);
    // A strike brings a fresh rack, so the second ball may take ten again; otherwise it is limited
    // to what the first left.
    const int32_t second = ball(first == 10 ? 10 : 10 - first);
    balls.push_back(first);
    balls.push_back(second);
    if (first == 10) {
        // After a strike and then 4, the third ball can take at most 6, because the rack is not
        // set up again.
        balls.push_back(ball(second == 10 ? 10 : 10 - second));
    } else if (first + second == 10) {
        balls.push_back(ball(10));
    }
    return balls;
}

TEST(Scoring, RandomGamesScoreAsTenPinBowling) {
    // The fixed seed makes a failing game repeatable, and the message below gives its number.
    std::mt19937 rng(20240607);
    for (int g = 0; g < 500; ++g) {
        const std::vector<int32_t> balls = randomGame(rng);
        startMatch();
        play(balls);
        const std::vector<int32_t> expected = referenceTotals(balls);
        const ScoreSheet& s = game.match.sheets[0];
        for (int32_t j = 0; j < 10; ++j) {
            // ASSERT stops at the first wrong total instead of reporting the same fault over
            // hundreds of games.
            ASSERT_EQ(s.totals[j], expected[static_cast<size_t>(j)])
                << "game " << g << " frame " << j + 1;
        }
        ASSERT_EQ(s.finished, 1);
    }
}

// A straight stroke up the lane from logical x 67: the ball rolls along row 60.
void throwStraightStroke() {
    penDown(screenX(67), screenY(160));
    for (int32_t y = 150; y >= 100; y -= 10) {
        penMove(screenX(67), screenY(y));
    }
    penUp(screenX(67), screenY(100));
    throwOrReject(); // what the tap dispatcher does with a pen-up no region takes
}

// Plays the match to its end from pen strokes and the computer's turns,
// each ball rolled to the pins and its scatter run out before the next.
void playOutMatch() {
    // A pass is either one ball or one continue tap. A player needs at most 9 * 3 passes for nine
    // frames and 5 for the tenth, so two players need at most 64, and the limit of 100 just keeps
    // a stuck match from looping forever. Waiting for awaitingContinue to clear includes the final
    // tap, which brings up the score card.
    for (int ball = 0; ball < 100 && !(game.match.matchOver && !game.match.awaitingContinue);
         ++ball) {
        if (game.match.awaitingContinue) {
            continueAfterRoll();
            continue;
        }
        ASSERT_EQ(game.match.awaitingThrow, 1);
        if (game.match.vsComputer && game.match.currentPlayer == 1) {
            computerTurn();
        } else {
            throwStraightStroke();
        }
        // A stroke that is turned down starts no roll and is caught here.
        ASSERT_TRUE(game.flags.ballRolling);
        // rollToPins gives up after 100 steps, so a roll that never ends fails this check instead
        // of hanging.
        EXPECT_EQ(rollToPins(), 19);
        // The loop counts scatterTicks down itself after each step, since no timer runs in the
        // test.
        while (game.flags.pinsFlying) {
            scatterStep();
            game.flags.scatterTicks -= 1;
        }
    }
}

TEST(Scoring, PerfectGameFromPenStrokes) {
    startMatch();
    playOutMatch();
    const ScoreSheet& s = game.match.sheets[0];
    EXPECT_EQ(s.totals[9], 300);
    EXPECT_EQ(s.marksShown, 22);
    EXPECT_EQ(s.framesShown, 11);
    EXPECT_EQ(s.finished, 1);
    EXPECT_TRUE(game.shell.scoreCardShown);
}

TEST(Scoring, MatchAgainstTheComputerPlaysOut) {
    for (uint32_t seed : {1u, 99u, 2024u}) {
        startMatch(2, true);
        // The difficulty and the seed are set after startMatch, which resets the game data and the
        // settings.
        game.settings.opponentDifficulty = 3;
        seedRandomWith(seed);
        playOutMatch();
        // The straight stroke strikes whatever the seed, while the computer's score varies with it
        // and is checked just for its range.
        EXPECT_EQ(game.match.sheets[0].totals[9], 300);
        const ScoreSheet& computer = game.match.sheets[1];
        EXPECT_EQ(computer.finished, 1);
        EXPECT_GE(computer.framesShown, 10);
        EXPECT_LE(computer.totals[9], 300);
        EXPECT_GE(computer.totals[9], 0);
        EXPECT_EQ(game.match.matchOver, 1);
        EXPECT_EQ(game.match.currentPlayer, 1);
    }
}

} // namespace

// The one count every score comes from: which frames are played, which have
// their bonus balls, and the running totals so far.
TEST(GameScore, FrameTotalsOfBallsThrownSoFar) {
    struct Case {
        const char* what;
        std::vector<int32_t> pins;
        int32_t played;
        int32_t settled;
        // Totals include frames still waiting for bonus balls, counted with the pins so far: 10, 3
        // gives 13 for the strike and 16 after the unfinished second frame.
        std::vector<int32_t> firstTotals;
    };
    const std::vector<Case> cases = {
        {"nothing thrown", {}, 0, 0, {0, 0}},
        {"a strike waits for two balls", {10, 3}, 1, 0, {13, 16}},
        {"a spare waits for one", {4, 6}, 1, 0, {10, 10}},
        {"a spare and its bonus", {4, 6, 5, 2}, 2, 2, {15, 22}},
        {"three strikes settle the first", {10, 10, 10}, 3, 1, {30, 50, 60}},
    };
    for (const Case& c : cases) {
        const FrameTotals t = frameTotals(c.pins.data(), static_cast<int32_t>(c.pins.size()));
        EXPECT_EQ(t.played, c.played) << c.what;
        EXPECT_EQ(t.settled, c.settled) << c.what;
        for (size_t j = 0; j < c.firstTotals.size(); ++j) {
            EXPECT_EQ(t.totals[j], c.firstTotals[j]) << c.what << " frame " << j + 1;
        }
    }
    // The parentheses matter: they make twelve elements of 10, where braces would make a list of
    // two.
    const std::vector<int32_t> perfect(12, 10);
    EXPECT_EQ(gameScore(perfect.data(), 12), 300);
    // Eighteen balls without pins fill nine frames with 0, so the score of 20 comes from the tenth
    // alone: 3 + 7 + 10.
    const std::vector<int32_t> tenthSpare = concat(std::vector<int32_t>(18, 0), {3, 7, 10});
    EXPECT_EQ(gameScore(tenthSpare.data(), 21), 20);
    EXPECT_EQ(frameTotals(tenthSpare.data(), 20).settled, 9)
        << "the tenth waits for its third ball";
}
