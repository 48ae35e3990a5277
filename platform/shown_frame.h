// The frame a binding last put on its screen, kept so that a frame like it is
// not drawn again: a still picture costs one comparison. The window and the
// page share this step.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct ShownFrame {
    uint16_t pixels[DISPLAY_WIDTH * DISPLAY_HEIGHT];
    bool valid; // false until the first frame is shown
};

// Whether frame (DISPLAY_WIDTH x DISPLAY_HEIGHT pixels, packed) differs from
// the one shown, or none is; if so it becomes the one shown.
bool takeChangedFrame(ShownFrame& shown, const uint16_t* frame);
