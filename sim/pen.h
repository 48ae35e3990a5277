// The pen as the rules take it: the events of a stroke in screen pixels, and
// whether a stroke may throw now. What a binding hands the rules of the pen.
#pragma once

#include <cstdint>

void penDown(int32_t x, int32_t y);
void penMove(int32_t x, int32_t y);
void penUp(int32_t x, int32_t y);

// Whether a stroke may throw now: a match in progress, the ball ready and not
// the computer's turn.
bool strokeThrowable();
