#include "platform/checksum.h"

#include <array>

namespace {

using Table = std::array<std::array<uint32_t, 256>, 8>;

// The reflected polynomial 0x04C11DB7: row 0 holds the CRC of each byte value,
// row k that of the byte followed by k zero bytes, so that eight bytes are
// folded in with eight lookups and no dependency between them.
constexpr Table makeTables() {
    Table t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[0][n] = c;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
        }
    }
    return t;
}

constexpr Table T = makeTables();

// Four bytes as a little-endian word, whatever the machine's own order.
uint32_t word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (; size >= 8; size -= 8, bytes += 8) {
        const uint32_t one = word(bytes) ^ c;
        const uint32_t two = word(bytes + 4);
        c = T[7][one & 0xFFu] ^ T[6][(one >> 8) & 0xFFu] ^ T[5][(one >> 16) & 0xFFu] ^
            T[4][one >> 24] ^ T[3][two & 0xFFu] ^ T[2][(two >> 8) & 0xFFu] ^
            T[1][(two >> 16) & 0xFFu] ^ T[0][two >> 24];
    }
    for (; size > 0; --size, ++bytes) {
        c = T[0][(c ^ *bytes) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}
