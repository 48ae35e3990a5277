#include "platform/frame_checksum.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/checksum.h"
#include "platform/surface.h"

namespace {

// The last frame checksummed and its CRC: most ticks show the frame before
// them again, which one comparison finds without a new CRC. The copy's room is
// set aside before the game plays, so that checksumming allocates nothing.
std::vector<uint8_t> lastFrame;
uint32_t lastCrc = 0;

} // namespace

uint32_t frameChecksum() {
    if (workBuffer.buffer == nullptr) {
        return crc32Update(0, nullptr, 0);
    }
    const size_t bytes =
        (static_cast<size_t>(workBuffer.highOffset - workBuffer.lowOffset) + 1) * sizeof(uint16_t);
    if (lastFrame.capacity() < bytes) {
        return crc32Update(0, workBuffer.buffer, bytes);
    }
    if (lastFrame.size() == bytes && std::memcmp(lastFrame.data(), workBuffer.buffer, bytes) == 0) {
        return lastCrc;
    }
    lastFrame.assign(reinterpret_cast<const uint8_t*>(workBuffer.buffer),
                     reinterpret_cast<const uint8_t*>(workBuffer.buffer) + bytes);
    lastCrc = crc32Update(0, lastFrame.data(), bytes);
    return lastCrc;
}

void reserveFrameCopy(size_t bytes) {
    lastFrame.clear();
    lastFrame.reserve(bytes);
}

std::string frameEvent() {
    char text[24];
    std::snprintf(text, sizeof text, "frame %08lx", static_cast<unsigned long>(frameChecksum()));
    return text;
}
