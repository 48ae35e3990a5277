#include "platform/frame_checksum.h"

#include <zlib.h>

#include <cstddef>
#include <cstdio>

#include "platform/surface.h"

std::string frameEvent() {
    uLong crc = crc32(0L, Z_NULL, 0);
    if (workBuffer.buffer != nullptr) {
        const size_t bytes =
            (static_cast<size_t>(workBuffer.highOffset - workBuffer.lowOffset) + 1) *
            sizeof(uint16_t);
        crc =
            crc32(crc, reinterpret_cast<const Bytef*>(workBuffer.buffer), static_cast<uInt>(bytes));
    }
    char text[24];
    std::snprintf(text, sizeof text, "frame %08lx", static_cast<unsigned long>(crc));
    return text;
}
