// The four dialogs: Quick Help, Post your HiScore, Game in Progress and About.
#include "shell/dialogs.h"

#include <array>
#include <cstddef>

#include "data/game_data.h"
#include "resources/strings.h"
#include "sim/upcalls.h"

namespace {

// Counts at compile time, without the terminator, so that the result can size an array.
constexpr std::size_t length(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

constexpr const char* HISCORE_BEFORE = "Email your High Score Code, Player one and two's initials, "
                                       "skill level, and final scores to ";
constexpr const char* HISCORE_AFTER =
    " - The best scores from around the world are displayed on the Zandrel website!";
// Derived from the three parts, so a changed address resizes the text by itself. The terminator is
// not counted, hence the + 1 wherever the array type is named.
constexpr std::size_t HISCORE_LENGTH =
    length(HISCORE_BEFORE) + length(HISCORE_ADDRESS) + length(HISCORE_AFTER);

// The request to post a score, with the address kept with the other strings.
constexpr std::array<char, HISCORE_LENGTH + 1> hiscoreText() {
    // The empty braces zero the array; before C++20 a constexpr function may not leave a local
    // uninitialised.
    std::array<char, HISCORE_LENGTH + 1> text{};
    std::size_t n = 0;
    // n runs on across the parts while their terminators are skipped, so it ends at
    // HISCORE_LENGTH, the one slot left for the final terminator.
    for (const char* part : {HISCORE_BEFORE, HISCORE_ADDRESS, HISCORE_AFTER}) {
        for (std::size_t i = 0; part[i] != '\0'; ++i) {
            text[n++] = part[i];
        }
    }
    text[n] = '\0';
    return text;
}
// Lives as long as the program, which the table below relies on: it keeps only a pointer to these
// characters.
constexpr std::array<char, HISCORE_LENGTH + 1> HISCORE_TEXT = hiscoreText();

// Searched by id, so a new dialog needs a row here as well as its number in the header.
const DialogTemplate DIALOGS[] = {
    {DIALOG_QUICK_HELP, "Quick Help", 105, 86, 28, 61, 50, 14, 7, 7, 91, 49,
     "Trying to throw the ball?  Your pen strokes are too short or too fast.  Be sure to read "
     "the help pages for more info.",
     false},
    {DIALOG_POST_HISCORE, "Post your HiScore", 101, 115, 24, 90, 50, 14, 7, 7, 87, 76,
     HISCORE_TEXT.data(), false},
    {DIALOG_GAME_IN_PROGRESS, "Game in Progress", 90, 74, 21, 49, 50, 14, 7, 7, 76, 34,
     "The new difficulty level will take effect when you start a new game.", false},
    {DIALOG_ABOUT, "About Zandrel", 140, 57, 0, 0, 0, 0, 40, 10, 70, 8, "Zandrel Version 1.0",
     true},
};

// A dialog that lost the focus to another program ends the game at the next
// timer expiry, saving as on every exit.
void askToClose() {
    // Only flags are set, so the dialog's caller still returns normally before the game closes.
    game.shell.closeDownInBox = true;
    game.shell.closeUpInBox = true;
}

// The shared path of the three message dialogs. dialogShowing is raised before the platform call
// and dropped on every way out, even for an unknown id, because ticks stay stopped while it is
// set.
void showMessageDialog(int32_t id) {
    ShellState& s = game.shell;
    s.dialogShowing = true;
    s.dialogOkPressed = false;
    if (const DialogTemplate* dialog = findDialogTemplate(id)) {
        switch (platformRunDialog(*dialog)) {
        case DialogEnd::Ok:
            s.dialogOkPressed = true;
            break;
        case DialogEnd::Deactivated:
            // The flag was cleared before the run, so it can be true here only if it was set while
            // the dialog was up; that OK then outranks the lost focus.
            if (!s.dialogOkPressed) {
                askToClose();
            }
            break;
        case DialogEnd::Failed:
            break; // the game simply goes on
        }
    }
    s.dialogShowing = false;
}

} // namespace

// The pointer leads into the static table, so it stays valid and must not be freed.
const DialogTemplate* findDialogTemplate(int32_t id) {
    for (const DialogTemplate& dialog : DIALOGS) {
        if (dialog.id == id) {
            return &dialog;
        }
    }
    return nullptr;
}

void showQuickHelp() {
    showMessageDialog(DIALOG_QUICK_HELP);
}
void showPostHiScore() {
    showMessageDialog(DIALOG_POST_HISCORE);
}
void showGameInProgress() {
    showMessageDialog(DIALOG_GAME_IN_PROGRESS);
}

// Runs the same sequence as showMessageDialog but records OK in aboutOkPressed, leaving
// dialogOkPressed as the last message dialog set it.
void showAbout() {
    ShellState& s = game.shell;
    s.aboutOkPressed = false;
    s.dialogShowing = true;
    if (const DialogTemplate* dialog = findDialogTemplate(DIALOG_ABOUT)) {
        switch (platformRunDialog(*dialog)) {
        case DialogEnd::Ok:
            s.aboutOkPressed = true;
            break;
        case DialogEnd::Deactivated:
            if (!s.aboutOkPressed) {
                askToClose();
            }
            break;
        // Neither OK nor a close is recorded, so a box that could not be shown leaves the game
        // running.
        case DialogEnd::Failed:
            break;
        }
    }
    s.dialogShowing = false;
}
