// Not built yet: empty until its work lands.
#include "shell/initials.h"

int32_t initialsKeyAt(int32_t, int32_t, int32_t) {
    return -1;
}
void applyInitialsKey(int32_t) {}
void drawInitialsPage() {}
