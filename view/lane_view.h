// The picture of every tick: an overlay screen or the lane with its cached scene.
#pragma once

#include <cstdint>

constexpr int32_t BALL_SIZES = 18;
extern const int32_t BALL_HALF_WIDTH[BALL_SIZES + 1]; // by ball size 1..18 (index 0 unused)
extern const int32_t BALL_HEIGHT[BALL_SIZES + 1];

// Ball size 1 (near) to 18 (far) of a distance in 24.8 lane units.
int32_t ballSize(int32_t distance);

void composeFrame();
void drawStandingPins();
void drawPinIndicator();
void drawBall();
