/*
 * Checks how captureHighScores merges finished games into a two-place table entry, how
 * highScoreCode turns an entry into a number, and how the high-score page draws both. In the
 * capture tests finish() makes a sheet of game.match look played out, captureHighScores() compares
 * it with the stored pair, and the test reads back the entry and celebrationKind. The game state
 * is global, so the fixture resets it before each test, and store() refills the pair where a known
 * one is needed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim/game_reset.h"
#include "view/high_scores.h"
#include "view/lane_view.h"
#include "view_fixture.h"

namespace {

using viewtest::allOf;
using viewtest::shows;

// The reset comes first because it would wipe the fields set after it. The one mark does not add
// up to the score: totals[9] is set directly, so a test can pick any score, even a negative one.
void finish(ScoreSheet& s, int32_t score) {
    resetScoreSheet(s);
    s.totals[9] = score;
    s.marks[0] = 5;
    s.marksShown = 20;
    s.framesShown = 10;
    s.frame = 11;
}

class HighScores : public ::testing::Test {
  protected:
    void SetUp() override {
        resetGameData();
        resetMatchRecord();
        resetHighScoreTable();
        // Must stay the index that entry() uses, or the tests would look at a different entry from
        // the one captured into.
        game.highScoreIndex = 3;
        game.shell.celebrationKind = 0;
    }
    HighScoreEntry& entry() { return game.highScores.entries[3]; }
    void store(int32_t best, int32_t second) {
        finish(entry().games[0], best);
        finish(entry().games[1], second);
        // Initials that differ between the two games, and from the players' own, show which game
        // ended up in which place.
        for (int32_t l = 0; l < 3; ++l) {
            entry().gameInitials[0][l] = 0; // AAA
            entry().gameInitials[1][l] = 1; // BBB
        }
    }
};

TEST_F(HighScores, OnePlayerAgainstTheStoredGames) {
    struct Case {
        int32_t best, second, score;
        int32_t newBest, newSecond;
        bool entered;
    };
    // A score has to be strictly higher to take a place. Against 150 and 100, a 200 gives 200 and
    // 150 and the 100 drops out; a 150 fails to beat the best but beats the 100, so both places
    // end at 150.
    const Case cases[] = {
        {150, 100, 200, 200, 150, true},  // a new best pushes the old one down
        {150, 100, 120, 150, 120, true},  // between the two: second place
        {150, 100, 150, 150, 150, true},  // equal to the best, above the second
        {150, 150, 150, 150, 150, false}, // equal to both: not entered
        {150, 100, 100, 150, 100, false}, // a tie keeps the stored game
        {0, 0, 0, 0, 0, false},           // nothing scored on a fresh table
    };
    for (const Case& c : cases) {
        store(c.best, c.second);
        // store() leaves celebrationKind alone, so a 3 from an earlier row would carry over into
        // rows that expect 0.
        game.shell.celebrationKind = 0;
        finish(game.match.sheets[0], c.score);
        captureHighScores();
        EXPECT_EQ(entry().games[0].totals[9], c.newBest) << c.score;
        EXPECT_EQ(entry().games[1].totals[9], c.newSecond) << c.score;
        EXPECT_EQ(game.shell.celebrationKind, c.entered ? 3 : 0) << c.score;
    }
    // The new best took the player's initials (ONE), and the old best kept its own.
    store(150, 100);
    finish(game.match.sheets[0], 200);
    captureHighScores();
    // Letters count from A as 0, so 14 is the O of ONE and 0 is the A of the stored AAA.
    EXPECT_EQ(entry().gameInitials[0][0], 14);
    EXPECT_EQ(entry().gameInitials[1][0], 0);
    EXPECT_EQ(entry().games[1].totals[9], 150);
}

TEST_F(HighScores, TwoPlayersBothEnterInTheOrderOfTheirScores) {
    store(150, 100);
    game.match.playerCount = 2;
    finish(game.match.sheets[0], 180);
    finish(game.match.sheets[1], 210);
    // Both scores beat the stored best, so 150 and 100 both drop out: entering 180 leaves 180 and
    // 150, then 210 leaves 210 and 180.
    captureHighScores();
    EXPECT_EQ(entry().games[0].totals[9], 210);
    EXPECT_EQ(entry().games[1].totals[9], 180);
    EXPECT_EQ(entry().gameInitials[0][0], 19); // player two, TWO
    EXPECT_EQ(entry().gameInitials[1][0], 14);
    EXPECT_EQ(game.shell.celebrationKind, 3);

    // Equal scores: player 0 stays first.
    store(150, 100);
    finish(game.match.sheets[0], 200);
    finish(game.match.sheets[1], 200);
    captureHighScores();
    EXPECT_EQ(entry().gameInitials[0][0], 14);
    EXPECT_EQ(entry().gameInitials[1][0], 19);
}

TEST_F(HighScores, OnlyTheHumanCountsAgainstTheComputer) {
    store(150, 100);
    game.match.playerCount = 2;
    game.match.vsComputer = 1;
    // 90 misses even second place while 290 would take first, so an unchanged pair shows that
    // sheet 1 was passed over.
    finish(game.match.sheets[0], 90);
    finish(game.match.sheets[1], 290);
    captureHighScores();
    EXPECT_EQ(entry().games[0].totals[9], 150);
    EXPECT_EQ(entry().games[1].totals[9], 100);
    EXPECT_EQ(game.shell.celebrationKind, 0);
}

TEST_F(HighScores, CopyKeepsTheStoredFinishedByteAndOtherEntriesAlone) {
    store(150, 100);
    // The stored byte and the sheet's get different values, so keeping it can be told from copying
    // it.
    entry().games[0].finished = 0;
    entry().games[0].padding[1] = 7;
    ScoreSheet& s = game.match.sheets[0];
    finish(s, 200);
    s.finished = 1;
    s.marks[29] = 4;
    s.framePins[10] = 3;
    s.ballInFrame = 3;
    captureHighScores();
    const ScoreSheet& stored = entry().games[0];
    EXPECT_EQ(stored.finished, 0);
    EXPECT_EQ(stored.padding[1], 7);
    EXPECT_EQ(stored.marks[29], 4);
    EXPECT_EQ(stored.framePins[10], 3);
    EXPECT_EQ(stored.ballInFrame, 3);
    EXPECT_EQ(stored.frame, 11);
    EXPECT_EQ(stored.marksShown, 20);
    EXPECT_EQ(game.highScores.entries[2].games[0].totals[9], 0);
    EXPECT_EQ(game.highScores.entries[4].games[0].totals[9], 0);
}

TEST_F(HighScores, DamagedDifficultyEntersNothing) {
    const HighScoreTable before = game.highScores;
    // 200 would enter a fresh table, so only the index can be what keeps it out.
    finish(game.match.sheets[0], 200);
    for (const int32_t index : {-1, 8, 40}) {
        game.highScoreIndex = index;
        captureHighScores();
    }
    EXPECT_EQ(std::memcmp(&before, &game.highScores, sizeof before), 0);
    EXPECT_EQ(game.shell.celebrationKind, 0);
}

TEST_F(HighScores, CodeChangesWithEveryInputAndStaysPut) {
    store(150, 100);
    const int32_t code = highScoreCode(3);
    EXPECT_EQ(code, highScoreCode(3));
    // Swapping two letters, swapping the games' scores, another page: all differ.
    entry().gameInitials[0][0] = 1;
    // Only the first letters trade places, A for B, so a code that merely added up the letters
    // would not change.
    entry().gameInitials[1][0] = 0;
    EXPECT_NE(highScoreCode(3), code);
    // store() also puts the initials back, so the order of the scores is the only difference from
    // the first code.
    store(100, 150);
    EXPECT_NE(highScoreCode(3), code);
    store(150, 100);
    // Entry 4 becomes an exact copy of entry 3, which leaves the index as the only thing that can
    // change the code.
    game.highScores.entries[4] = entry();
    EXPECT_NE(highScoreCode(4), code);
    // Fresh entries never show 0000.
    resetHighScoreTable();
    for (int32_t i = 0; i < 8; ++i) {
        int32_t digits[4];
        highScoreCodeDigits(highScoreCode(i), digits);
        EXPECT_GT(digits[0] + digits[1] + digits[2] + digits[3], 0) << i;
    }
}

TEST(HighScoreCode, DigitsAreTheLastFourAndNegativeValuesShowZeros) {
    struct Case {
        int32_t code;
        int32_t digits[4];
    };
    const Case cases[] = {{1109, {1, 1, 0, 9}},
                          {7, {0, 0, 0, 7}},
                          {123456, {3, 4, 5, 6}},
                          {-1, {0, 0, 0, 0}},
                          {-98765, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        int32_t d[4];
        highScoreCodeDigits(c.code, d);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(d[i], c.digits[i]) << c.code << " digit " << i;
        }
    }
}

class HighScorePage : public viewtest::ViewTest {};

TEST_F(HighScorePage, ShowsCodeDifficultyInitialsAndBothGames) {
    HighScoreEntry& e = game.highScores.entries[5];
    finish(e.games[0], 187);
    e.gameInitials[0][0] = 0;
    // The middle letter is not set: it keeps the blank of the fresh table, and its place is
    // expected to be black.
    e.gameInitials[0][2] = 25; // A, blank, Z
    game.shell.highScoreShown = true;
    game.shell.highScorePage = 5;
    composeFrame();
    int32_t d[4];
    highScoreCodeDigits(highScoreCode(5), d);
    const int32_t digitX[4] = {105, 115, 126, 136};
    for (int32_t i = 0; i < 4; ++i) {
        // Digit d is sprite 601 + d. The same rule gives 607 for difficulty 6 and 602, 609 and 608
        // for the score 187.
        EXPECT_TRUE(shows(601 + d[i], digitX[i], 27, 10)) << i;
    }
    EXPECT_TRUE(shows(685, 1, 27));
    EXPECT_TRUE(shows(686, 1, 44));
    EXPECT_TRUE(shows(607, 105, 44)); // difficulty 6
    // Letters start at sprite 650 and stand 15 pixels apart, at 87, 102 and 117, so Z is 650 + 25
    // = 675.
    EXPECT_TRUE(shows(650, 87, 65));
    EXPECT_TRUE(allOf(102, 65, 11, 11, 0));
    EXPECT_TRUE(shows(675, 117, 65));
    EXPECT_TRUE(shows(606, 9, 87));    // the best game's first ball, 5
    EXPECT_TRUE(shows(602, 120, 144)); // its score, 187, in the tenth frame's box
    EXPECT_TRUE(shows(609, 132, 144));
    EXPECT_TRUE(shows(608, 144, 144));
    // The second game is the fresh, empty one: its first cell is the bare box.
    EXPECT_TRUE(viewtest::showsPart(596, 6, 4, 9, 189, 11, 12));
    EXPECT_TRUE(shows(634, 4, 169));
}

TEST_F(HighScorePage, NegativeCodeShowsZeros) {
    HighScoreEntry& e = game.highScores.entries[0];
    finish(e.games[0], -5000); // only a damaged file holds such a score
    // Without a negative code the zeros below would prove nothing about how one is shown, so the
    // test stops here if the code is not negative.
    ASSERT_LT(highScoreCode(0), 0);
    game.shell.highScoreShown = true;
    game.shell.highScorePage = 0;
    composeFrame();
    for (const int32_t x : {105, 115, 126, 136}) {
        EXPECT_TRUE(shows(601, x, 27, 10)) << x;
    }
}

} // namespace
