// Screenshots of headless runs: the frame buffer read back through its
// layout, written as an 8-bit RGB PNG.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// origin is pixel (0, 0) of a 16-bit RGB565 frame buffer with the layout of
// display. False when the file could not be written.
bool writeShot(const std::string& path, const uint16_t* origin, const DisplayProperties& display);
