#include "platform/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sprites.h"

Surface backgroundBuffer;
Surface workBuffer;
Surface displaySurface;
uint16_t colourKey;
int32_t screenWidth;
int32_t screenHeight;

namespace {

// One keyed row into a row that runs left to right in memory: every source
// pixel but the key replaces the one under it. Sixteen (AVX2, where the
// processor has it, chosen once at run time) or eight (SSE2) pixels at a time,
// each group read, merged and written back whole (a pixel under the key is
// written with its own value); a row's last group is taken ending at its last
// pixel, overlapping the one before, which merges those pixels again to the
// same values. A row narrower than a group, and a build without SSE2 (the
// browser's), go one pixel at a time.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline void keyedGroupWide(uint16_t* d, const uint16_t* src,
                                                           __m256i keys) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                        _mm256_blendv_epi8(p, under, _mm256_cmpeq_epi16(p, keys)));
}

__attribute__((target("avx2"))) void keyedRowWide(uint16_t* d, const uint16_t* src, int32_t w,
                                                  uint16_t key) {
    const __m256i keys = _mm256_set1_epi16(static_cast<short>(key));
    int32_t i = 0;
    for (; i + 16 <= w; i += 16) {
        keyedGroupWide(d + i, src + i, keys);
    }
    if (i < w) {
        keyedGroupWide(d + w - 16, src + w - 16, keys);
    }
}
const bool HAS_AVX2 = __builtin_cpu_supports("avx2");
#endif

#if defined(__SSE2__)
inline void keyedGroup(uint16_t* d, const uint16_t* src, __m128i keys) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i keyed = _mm_cmpeq_epi16(p, keys);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(_mm_and_si128(keyed, under), _mm_andnot_si128(keyed, p)));
}
#endif

void keyedRow(uint16_t* d, const uint16_t* src, int32_t w, uint16_t key) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HAS_AVX2 && w >= 16) {
        keyedRowWide(d, src, w, key);
        return;
    }
#endif
    int32_t i = 0;
#if defined(__SSE2__)
    if (w >= 8) {
        const __m128i keys = _mm_set1_epi16(static_cast<short>(key));
        for (; i + 8 <= w; i += 8) {
            keyedGroup(d + i, src + i, keys);
        }
        if (i < w) {
            keyedGroup(d + w - 8, src + w - 8, keys);
        }
        return;
    }
#endif
    for (; i < w; ++i) {
        const uint16_t p = src[i];
        d[i] = p != key ? p : d[i];
    }
}

// Every write to any surface's pixels, counted: a surface's last write is
// the count at that write, so that a copy can tell whether its source was
// written since (a count is never given twice, even to a surface made anew).
uint64_t surfaceWrites = 0;
bool wholeRestores = false; // the tests' comparison: restoreFrom copies whole

// Pixels written beyond what the surface keeps track of.
void forget(Surface& s) {
    s.lastWrite = ++surfaceWrites;
    s.sameAs = nullptr;
    s.sameAsWrite = 0;
    s.drawn = {0, 0, 0, 0};
}

bool isEmpty(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The pixels of a non-empty rectangle were written.
void noteDrawn(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    s.lastWrite = ++surfaceWrites;
    Rect& d = s.drawn;
    if (isEmpty(d)) {
        d = {left, top, right, bottom};
        return;
    }
    d = {std::min(d.left, left), std::min(d.top, top), std::max(d.right, right),
         std::max(d.bottom, bottom)};
}

// `s` now holds what `source` holds, pixel for pixel.
void becameCopyOf(Surface& s, const Surface& source) {
    s.lastWrite = ++surfaceWrites;
    s.sameAs = &source;
    s.sameAsWrite = source.lastWrite;
    s.drawn = {0, 0, 0, 0};
}

bool sameLayout(const Surface& a, const Surface& b) {
    return a.xPitch == b.xPitch && a.yPitch == b.yPitch && a.lowOffset == b.lowOffset &&
           a.highOffset == b.highOffset && a.properties.cxWidth == b.properties.cxWidth &&
           a.properties.cyHeight == b.properties.cyHeight;
}

} // namespace

void destroySurface(Surface& s) {
    std::free(s.buffer);
    s.buffer = nullptr;
    s.origin = nullptr;
    forget(s);
}

