// The message dialogs and the About box.
#pragma once

#include <cstdint>

#include "platform/platform.h"

const DialogTemplate* findDialogTemplate(int32_t id);
void showQuickHelp();
void showPostHiScore();
void showGameInProgress();
void showAbout();
