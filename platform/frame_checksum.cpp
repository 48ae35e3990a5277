#include "platform/frame_checksum.h"

#include <cstddef>
#include <cstdio>

#include "platform/checksum.h"
#include "platform/surface.h"

uint32_t frameChecksum() {
    if (workBuffer.buffer == nullptr) {
        return crc32Update(0, nullptr, 0);
    }
    const size_t bytes =
        (static_cast<size_t>(workBuffer.highOffset - workBuffer.lowOffset) + 1) * sizeof(uint16_t);
    return crc32Update(0, workBuffer.buffer, bytes);
}

std::string frameEvent() {
    char text[24];
    std::snprintf(text, sizeof text, "frame %08lx", static_cast<unsigned long>(frameChecksum()));
    return text;
}
