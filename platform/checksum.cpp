#include "platform/checksum.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__) && defined(__GNUC__)
// One fold: the 128 bits of x carried forward over the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next),
                         _mm_clmulepi64_si128(x, k, 0x00));
}

// Where the processor multiplies without carries (PCLMULQDQ), the CRC of a
// long run folds 64 bytes a step in four lanes, then reduces to 32 bits
// (Barrett). Takes and gives the running register (the CRC inverted); size is
// a multiple of 16, at least 64. The constants are powers of x modulo the
// polynomial, bit-reflected.
__attribute__((target("pclmul,sse4.1"))) uint32_t
foldWithCarrylessProducts(const uint8_t* bytes, size_t size, uint32_t c) {
    const auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    bytes += 64;
    size -= 64;
    for (; size >= 64; size -= 64, bytes += 64) {
        x1 = fold(x1, k1k2, load(bytes));
        x2 = fold(x2, k1k2, load(bytes + 16));
        x3 = fold(x3, k1k2, load(bytes + 32));
        x4 = fold(x4, k1k2, load(bytes + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; size -= 16, bytes += 16) {
        x1 = fold(x1, k3k4, load(bytes));
    }
    // 128 bits to 64, then to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00),
                       _mm_srli_si128(x1, 4));
    __m128i x = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x), 1));
}

const bool HAS_CARRYLESS = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

} // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t c = crc ^ 0xFFFFFFFFu;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HAS_CARRYLESS && size >= 64) {
        const size_t whole = size & ~size_t{15};
        c = foldWithCarrylessProducts(bytes, whole, c);
        bytes += whole;
        size -= whole;
    }
#endif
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
