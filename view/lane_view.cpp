// Not built yet: empty until its work lands.
#include "view/lane_view.h"

const int32_t BALL_HALF_WIDTH[19] = {};
const int32_t BALL_HEIGHT[19] = {};
void composeFrame() {}
void drawStandingPins() {}
void drawPinIndicator() {}
void drawBall() {}
