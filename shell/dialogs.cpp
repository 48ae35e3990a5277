// Not built yet: empty until its work lands.
#include "shell/dialogs.h"

const DialogTemplate* findDialogTemplate(int32_t) {
    return nullptr;
}
void showQuickHelp() {}
void showPostHiScore() {}
void showGameInProgress() {}
void showAbout() {}
