// Not built yet: empty until its work lands.
#include "sim/stroke.h"
#include "sim/game_data.h"

void penDown(int32_t, int32_t) {}
void penMove(int32_t, int32_t) {}
void penUp(int32_t, int32_t) {}
bool strokeThrowable() {
    return false;
}
void launchThrow() {}
void throwOrReject() {}
