// The message dialogs and the About box. The platform binding draws and runs
// a dialog from its template; this side picks the template and keeps the
// shell's flags: ticks stop while one is up, and a dialog that lost the focus
// to another program asks for the same close as the close box.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int32_t DIALOG_ABOUT = 103;
constexpr int32_t DIALOG_QUICK_HELP = 143;
constexpr int32_t DIALOG_POST_HISCORE = 144;
constexpr int32_t DIALOG_GAME_IN_PROGRESS = 145;

// The template of dialog 103, 143, 144 or 145; null for any other number.
// The About box has no OK button of its own (its ok rectangle is empty): it
// covers the screen and is ended by the done button of the full-screen box.
const DialogTemplate* findDialogTemplate(int32_t id);

void showQuickHelp();
void showPostHiScore();
void showGameInProgress();
void showAbout();
