/*
 * Compares whole frames byte by byte; until valid is set, the kept pixels are not consulted.
 */
#include "platform/shown_frame.h"

#include <cstring>

bool takeChangedFrame(ShownFrame& shown, const uint16_t* frame) {
    if (shown.valid && std::memcmp(shown.pixels, frame, sizeof shown.pixels) == 0) {
        return false;
    }
    std::memcpy(shown.pixels, frame, sizeof shown.pixels);
    shown.valid = true;
    return true;
}
