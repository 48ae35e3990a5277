#include "line/pen_points.h"

#if defined(__SSE2__)

#include <bit>
#include <cstdint>
#include <emmintrin.h>

#include "line/game_line.h"

namespace {

// Where the bytes of 64 are each sort of character the pen points are written
// with, bit i for byte i.
struct PointBytes {
    uint64_t open, close, comma, minus, digit, zero;
};

PointBytes pointBytes(const char* p) {
    PointBytes b{};
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const auto bits = [k](__m128i m) {
            return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * k);
        };
        b.open |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('[')));
        b.close |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(']')));
        b.comma |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')));
        b.minus |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
        b.zero |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0')));
        const __m128i value = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        b.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value));
    }
    return b;
}

// Bit i set where byte i follows by n places a byte marked in the words of a
// run (word k and the one before it).
uint64_t follows(const uint64_t* marks, size_t k, int n) {
    return (marks[k] << n) | (k > 0 ? marks[k - 1] >> (64 - n) : 0);
}

} // namespace

const char* penPointsEnd(const char* p, const PaddedLine& line) {
    const char* end = line.data() + line.size();
    if (p < end && *p == ']') {
        return p;
    }
    // The longest list of pairs MAX_POINTS allows, with its ']'.
    constexpr size_t WORDS = (MAX_POINTS * 20 + 64) / 64 + 1;
    uint64_t open[WORDS], close[WORDS], comma[WORDS], minus[WORDS], digit[WORDS], zero[WORDS];
    // The pairs end at the first "]]", the list's ']' after the last pair's.
    size_t words = 0;
    size_t length = 0; // the pairs' bytes, up to the list's ']'
    for (bool closed = false; !closed; ++words) {
        const char* block = p + 64 * words;
        if (words == WORDS || block > end) {
            return nullptr;
        }
        const PointBytes b = pointBytes(block);
        open[words] = b.open;
        close[words] = b.close;
        comma[words] = b.comma;
        minus[words] = b.minus;
        digit[words] = b.digit;
        zero[words] = b.zero;
        const uint64_t other = ~(b.open | b.close | b.comma | b.minus | b.digit);
        const uint64_t twice = b.close & follows(close, words, 1);
        const uint64_t upTo = twice ? (twice & -twice) - 1 : ~uint64_t{0};
        if ((other & upTo) != 0) {
            return nullptr; // a space, a quote, the line's end: not as we write it
        }
        closed = twice != 0;
        length = 64 * words + (closed ? static_cast<size_t>(std::countr_zero(twice)) : 0);
    }
    // Only the pairs' own bytes count.
    for (size_t k = 0; k < words; ++k) {
        const uint64_t in = 64 * (k + 1) <= length ? ~uint64_t{0}
                            : 64 * k >= length     ? 0
                                                   : (uint64_t{1} << (length - 64 * k)) - 1;
        open[k] &= in;
        close[k] &= in;
        comma[k] &= in;
        minus[k] &= in;
        digit[k] &= in;
        zero[k] &= in;
    }
    // Walked from its first '[', the text is then [x,y] after [x,y], each
    // number ended where it must be: after '[' a number then the pair's ','
    // (inner), after that a number then ']', after ']' the ",[" of the next
    // pair unless it is the last. The numbers' runs are followed by adding.
    uint64_t separator[WORDS], inner[WORDS], starts[WORDS], leadingZero[WORDS], two[WORDS],
        four[WORDS];
    uint64_t bad = (open[0] & 1) ^ 1;
    int pairs = 0;
    bool carryX = false;
    bool carryY = false;
    for (size_t k = 0; k < words; ++k) {
        const uint64_t in = open[k] | close[k] | comma[k] | minus[k] | digit[k];
        separator[k] = comma[k] & follows(close, k, 1);
        inner[k] = comma[k] & ~separator[k];
        const uint64_t afterOpen = follows(open, k, 1) & in;
        const uint64_t afterInner = follows(inner, k, 1) & in;
        starts[k] = afterOpen | afterInner;
        leadingZero[k] = zero[k] & starts[k];
        const uint64_t number = digit[k] | minus[k];
        bad |= (follows(close, k, 1) & in & ~comma[k]) | (follows(separator, k, 1) & ~open[k]) |
               (open[k] & ~follows(separator, k, 1) & (k == 0 ? ~uint64_t{1} : ~uint64_t{0})) |
               (starts[k] & ~number) | (minus[k] & ~starts[k]) |
               (follows(minus, k, 1) & ~(digit[k] & ~zero[k])) |
               (follows(leadingZero, k, 1) & digit[k]);
        // Eight digits in a row, found by doubling: two, then four, then eight.
        two[k] = digit[k] & follows(digit, k, 1);
        four[k] = two[k] & follows(two, k, 2);
        bad |= four[k] & follows(four, k, 4);
        // Adding a run's first bit carries to the byte after the run.
        uint64_t x = 0;
        uint64_t y = 0;
        const bool outX = __builtin_add_overflow(number, afterOpen & number, &x) |
                          __builtin_add_overflow(x, static_cast<uint64_t>(carryX), &x);
        const bool outY = __builtin_add_overflow(number, afterInner & number, &y) |
                          __builtin_add_overflow(y, static_cast<uint64_t>(carryY), &y);
        carryX = outX;
        carryY = outY;
        bad |= (x & ~number & ~inner[k]) | (y & ~number & ~close[k]);
    }
    // A pair takes six bytes or more with its comma: a short list cannot hold too many.
    if (length + 1 > 6 * MAX_POINTS) {
        for (size_t k = 0; k < words; ++k) {
            pairs += std::popcount(open[k]);
        }
    }
    if (bad != 0 || carryX || carryY || pairs > static_cast<int>(MAX_POINTS)) {
        return nullptr;
    }
    return p + length;
}

#endif
