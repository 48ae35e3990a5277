/*
 * Checks the texts and sizes of the dialog templates, then runs the show functions and celebrate
 * against a RecordingPlatform. The recorder answers each dialog with the end a test picks in
 * dialogEnd, and keeps copies of the shell state from the moment a dialog or timer starts. Tests
 * compare those copies with game.shell after the call, which is how they tell what was set before,
 * during and after it. A RecordingPlatform has to be alive before anything is shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_data.h"
#include "play_binding.h"
#include "resources/strings.h"
#include "shell/celebrations.h"
#include "shell/dialogs.h"

namespace {

TEST(Dialogs, TemplatesCarryTheirCaptionsSizesAndTexts) {
    struct Case {
        int32_t id;
        const char* caption;
        int32_t width, height, okX, okY, textWidth, textHeight;
    };
    // The text starts at 7 and is 14 narrower than the box, leaving 7 on both sides. It also ends
    // above the OK button: for Quick Help at 7 + 49 = 56, with the button at 61.
    const Case cases[] = {
        {DIALOG_QUICK_HELP, "Quick Help", 105, 86, 28, 61, 91, 49},
        {DIALOG_POST_HISCORE, "Post your HiScore", 101, 115, 24, 90, 87, 76},
        {DIALOG_GAME_IN_PROGRESS, "Game in Progress", 90, 74, 21, 49, 76, 34},
    };
    for (const Case& c : cases) {
        const DialogTemplate* d = findDialogTemplate(c.id);
        // A fatal check, since the lines below read through the pointer.
        ASSERT_NE(d, nullptr) << c.id;
        EXPECT_STREQ(d->caption, c.caption);
        EXPECT_EQ(d->width, c.width);
        EXPECT_EQ(d->height, c.height);
        EXPECT_EQ(d->okX, c.okX);
        EXPECT_EQ(d->okY, c.okY);
        EXPECT_EQ(d->okWidth, 50);
        EXPECT_EQ(d->okHeight, 14);
        EXPECT_EQ(d->textX, 7);
        EXPECT_EQ(d->textY, 7);
        EXPECT_EQ(d->textWidth, c.textWidth);
        EXPECT_EQ(d->textHeight, c.textHeight);
        EXPECT_FALSE(d->fullScreen);
    }
    EXPECT_STREQ(findDialogTemplate(DIALOG_QUICK_HELP)->text,
                 "Trying to throw the ball?  Your pen strokes are too short or too fast.  Be "
                 "sure to read the help pages for more info.");
    EXPECT_EQ(std::string(findDialogTemplate(DIALOG_POST_HISCORE)->text),
              std::string("Email your High Score Code, Player one and two's initials, skill "
                          "level, and final scores to ") +
                  HISCORE_ADDRESS +
                  " - The best scores from around the world are displayed on the Zandrel "
                  "website!");

    const DialogTemplate* about = findDialogTemplate(DIALOG_ABOUT);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(about->caption, "About Zandrel");
    EXPECT_STREQ(about->text, "Zandrel Version 1.0");
    EXPECT_TRUE(about->fullScreen);

    // Ids without a template give null, so callers have to test for it.
    EXPECT_EQ(findDialogTemplate(102), nullptr);
    EXPECT_EQ(findDialogTemplate(0), nullptr);
}

using Show = void (*)();

TEST(Dialogs, OkReturnsToTheGameWithNothingElseChanged) {
    const std::pair<Show, int32_t> shows[] = {{showQuickHelp, DIALOG_QUICK_HELP},
                                              {showPostHiScore, DIALOG_POST_HISCORE},
                                              {showGameInProgress, DIALOG_GAME_IN_PROGRESS}};
    for (const auto& [show, id] : shows) {
        // A new recorder for each function; the check for exactly one dialog counts on starting
        // from an empty list.
        RecordingPlatform platform;
        // A page set by hand before the call, so that a show function that changed the menu page
        // would be noticed.
        game.shell.menuPage = 2;
        const ShellState before = game.shell;
        show();
        ASSERT_EQ(playRecorder().dialogs.size(), 1u);
        EXPECT_EQ(playRecorder().dialogs[0].id, id);
        // This is the flag as it stood while the dialog was up. The same flag in game.shell must
        // be false again once the show function has returned.
        EXPECT_TRUE(playRecorder().dialogs[0].dialogShowing); // ticks stop meanwhile
        EXPECT_TRUE(game.shell.dialogOkPressed);
        EXPECT_FALSE(game.shell.dialogShowing);
        EXPECT_FALSE(game.shell.closeDownInBox);
        EXPECT_FALSE(game.shell.closeUpInBox);
        EXPECT_EQ(game.shell.menuPage, before.menuPage);
    }
}

TEST(Dialogs, LosingTheFocusAsksForTheCloseAndAFailedDialogDoesNot) {
    const Show shows[] = {showQuickHelp, showPostHiScore, showGameInProgress, showAbout};
    for (const Show show : shows) {
        RecordingPlatform platform;
        // Set before the call, because the show function returns only after the dialog has ended.
        playRecorder().dialogEnd = DialogEnd::Deactivated;
        show();
        // Losing the focus sets both close flags, as if the close box had been pressed and
        // released inside it, and counts as no OK for either kind of box.
        EXPECT_TRUE(game.shell.closeDownInBox);
        EXPECT_TRUE(game.shell.closeUpInBox);
        EXPECT_FALSE(game.shell.dialogShowing);
        EXPECT_FALSE(game.shell.dialogOkPressed);
        EXPECT_FALSE(game.shell.aboutOkPressed);

        playRecorder().dialogEnd = DialogEnd::Failed;
        // The second half runs on the same platform and shell, so the flags left by the first half
        // are cleared; otherwise they would still be true after a failed dialog that set nothing.
        game.shell.closeDownInBox = false;
        game.shell.closeUpInBox = false;
        show();
        EXPECT_FALSE(game.shell.closeDownInBox);
        EXPECT_FALSE(game.shell.closeUpInBox);
        EXPECT_FALSE(game.shell.dialogShowing);
    }
}

TEST(Dialogs, AboutBoxKeepsItsOwnOkFlag) {
    RecordingPlatform platform;
    game.shell.dialogOkPressed = true;
    showAbout();
    ASSERT_EQ(playRecorder().dialogs.size(), 1u);
    EXPECT_EQ(playRecorder().dialogs[0].id, DIALOG_ABOUT);
    EXPECT_TRUE(playRecorder().dialogs[0].dialogShowing);
    // This box reports its OK in aboutOkPressed, while the three smaller ones use dialogOkPressed.
    // Code that waits for an answer has to read the flag of the box it showed.
    EXPECT_TRUE(game.shell.aboutOkPressed);
    EXPECT_FALSE(game.shell.dialogShowing);
    EXPECT_FALSE(game.shell.closeDownInBox);
}

TEST(Celebrations, BannerKindClearedThenThePauseThenTheTune) {
    struct Case {
        int32_t kind, pause;
        std::vector<int32_t> tune;
    };
    // The kind picks both the pause and the tones: kind 3, for example, pauses for 2000 and plays
    // five tones, kind 2 for 1500 and plays two.
    const Case cases[] = {{1, 1500, {1200, 1500, 1700}},
                          {2, 1500, {900, 1100}},
                          {3, 2000, {700, 900, 1200, 1500, 1800}}};
    for (const Case& c : cases) {
        RecordingPlatform platform;
        game.shell.celebrationKind = c.kind;
        // Cleared first, so that a true value at the timer can only come from celebrate.
        game.shell.redrawAll = false;
        celebrate();
        ASSERT_EQ(playRecorder().timerPeriods.size(), 1u) << c.kind;
        EXPECT_EQ(playRecorder().timerPeriods[0], c.pause);
        // A copy of the shell from the start of the timer. By then the kind is already 0 and a
        // full redraw is asked for, so a redraw during the pause no longer finds a banner to show.
        const ShellState& atTimer = playRecorder().shellAtTimer[0];
        EXPECT_EQ(atTimer.celebrationKind, 0);
        EXPECT_TRUE(atTimer.redrawAll);
        EXPECT_FALSE(atTimer.celebrationPause); // set once the timer runs the pause
        // celebrate leaves the pause flag set when it returns; clearing it is up to other code.
        EXPECT_TRUE(game.shell.celebrationPause);
        EXPECT_EQ(game.shell.celebrationKind, 0);
        EXPECT_EQ(playRecorder().tonesAtTimer[0], 0u); // the tune comes after the pause is set
        EXPECT_EQ(playRecorder().tones, c.tune);
    }
}

TEST(Celebrations, AnUnknownKindIsDroppedWithoutAPause) {
    RecordingPlatform platform;
    // The first value past the three known kinds. It is still reset to 0, so it can't stay
    // pending, but no timer is started and the pause flag stays false.
    game.shell.celebrationKind = 4;
    celebrate();
    EXPECT_EQ(game.shell.celebrationKind, 0);
    EXPECT_FALSE(game.shell.celebrationPause);
    EXPECT_TRUE(playRecorder().timerPeriods.empty());
}

} // namespace
