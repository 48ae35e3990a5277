// The rolling ball: 18 roll steps from the launch point to the pins, the hook
// past the oiled part of the lane, the edge clamp and the perspective projection.
#pragma once

#include <cstdint>

constexpr int32_t LAUNCH_DISTANCE = -24064; // -94 lane units
constexpr int32_t CENTRE_LATERAL = 20480;   // 80 lane units
constexpr int32_t ROLL_STEP = 7424;         // 29 lane units per tick
constexpr int32_t ROLL_LIMIT = 113920;      // 445 lane units
constexpr int32_t RIGHT_EDGE = 42240;       // 165 lane units

// Screen row (logical) of each whole lane distance + 94, and the lateral
// scale (1/65536) of each logical row 199 - y.
extern const int32_t TY[634];
extern const int32_t TW[128];

// The roll steps (29 whole units each) between the launch point and a distance
// in 24.8 lane units: the step that sizes the ball's picture and fills its
// trail. Unclamped; each user keeps it within its own range.
int32_t ballSizeStep(int32_t distance);

void resetBall();
void projectBall();
// One tick of the rolling ball: the hook, the trail sample, the move (or, at
// the pins, the pin fall and the ball's score), then the clamp that keeps the
// ball on the lane; the step is the rules alone, drawn after it.
void rollStep();
