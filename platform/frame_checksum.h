// The checksum that traces every frame the game draws.
#pragma once

#include <cstdint>
#include <string>

// The CRC-32 of the work buffer's whole block; that of nothing when there is
// no work buffer.
uint32_t frameChecksum();

// "frame XXXXXXXX": the CRC-32 of the work buffer's whole block, in eight hex
// digits; that of nothing when there is no work buffer.
std::string frameEvent();
