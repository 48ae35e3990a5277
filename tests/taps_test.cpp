/*
 * Checks which part of the screen takes a tap and what the tap does there: help pages, high
 * scores, score card, score board, menu button and open panel. Each test builds a
 * RecordingPlatform, sets fields of the global game, taps a point and reads the result from game
 * and from the tones and dialogs in playRecorder(). Many points sit right at the edge of an area,
 * so their exact coordinates matter. A tap that one screen takes must not also reach the panel or
 * become a stroke.
 */
#include <gtest/gtest.h>

#include "data/game_data.h"
#include "play_binding.h"
#include "shell/dialogs.h"
#include "shell/menu_panel.h"

namespace {

// A match in progress waiting for a throw, the panel closed.
void matchAwaitingThrow() {
    game.match.matchOver = 0;
    game.match.awaitingThrow = 1;
    game.shell.menuOpen = false;
    // menuOpen changes at once while the panel still has to slide, so a panel at rest needs its
    // position set as well.
    game.shell.panelX = PANEL_CLOSED_X;
}

TEST(Taps, NothingHappensWithoutAPendingTapAndThePendingTapIsAlwaysCleared) {
    RecordingPlatform platform;
    game.shell.highScoreShown = true;
    // The same point closes the high scores once a tap is pending, so only the cleared tapPending
    // holds it back here.
    game.stroke.penX = 120;
    game.stroke.penY = 100;
    game.shell.tapPending = 0;
    dispatchTap();
    EXPECT_TRUE(game.shell.highScoreShown);

    tapAt(120, 100);
    EXPECT_FALSE(game.shell.highScoreShown);
    EXPECT_EQ(game.shell.tapPending, 0);

    tapAt(120, 100); // a tap nothing takes clears it as well
    EXPECT_EQ(game.shell.tapPending, 0);
}

TEST(Taps, HelpPagesTurnWithinTheirBoundsAndAreLeftOnlyThroughTheMiddleOfTheBar) {
    struct Case {
        int32_t page, x, y;
        int32_t pageAfter;
        bool helpAfter;
    };
    // On the bar, which starts at y 146, x up to 60 turns back, 61 to 100 leaves help and 101 on
    // turns forward. Page 1 does not go back and page 8 does not go on.
    const Case cases[] = {
        {3, 60, 146, 2, true},  {1, 0, 190, 1, true},   {3, 101, 146, 4, true},
        {8, 159, 150, 8, true}, {3, 61, 146, 3, false}, {3, 100, 195, 3, false},
        {3, 80, 145, 3, true}, // just above the bar
    };
    for (const Case& c : cases) {
        RecordingPlatform platform;
        game.shell.helpMode = true;
        game.shell.helpPage = c.page;
        tapAt(c.x, c.y);
        EXPECT_EQ(game.shell.helpPage, c.pageAfter) << c.x << "," << c.y;
        EXPECT_EQ(game.shell.helpMode, c.helpAfter) << c.x << "," << c.y;
    }
}

TEST(Taps, HelpTakesEveryTapFromThePanelTheMenuButtonAndTheStroke) {
    RecordingPlatform platform;
    game.match.matchOver = 0;
    game.shell.helpMode = true;
    tapAt(PANEL_OPEN_X + 20, 95); // New Game on the open panel
    EXPECT_EQ(game.shell.menuPage, PAGE_MAIN);
    tapAt(140, 50); // the menu button
    EXPECT_TRUE(game.shell.menuOpen);

    // Now the panel is closed and a throw is awaited, so only help keeps a tap on the lane from
    // being judged as a stroke.
    matchAwaitingThrow();
    game.shell.helpMode = true;
    tapAt(80, 120);
    EXPECT_EQ(game.shell.rejectedStrokes, 0);
    EXPECT_FALSE(game.flags.ballRolling);
}

TEST(Taps, HighScoreScreenPostsTurnsPagesOrCloses) {
    RecordingPlatform platform;
    game.shell.highScoreShown = true;
    // Pages count from 0, so 7 is the eighth and last.
    game.shell.highScorePage = 7;
    tapAt(90, 11);
    ASSERT_EQ(playRecorder().dialogs.size(), 1u);
    EXPECT_EQ(playRecorder().dialogs[0].id, DIALOG_POST_HISCORE);
    EXPECT_TRUE(game.shell.highScoreShown);

    tapAt(80, 12);
    EXPECT_EQ(game.shell.highScorePage, 0); // after the eighth page, the first
    tapAt(0, 20);
    EXPECT_EQ(game.shell.highScorePage, 1);

    // Cleared first so that the closing tap is seen to set it.
    game.shell.redrawAll = false;
    tapAt(81, 15);
    EXPECT_FALSE(game.shell.highScoreShown);
    EXPECT_TRUE(game.shell.redrawAll);
    EXPECT_EQ(playRecorder().dialogs.size(), 1u);
}

TEST(Taps, ScoreCardSwallowsTapsBelowItsSquareAndClosesOnIt) {
    RecordingPlatform platform;
    matchAwaitingThrow();
    game.shell.scoreCardShown = true;
    game.shell.redrawAll = false;
    // The card's square covers 0 to 159 both ways, so y 160 and x 160 are each just outside it.
    tapAt(80, 160);
    tapAt(160, 10);
    EXPECT_TRUE(game.shell.scoreCardShown);
    EXPECT_EQ(playRecorder().tones, (std::vector<int32_t>{800, 800})); // swallowed, with a click
    EXPECT_EQ(game.shell.rejectedStrokes, 0);                          // not a stroke either
    tapAt(159, 159);
    EXPECT_FALSE(game.shell.scoreCardShown);
    EXPECT_TRUE(game.shell.redrawAll);
}

TEST(Taps, ScoreBoardOpensTheCardExceptDuringThePlayersOwnRoll) {
    RecordingPlatform platform;
    matchAwaitingThrow();
    // ballRolling together with strokeAccepted marks the player's own roll; the computer's roll
    // further down has ballRolling alone.
    game.flags.ballRolling = true;
    game.stroke.strokeAccepted = true;
    tapAt(19, 0);
    tapAt(15, 0); // the drawer
    EXPECT_FALSE(game.shell.scoreCardShown);
    EXPECT_EQ(game.laneView.drawerState, 2);
    EXPECT_TRUE(playRecorder().tones.empty()); // no click either

    game.stroke.strokeAccepted = false; // the computer's roll
    tapAt(123, 26);
    EXPECT_TRUE(game.shell.scoreCardShown);
    EXPECT_EQ(playRecorder().tones, std::vector<int32_t>{800});
}

TEST(Taps, MenuButtonDoesNothingDuringThePlayersOwnRoll) {
    RecordingPlatform platform;
    matchAwaitingThrow();
    game.flags.ballRolling = true;
    game.stroke.strokeAccepted = true;
    tapAt(130, 47);
    EXPECT_FALSE(game.shell.menuOpen);
    EXPECT_TRUE(playRecorder().tones.empty());

    game.flags.ballRolling = false;
    game.stroke.strokeAccepted = false;
    tapAt(160, 59);
    EXPECT_TRUE(game.shell.menuOpen);
    // A negative step slides the panel open, a positive one slides it closed.
    EXPECT_EQ(game.shell.panelStep, -PANEL_SLIDE);

    game.stroke.strokeAccepted = true; // the button ignores the tap, the panel stays
    // ballRolling is false here, so strokeAccepted alone is enough to hold the button back.
    tapAt(145, 50);
    EXPECT_TRUE(game.shell.menuOpen);

    game.stroke.strokeAccepted = false;
    tapAt(145, 50); // and closes it again
    EXPECT_FALSE(game.shell.menuOpen);
    EXPECT_EQ(game.shell.panelStep, PANEL_SLIDE);
}

TEST(Taps, MenuButtonCannotLeaveThePanelWithoutAMatchOrOnTheInitialsPage) {
    for (const int32_t page : {PAGE_MAIN, PAGE_INITIALS}) {
        RecordingPlatform platform;
        // One reason at a time: the main page is tried with the match over, the initials page with
        // a match still on.
        game.match.matchOver = page == PAGE_MAIN ? 1 : 0;
        game.shell.menuPage = page;
        tapAt(140, 55);
        EXPECT_TRUE(game.shell.menuOpen) << page;
        EXPECT_EQ(game.shell.menuPage, page);
        EXPECT_EQ(game.shell.panelStep, 0);
        // The refusal, then the click of the consumed tap.
        EXPECT_EQ(playRecorder().tones, (std::vector<int32_t>{800, 800}));
    }
}

TEST(Taps, AnOpenPanelKeepsStrayTapsFromBecomingStrokes) {
    RecordingPlatform platform;
    matchAwaitingThrow();
    // The match still awaits a throw, so it is the open panel that keeps this tap from the stroke
    // handling.
    game.shell.menuOpen = true;
    game.shell.panelX = PANEL_OPEN_X;
    tapAt(60, 150); // on the lane, beside the panel
    EXPECT_TRUE(playRecorder().tones.empty());
    EXPECT_EQ(game.shell.menuPage, PAGE_MAIN);
    EXPECT_EQ(game.shell.rejectedStrokes, 0);
    EXPECT_FALSE(game.flags.ballRolling);
}

} // namespace
