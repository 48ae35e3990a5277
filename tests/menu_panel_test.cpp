/*
 * Drives the sliding menu panel by drawing frames and tapping, and checks where it stands, which
 * page it shows and what a tap changes. Tap positions are given from the panel's left edge, so the
 * regions can be tested wherever the panel is. State is read from the global game, while tones and
 * dialogs come from playRecorder. Every case makes its own RecordingPlatform, and the expected
 * counts rely on the recorder starting empty with it.
 */
#include <gtest/gtest.h>

#include "data/game_data.h"
#include "play_binding.h"
#include "shell/dialogs.h"
#include "shell/menu_panel.h"

namespace {

// Each drawMenuPanel call moves the panel by one step. The last step is cut short, from 90 to 85
// instead of 80, and the step value stays set on that frame. The next call finds the panel in
// place, clears the step and sounds the tone once.
TEST(MenuPanel, SlidesInTenUnitsAFrameAndStopsOnTheFrameAfterArriving) {
    RecordingPlatform platform;
    game.shell.menuOpen = false;
    game.shell.panelX = PANEL_CLOSED_X;
    openMenuPanelIfIdle();
    const int32_t expected[] = {150, 140, 130, 120, 110, 100, 90, 85};
    for (const int32_t x : expected) {
        drawMenuPanel();
        EXPECT_EQ(game.shell.panelX, x);
        EXPECT_EQ(game.shell.panelStep, -PANEL_SLIDE); // still moving: no stop yet
    }
    EXPECT_TRUE(playRecorder().tones.empty());
    drawMenuPanel();
    EXPECT_EQ(game.shell.panelX, PANEL_OPEN_X);
    EXPECT_EQ(game.shell.panelStep, 0);
    EXPECT_EQ(playRecorder().tones, std::vector<int32_t>{PANEL_STOP_TONE});
    drawMenuPanel(); // at rest: no more stop tones
    EXPECT_EQ(playRecorder().tones.size(), 1u);
}

// The way out is 75 units, so it takes seven full steps and a short eighth one. The ninth frame
// brings the stop and its tone.
TEST(MenuPanel, SlidesOutToTheRightEdgeAndRests) {
    RecordingPlatform platform;
    // backToGame is refused when there is no match, so one has to be in progress.
    game.match.matchOver = 0;
    backToGame();
    for (int i = 0; i < 8; ++i) {
        drawMenuPanel();
    }
    EXPECT_EQ(game.shell.panelX, PANEL_CLOSED_X);
    EXPECT_EQ(game.shell.panelStep, PANEL_SLIDE);
    drawMenuPanel();
    EXPECT_EQ(game.shell.panelStep, 0);
    EXPECT_EQ(game.shell.panelX, PANEL_CLOSED_X);
    EXPECT_EQ(playRecorder().tones, std::vector<int32_t>{PANEL_STOP_TONE});
}

TEST(MenuPanel, PanelDoesNotOpenWhileTheBallRollsOrPinsFly) {
    // One flag is set at a time, which shows that either of them alone is enough to keep the panel
    // shut.
    for (const bool rolling : {true, false}) {
        RecordingPlatform platform;
        game.shell.menuOpen = false;
        game.flags.ballRolling = rolling;
        game.flags.pinsFlying = !rolling;
        toggleMenuPanel();
        EXPECT_FALSE(game.shell.menuOpen);
        EXPECT_EQ(game.shell.panelStep, 0);
    }
}

TEST(MenuPanel, BackToGameRefusedWithoutAMatchOrOnTheInitialsPage) {
    struct Case {
        uint8_t matchOver;
        int32_t page;
        bool leaves;
    };
    const Case cases[] = {
        {1, PAGE_MAIN, false}, {0, PAGE_INITIALS, false}, {0, PAGE_OPTIONS, true}};
    // When refused, the panel stays open on its page and doesn't start to move. When accepted, it
    // slides out and goes back to the main page, ready for the next opening.
    for (const Case& c : cases) {
        RecordingPlatform platform;
        game.match.matchOver = c.matchOver;
        game.shell.menuPage = c.page;
        backToGame();
        EXPECT_EQ(game.shell.menuOpen, !c.leaves) << c.page;
        EXPECT_EQ(game.shell.menuPage, c.leaves ? PAGE_MAIN : c.page);
        EXPECT_EQ(game.shell.panelStep, c.leaves ? PANEL_SLIDE : 0);
    }
}

// The page flow, with the panel caught part-way: its regions move with it.
TEST(MenuPanel, PageFlowFollowsTheRegionsWhereverThePanelIs) {
    struct Case {
        int32_t page, dx, y; // dx from the panel's left edge
        int32_t pageAfter;
    };
    // Some taps lie right at a region's edge: on the main page 15 from the left opens the new-game
    // page, while 14 does nothing.
    const Case cases[] = {
        {PAGE_MAIN, 15, 90, PAGE_NEW_GAME},     {PAGE_MAIN, 70, 139, PAGE_OPTIONS},
        {PAGE_MAIN, 14, 99, PAGE_MAIN},         {PAGE_OPTIONS, 70, 154, PAGE_MAIN},
        {PAGE_NEW_GAME, 9, 147, PAGE_MAIN},     {PAGE_NEW_GAME, 65, 114, PAGE_OPPONENT},
        {PAGE_NEW_GAME, 65, 97, PAGE_NEW_GAME}, {PAGE_OPPONENT, 36, 154, PAGE_NEW_GAME},
        {PAGE_INITIALS, 36, 147, PAGE_MAIN},
    };
    // 115 is a place the panel passes through while sliding. A region fixed to the screen would
    // pass at the open position and fail here.
    for (const int32_t panelX : {PANEL_OPEN_X, 115}) {
        for (const Case& c : cases) {
            RecordingPlatform platform;
            game.shell.panelX = panelX;
            game.shell.menuPage = c.page;
            tapAt(panelX + c.dx, c.y);
            EXPECT_EQ(game.shell.menuPage, c.pageAfter)
                << "page " << c.page << " at " << c.dx << "," << c.y << " panel " << panelX;
        }
    }
}

TEST(MenuPanel, ChoosingAGameStartsInitialsForPlayerOneAtTheFirstSlot) {
    struct Case {
        int32_t page, dx, y, type;
    };
    // The game against the computer, type 2, is chosen on the opponent page; the other two start
    // from the new-game page.
    const Case cases[] = {
        {PAGE_NEW_GAME, 10, 89, 1}, {PAGE_NEW_GAME, 65, 129, 3}, {PAGE_OPPONENT, 58, 146, 2}};
    for (const Case& c : cases) {
        RecordingPlatform platform;
        game.shell.menuPage = c.page;
        // Left as if the second player had been at the last letter, to show that both values go
        // back to zero.
        game.shell.initialsPlayer = 1;
        game.shell.initialsCursor = 2;
        tapAt(PANEL_OPEN_X + c.dx, c.y);
        EXPECT_EQ(game.shell.menuPage, PAGE_INITIALS);
        // The tap just stores the type and moves on to the initials page.
        EXPECT_EQ(game.shell.chosenGameType, c.type);
        EXPECT_EQ(game.shell.initialsPlayer, 0);
        EXPECT_EQ(game.shell.initialsCursor, 0);
    }
}

TEST(MenuPanel, MainPageOpensHighScoresAtTheMatchesDifficultyAndHelpAtPageOne) {
    RecordingPlatform platform;
    game.highScoreIndex = 5;
    // Set away from 1, so the last check shows that opening the help turns back to its first page.
    game.shell.helpPage = 4;
    tapAt(PANEL_OPEN_X + 79, 125);
    EXPECT_TRUE(game.shell.highScoreShown);
    EXPECT_EQ(game.shell.highScorePage, 5);
    game.shell.highScoreShown = false;
    tapAt(PANEL_OPEN_X + 30, 160);
    EXPECT_TRUE(game.shell.helpMode);
    EXPECT_EQ(game.shell.helpPage, 1);
}

TEST(MenuPanel, SliderTakesTheSegmentUnderTheTapAndNothingInItsLastColumn) {
    struct Case {
        int32_t dx, value;
    };
    // Segments are 7 wide and start at 10, so the value is (dx - 10) / 7 + 1: 16 gives 1, 17 gives
    // 2, and 65 gives 8. A tap at 66 would make 9 and is ignored, as is 9, which lies before the
    // track; both leave the 3 set beforehand.
    const Case cases[] = {{10, 1}, {16, 1}, {17, 2}, {59, 8}, {65, 8}, {66, 3}, {9, 3}};
    for (const Case& c : cases) {
        RecordingPlatform platform;
        game.shell.menuPage = PAGE_OPPONENT;
        game.settings.opponentDifficulty = 3;
        tapAt(PANEL_OPEN_X + c.dx, 125);
        EXPECT_EQ(game.settings.opponentDifficulty, c.value) << c.dx;
    }
    for (const Case& c : cases) {
        RecordingPlatform platform;
        game.shell.menuPage = PAGE_OPTIONS;
        game.settings.volume = 3;
        game.settings.laneOil = 3;
        tapAt(PANEL_OPEN_X + c.dx, 91);
        tapAt(PANEL_OPEN_X + c.dx, 132);
        EXPECT_EQ(game.settings.volume, c.value) << c.dx;
        // No segment hit in the table gives 3, so a value of 3 marks a miss. A hit is tapped once
        // on each of the two sliders, hence two tones.
        EXPECT_EQ(game.settings.laneOil, c.value) << c.dx;
        // A segment hit clicks; the last column and the gap before the track do not.
        EXPECT_EQ(playRecorder().tones.size(), c.value == 3 ? 0u : 2u) << c.dx;
    }
}

TEST(MenuPanel, ThrowDifficultyDuringAMatchWaitsForTheNextGame) {
    RecordingPlatform platform;
    game.match.matchOver = 0;
    game.shell.menuPage = PAGE_OPTIONS;
    game.settings.throwDifficulty = 2;
    game.highScoreIndex = 1;
    // (45 - 10) / 7 is 5, counted from zero, so the setting becomes 6. The index stays at 1, which
    // belongs to the old difficulty of 2, until a new game starts.
    tapAt(PANEL_OPEN_X + 45, 140); // segment 5
    EXPECT_EQ(game.settings.throwDifficulty, 6);
    EXPECT_EQ(game.highScoreIndex, 1);
    ASSERT_EQ(playRecorder().dialogs.size(), 1u);
    EXPECT_EQ(playRecorder().dialogs[0].id, DIALOG_GAME_IN_PROGRESS);

    tapAt(PANEL_OPEN_X + 66, 136); // the last column changes nothing but still tells
    EXPECT_EQ(game.settings.throwDifficulty, 6);
    EXPECT_EQ(playRecorder().dialogs.size(), 2u);
    EXPECT_EQ(game.shell.menuPage, PAGE_OPTIONS);
}

// Without a match nothing has to wait: the first segment sets difficulty 1, the index follows to 0
// at once, and no dialog appears.
TEST(MenuPanel, ThrowDifficultyWithNoMatchTakesEffectAtOnce) {
    RecordingPlatform platform;
    game.match.matchOver = 1;
    game.shell.menuPage = PAGE_OPTIONS;
    game.settings.throwDifficulty = 2;
    game.highScoreIndex = 1;
    tapAt(PANEL_OPEN_X + 10, 136);
    EXPECT_EQ(game.settings.throwDifficulty, 1);
    EXPECT_EQ(game.highScoreIndex, 0);
    EXPECT_TRUE(playRecorder().dialogs.empty());
}

TEST(MenuPanel, OkWinsWhereItOverlapsTheThrowDifficultyRow) {
    RecordingPlatform platform;
    game.match.matchOver = 0;
    game.shell.menuPage = PAGE_OPTIONS;
    game.settings.throwDifficulty = 2;
    // Had the slider taken this tap, (60 - 10) / 7 + 1 would have set 8 and the running match
    // would have raised the dialog. Neither happens.
    tapAt(PANEL_OPEN_X + 60, 147);
    EXPECT_EQ(game.shell.menuPage, PAGE_MAIN);
    EXPECT_EQ(game.settings.throwDifficulty, 2);
    EXPECT_TRUE(playRecorder().dialogs.empty());
}

TEST(MenuPanel, DrawsItsFrameAndTheMainPageAtThePanelsEdge) {
    for (const int32_t matchOver : {0, 1}) {
        RecordingPlatform platform;
        StandInPictures pictures;
        game.match.matchOver = static_cast<uint8_t>(matchOver);
        drawMenuPanel();
        const int32_t x = PANEL_OPEN_X;
        // Each row is a picture number followed by the position where it must have been drawn.
        const int32_t expected[][3] = {
            {539, x, 60},
            {541, x, 71},
            {540, x, 148},
            {542, x + 15, 60},
            {543, x + 15, 90},
            {546, x + 14, 117},
            {547, x + 32, 130},
            {548, x + 47, 144},
            {matchOver ? 545 : 544, x + 5, 104}, // Back to Game in orange with no match
        };
        for (const auto& e : expected) {
            EXPECT_EQ(StandInPictures::at(e[1], e[2]), e[0]) << e[0];
        }
    }
}

TEST(MenuPanel, SlidersShowOneSegmentPerStepAndNeverMoreThanEight) {
    RecordingPlatform platform;
    StandInPictures pictures;
    game.shell.menuPage = PAGE_OPTIONS;
    game.shell.panelX = 100;
    // A value of 3 fills the segments at 10, 17 and 24 with pictures 616 to 618 and leaves 31
    // empty. The eighth, at 59, is 623.
    game.settings.volume = 3;
    game.settings.animationSpeed = 8;
    // Zero and 12 lie outside the 1 to 8 a tap can set. Zero draws the bare track, and 12 stops
    // after the eighth segment, with nothing at 66.
    game.settings.laneOil = 0;
    game.settings.throwDifficulty = 12;
    drawMenuPanel();
    const int32_t x = 100;
    EXPECT_EQ(StandInPictures::at(x + 10, 95), 616); // the first segment covers the track's end
    EXPECT_EQ(StandInPictures::at(x + 24, 95), 618);
    EXPECT_EQ(StandInPictures::at(x + 31, 95), 0);
    EXPECT_EQ(StandInPictures::at(x + 59, 109), 623);
    EXPECT_EQ(StandInPictures::at(x + 10, 124), 553); // only the track
    EXPECT_EQ(StandInPictures::at(x + 59, 140), 623);
    EXPECT_EQ(StandInPictures::at(x + 66, 140), 0);
    EXPECT_EQ(StandInPictures::at(x + 4, 131), 684);
    EXPECT_EQ(StandInPictures::at(x + 58, 146), 552);
}

} // namespace
