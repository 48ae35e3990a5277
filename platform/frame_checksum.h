// The checksum that traces every frame the game draws.
#pragma once

#include <string>

// "frame XXXXXXXX": the CRC-32 of the work buffer's whole block, in eight hex
// digits; that of nothing when there is no work buffer.
std::string frameEvent();
