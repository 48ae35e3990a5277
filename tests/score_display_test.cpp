#include <gtest/gtest.h>

#include <cstring>

#include "view/lane_view.h"
#include "view/score_display.h"
#include "view_fixture.h"

namespace {

using viewtest::allOf;
using viewtest::shows;

class Scores : public viewtest::ViewTest {};

// Screen columns of the strip's eight mark cells and four total cells, row 32 and 50.
constexpr int32_t STRIP_MARK_X[8] = {34, 54, 73, 91, 111, 129, 148, 166};
constexpr int32_t STRIP_TOTAL_X[4] = {31, 70, 108, 145};

TEST_F(Scores, ThreeDigitNumbersAreRightAlignedWithoutLeadingZeros) {
    struct Case {
        int32_t value;
        int32_t digits[3]; // -1: the cell stays empty
    };
    const Case cases[] = {{0, {-1, -1, 0}}, {45, {-1, 4, 5}}, {105, {1, 0, 5}}, {300, {3, 0, 0}}};
    for (const Case& c : cases) {
        blackScreen();
        drawNumber3(c.value, 10, 10); // screen (15, 41), cells 12 pixels apart
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t x = toScreenX(10 + 8 * i);
            if (c.digits[i] < 0) {
                EXPECT_TRUE(allOf(x, 41, 11, 12, 0)) << c.value << " cell " << i;
            } else {
                EXPECT_TRUE(shows(601 + c.digits[i], x, 41)) << c.value << " cell " << i;
            }
        }
    }
}

TEST_F(Scores, StripWindowFollowsTheMarksShown) {
    ScoreSheet& s = game.match.sheets[0];
    for (int32_t k = 0; k < 22; ++k) {
        s.marks[k] = k % 9 + 1; // digits 1..9, a different one in neighbouring slots
    }
    struct Case {
        int32_t marksShown, firstSlot;
    };
    for (const Case c : {Case{6, 0}, Case{7, 0}, Case{8, 2}, Case{12, 6}, Case{20, 14}}) {
        s.marksShown = c.marksShown;
        blackScreen();
        drawMiniScoreboard();
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t slot = c.firstSlot + i;
            EXPECT_EQ(static_cast<bool>(shows(601 + s.marks[slot], STRIP_MARK_X[i], 32)),
                      slot < c.marksShown)
                << c.marksShown << " slot " << slot;
        }
    }
}

TEST_F(Scores, StripStrikesAndOpenTotals) {
    ScoreSheet& s = game.match.sheets[0];
    s.marks[0] = 99; // strike in frame 1
    s.marks[1] = 10;
    s.marks[2] = 7;
    s.marks[3] = 11; // spare in frame 2
    s.marksShown = 4;
    s.totals[0] = 999; // the strike waits for its bonus
    s.totals[1] = 999;
    s.framesShown = 2;
    blackScreen();
    drawMiniScoreboard();
    EXPECT_TRUE(viewtest::showsPart(596, 6, 6, 34, 32, 11, 12)); // frame 1's left cell: bare box
    EXPECT_TRUE(shows(611, STRIP_MARK_X[1], 32));
    EXPECT_TRUE(shows(608, STRIP_MARK_X[2], 32));
    EXPECT_TRUE(shows(612, STRIP_MARK_X[3], 32));
    s.totals[0] = 20;
    blackScreen();
    drawMiniScoreboard();
    EXPECT_TRUE(shows(603, toScreenX(21 + 8), 50));
    EXPECT_TRUE(shows(601, toScreenX(21 + 16), 50));
    EXPECT_FALSE(shows(601, toScreenX(47 + 16), 50)); // frame 2's total is still open
}