void surfaceWritten(Surface& s) {
    forget(s);
}

void restoreWholeFrames(bool on) {
    wholeRestores = on;
}

void constructSurface(Surface& s) {
    destroySurface(s);
    s.cursor = nullptr;
    s.lowOffset = 0;
    s.highOffset = 0;
    s.properties = platformDisplayProperties();
    s.xPitch = s.properties.cbxPitch >> 1;
    s.yPitch = s.properties.cbyPitch >> 1;
    const int32_t tx = static_cast<int32_t>(s.properties.cxWidth - 1) * s.xPitch;
    if (s.xPitch < 0) {
        s.lowOffset = tx;
    } else {
        s.highOffset = tx;
    }
    const int32_t ty = static_cast<int32_t>(s.properties.cyHeight - 1) * s.yPitch;
    if (s.yPitch < 0) {
        s.lowOffset += ty;
    } else {
        s.highOffset += ty;
    }
}

void constructSurfaces() {
    constructSurface(backgroundBuffer);
    constructSurface(workBuffer);
    constructSurface(displaySurface);
}

void destroySurfaces() {
    destroySurface(displaySurface);
    destroySurface(workBuffer);
    destroySurface(backgroundBuffer);
}

bool allocateBuffer(Surface& s) {
    if (s.origin != nullptr || s.properties.cBPP != 16) {
        return false;
    }
    const size_t pixels = static_cast<size_t>(s.highOffset - s.lowOffset) + 1;
    // Zero-filled, so that a frame composed before anything painted the whole
    // buffer is the same on every run.
    s.buffer = static_cast<uint16_t*>(std::calloc(pixels, sizeof(uint16_t)));
    if (s.buffer == nullptr) {
        return false;
    }
    s.origin = s.buffer - s.lowOffset;
    forget(s);
    return true;
}

void attach(Surface& s, uint16_t* pixels) {
    s.origin = pixels;
    forget(s);
}

bool copyFrom(Surface& s, const Surface& source) {
    if (s.properties.cBPP != 16 || source.properties.cBPP != 16) {
        return false;
    }
    if (source.buffer == nullptr || s.origin == nullptr) {
        return false;
    }
    const size_t pixels = static_cast<size_t>(s.highOffset - s.lowOffset) + 1;
    std::memcpy(s.origin + s.lowOffset, source.buffer, pixels * sizeof(uint16_t));
    becameCopyOf(s, source);
    return true;
}

bool restoreFrom(Surface& s, const Surface& source) {
    const bool known = !wholeRestores && s.sameAs == &source && s.sameAsWrite == source.lastWrite &&
                       s.origin != nullptr && source.buffer != nullptr &&
                       source.origin == source.buffer - source.lowOffset &&
                       s.properties.cBPP == 16 && source.properties.cBPP == 16 &&
                       sameLayout(s, source);
    if (!known) {
        return copyFrom(s, source);
    }
    // Only drawing calls wrote `s` since the copy, each inside the screen.
    const Rect& d = s.drawn;
    const int32_t left = std::max(d.left, 0);
    const int32_t top = std::max(d.top, 0);
    const int32_t right = std::min(d.right, static_cast<int32_t>(s.properties.cxWidth));
    const int32_t bottom = std::min(d.bottom, static_cast<int32_t>(s.properties.cyHeight));
    for (int32_t y = top; y < bottom && left < right; ++y) {
        const int32_t at = left * s.xPitch + y * s.yPitch;
        if (s.xPitch == 1) {
            std::memcpy(s.origin + at, source.origin + at,
                        static_cast<size_t>(right - left) * sizeof(uint16_t));
            continue;
        }
        for (int32_t x = left, i = at; x < right; ++x, i += s.xPitch) {
            s.origin[i] = source.origin[i];
        }
    }
    becameCopyOf(s, source);
    return true;
}

bool plot(Surface& s, uint32_t x, uint32_t y, uint32_t value) {
    if (s.origin == nullptr || x >= s.properties.cxWidth || y >= s.properties.cyHeight ||
        s.properties.cBPP != 16) {
        return false;
    }
    s.origin[static_cast<int32_t>(x) * s.xPitch + static_cast<int32_t>(y) * s.yPitch] =
        static_cast<uint16_t>(value);
    const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    noteDrawn(s, px, py, px + 1, py + 1);
    return true;
}

