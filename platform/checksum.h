// The CRC-32 of the frame trace (the polynomial and values of zip files and
// PNG chunks), in portable code so that every build gives the same checksums.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC-32 over size more bytes; start with crc 0. Chained calls give
// the CRC of all the bytes together.
uint32_t crc32Update(uint32_t crc, const void* data, size_t size);
