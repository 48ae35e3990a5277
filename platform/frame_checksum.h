// The checksum that traces every frame the game draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The CRC-32 of the work buffer's whole block; that of nothing when there is
// no work buffer. A frame byte-equal to the one checksummed before it gets
// that one's value without a new CRC, once reserveFrameCopy has made room.
uint32_t frameChecksum();

// Sets aside the copy of the last frame (bytes, the work buffer's whole block)
// and forgets any frame checksummed before; a binding that traces its frames
// calls it before the game starts. Without it every frame is checksummed whole.
void reserveFrameCopy(size_t bytes);

// "frame XXXXXXXX": the CRC-32 of the work buffer's whole block, in eight hex
// digits; that of nothing when there is no work buffer.
std::string frameEvent();