uint16_t colourToPixel(const Surface& s, uint32_t colour) {
    if (s.properties.cBPP != 16) {
        return 0;
    }
    const uint32_t red = colour & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = (colour >> 16) & 0xFF;
    if (s.properties.ffFormat & kfDirect565) {
        // Green keeps five bits like the other two: bit 5 is always 0.
        return static_cast<uint16_t>((red >> 3) << 11 | (green >> 3) << 6 | (blue >> 3));
    }
    if (s.properties.ffFormat & kfDirect555) {
        return static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
    }
    return 0;
}

bool blit(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
          int32_t srcX, int32_t srcY, int32_t key) {
    // The source rectangle must lie wholly inside the sprite, before any clipping.
    if (s.origin == nullptr || sprite == nullptr || sprite->pixels == nullptr || w <= 0 || h <= 0 ||
        srcX < 0 || srcY < 0 || srcX + w > sprite->width || srcY + h > sprite->height) {
        return false;
    }
    const int32_t width = static_cast<int32_t>(s.properties.cxWidth);
    const int32_t height = static_cast<int32_t>(s.properties.cyHeight);
    if (x > width || y > height) {
        return true;
    }
    if (x < 0) {
        w += x;
        srcX -= x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        srcY -= y;
        y = 0;
    }
    w = std::min(w, width - x);
    h = std::min(h, height - y);
    if (s.properties.cBPP != 16) {
        return false;
    }
    if (w > 0 && h > 0) {
        noteDrawn(s, x, y, x + w, y + h);
    }
    uint16_t* rowD = s.origin + x * s.xPitch + y * s.yPitch;
    const uint16_t* rowS = sprite->pixels + srcY * sprite->width + srcX;
    if (s.xPitch == 1 && w > 0) {
        // Rows run left to right in memory: copy them whole. A key no pixel
        // can equal draws every pixel, as the opaque blit does.
        const bool opaque = key == NO_KEY || key < 0 || key > 0xFFFF;
        for (int32_t row = 0; row < h; ++row, rowD += s.yPitch, rowS += sprite->width) {
            if (opaque) {
                std::memcpy(rowD, rowS, static_cast<size_t>(w) * sizeof(uint16_t));
            } else {
                keyedRow(rowD, rowS, w, static_cast<uint16_t>(key));
            }
        }
        return true;
    }
    for (int32_t row = 0; row < h; ++row) {
        uint16_t* d = rowD;
        const uint16_t* src = rowS;
        if (key == NO_KEY) {
            for (int32_t i = 0; i < w; ++i, d += s.xPitch) {
                *d = *src++;
            }
        } else {
            for (int32_t i = 0; i < w; ++i, d += s.xPitch) {
                const uint16_t p = *src++;
                if (p != key) {
                    *d = p;
                }
            }
        }
        rowD += s.yPitch;
        rowS += sprite->width;
    }
    return true;
}

bool blitOpaque(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
                int32_t srcX, int32_t srcY) {
    return blit(s, x, y, w, h, sprite, srcX, srcY, NO_KEY);
}

bool blitKeyed(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
               int32_t key, int32_t srcX, int32_t srcY) {
    return blit(s, x, y, w, h, sprite, srcX, srcY, key);
}

void fillWorkRect(const Rect& rect, uint32_t colour) {
    Surface& s = workBuffer;
    if (s.origin == nullptr) {
        return;
    }
    const uint16_t value = colourToPixel(s, colour);
    const bool inside = rect.left >= 0 && rect.top >= 0 &&
                        rect.right <= static_cast<int32_t>(s.properties.cxWidth) &&
                        rect.bottom <= static_cast<int32_t>(s.properties.cyHeight);
    if (!inside) {
        forget(s); // the fill is not clipped: it writes wherever the rectangle lands
    } else if (!isEmpty(rect)) {
        noteDrawn(s, rect.left, rect.top, rect.right, rect.bottom);
    }
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        s.cursor = s.origin + rect.left * s.xPitch + y * s.yPitch;
        for (int32_t x = rect.left; x < rect.right; ++x) {
            *s.cursor = value;
            s.cursor += s.xPitch;
        }
    }
}
