// Not built yet: empty until its work lands.
#include "shell/shell.h"

void startUp() {}
void shutDown() {}
void onTickTimer() {}
void gameTick() {}
void setTickPeriod() {}
int32_t tickPeriod() {
    return 50;
}
void onWindowCreated() {}
void onEnterKey() {}
void onFocusLost() {}
void onQuitCommand() {}
void onAboutCommand() {}
