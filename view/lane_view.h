// The picture of every tick: an overlay screen or the lane with its cached scene.
#pragma once

#include <cstdint>

extern const int32_t BALL_HALF_WIDTH[19]; // by ball size 1..18 (index 0 unused)
extern const int32_t BALL_HEIGHT[19];

void composeFrame();
void drawStandingPins();
void drawPinIndicator();
void drawBall();
