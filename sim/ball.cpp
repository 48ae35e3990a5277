// Not built yet: empty until its work lands.
#include "sim/ball.h"
#include "sim/game_data.h"

const int32_t TY[634] = {};
const int32_t TW[128] = {};
void resetBall() {}
void projectBall() {}
void rollStep() {}
void clampToLane() {}