TEST_F(Scores, ScoreCardShowsBothPlayersRowsWhateverTheMatch) {
    game.shell.scoreCardShown = true;
    game.match.sheets[0].frame = 4;
    composeFrame();
    EXPECT_TRUE(allOf(0, 0, 240, 26, 0)); // the title band turns black
    EXPECT_TRUE(shows(600, 178, 29));
    EXPECT_TRUE(shows(634, 4, 66));
    EXPECT_TRUE(shows(585, 50, 65));
    EXPECT_TRUE(shows(634, 4, 169));
    EXPECT_TRUE(shows(586, 50, 168));
    for (const int32_t y : {83, 122, 185, 224}) {
        EXPECT_TRUE(shows(596, 3, y));
        EXPECT_TRUE(shows(597, 119, y));
    }
    EXPECT_TRUE(shows(598, 195, 83));
    EXPECT_TRUE(shows(598, 195, 185));
    EXPECT_TRUE(shows(599, 157, 122));
    EXPECT_TRUE(shows(599, 157, 224));
    EXPECT_TRUE(shows(584, 3, 29)); // "Frame" 4
    EXPECT_TRUE(shows(588, 48, 29));
    // Player 1's initials (O, N, E); none for the lower player in a one-player match.
    EXPECT_TRUE(shows(650 + 14, 87, 65));
    EXPECT_TRUE(shows(650 + 13, 102, 65));
    EXPECT_TRUE(shows(650 + 4, 117, 65));
    EXPECT_TRUE(allOf(87, 167, 40, 11, 0));
}

TEST_F(Scores, CardSheetDrawsMarksAndTotalsInTheirBoxes) {
    ScoreSheet s{};
    // Twelve strikes: every first slot holds the marker, the others "x".
    for (int32_t f = 0; f < 9; ++f) {
        s.marks[2 * f] = 99;
        s.marks[2 * f + 1] = 10;
        s.totals[f] = 30 * (f + 1);
    }
    s.marks[18] = s.marks[19] = s.marks[21] = 10;
    s.marks[20] = 99;
    s.totals[9] = 300;
    s.marksShown = 22;
    s.framesShown = 10;
    blackScreen();
    drawCardSheet(s, 68);
    const int32_t markX[12] = {9, 28, 48, 66, 85, 103, 123, 141, 160, 178, 198, 216};
    for (int32_t k = 0; k < 12; ++k) {
        EXPECT_EQ(static_cast<bool>(shows(611, markX[k], 189)), k % 2 == 1) << k;
    }
    for (int32_t k = 12; k < 18; ++k) {
        EXPECT_EQ(static_cast<bool>(shows(611, markX[k - 12], 228)), k % 2 == 1) << k;
    }
    EXPECT_TRUE(shows(611, markX[6], 228));       // slot 18: the tenth frame's first ball shows "x"
    EXPECT_TRUE(shows(611, markX[7], 228));       // slot 19
    EXPECT_TRUE(shows(611, markX[8], 228));       // slot 21, the third ball
    EXPECT_TRUE(allOf(markX[9], 228, 11, 12, 0)); // slot 20 is never drawn
    // Totals 30 .. 180 in the upper row, 210 .. 300 in the lower.
    // 30 in frame 1 leaves its hundreds cell empty; 300 in frame 10 fills all three.
    EXPECT_TRUE(allOf(6, 207, 11, 12, 0));
    EXPECT_TRUE(shows(604, 18, 207));
    EXPECT_TRUE(shows(601, 30, 207));
    EXPECT_TRUE(shows(604, 120, 246));
    EXPECT_TRUE(shows(601, 132, 246));
    EXPECT_TRUE(shows(601, 144, 246));
}

TEST_F(Scores, ComputerGameFillsTheLowerRowsWithoutInitials) {
    MatchRecord& m = game.match;
    m.playerCount = 2;
    m.vsComputer = 1;
    m.initials[0][1] = -1; // a blank middle letter
    m.sheets[1].marks[0] = 7;
    m.sheets[1].marksShown = 1;
    game.shell.scoreCardShown = true;
    composeFrame();
    EXPECT_TRUE(shows(650 + 14, 87, 65));
    EXPECT_TRUE(allOf(102, 65, 11, 11, 0));
    EXPECT_TRUE(shows(650 + 4, 117, 65));
    EXPECT_TRUE(allOf(87, 167, 40, 11, 0));
    EXPECT_TRUE(shows(608, 9, 189));

    // Two human players: the lower initials are shown.
    m.vsComputer = 0;
    composeFrame();
    EXPECT_TRUE(shows(650 + 19, 87, 167));
    EXPECT_TRUE(shows(650 + 14, 117, 167));
}

} // namespace
