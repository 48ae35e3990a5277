// The pen stroke: recording, judging at pen-up, and the launch of the ball.
#pragma once

#include <cstdint>
#include <optional>

#include "data/game_data.h"

#include "sim/pen.h" // the pen events and strokeThrowable

// Screen pixels to logical coordinates (160 x 196 below the 26-pixel title
// band, scale 3/2), truncating toward zero, for any pixel.
int32_t penToLogicalX(int32_t x);
int32_t penToLogicalY(int32_t y);
// The other way: the first pixel the conversion takes to a logical point
// (which may lie off the screen).
int32_t logicalToPenX(int32_t x);
int32_t logicalToPenY(int32_t y);
// The screen pixel whose logical point is p, if the screen has one: the
// first pixel the conversion takes to it, when it lies on the screen.
std::optional<StrokePoint> penPixelOf(const StrokePoint& p);

// Launches the ball from the stroke, or from the computer's aim (startX,
// spin) on its turn, and plays the rolling sound.
void launchThrow();

// The last step of the tap dispatcher when no region took the pen-up: an
// accepted stroke throws, any other counts toward Quick Help and beeps.
// Does nothing while the menu panel is open, the ball rolls or no throw is
// awaited, so the dispatcher may call it for every unconsumed tap.
void throwOrReject();
