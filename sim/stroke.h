// The pen stroke: recording, judging at pen-up, and the launch of the ball.
#pragma once

#include <cstdint>

// Pen events in screen pixels.
void penDown(int32_t x, int32_t y);
void penMove(int32_t x, int32_t y);
void penUp(int32_t x, int32_t y);

// Whether a stroke may throw now: a match in progress, the ball ready and not
// the computer's turn.
bool strokeThrowable();

void launchThrow();

// The last step of the tap dispatcher when no region took the pen-up: an
// accepted stroke throws, any other counts toward Quick Help and beeps.
void throwOrReject();
