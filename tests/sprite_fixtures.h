// Small BMP files written in memory, and a full set of pictures of the
// catalogue's sizes, for the tests and the benchmark: every picture has
// colours of its own, so a pixel on the screen tells which picture put it
// there and from which of its pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/sprites.h"
#include "platform/surface.h"

namespace fixtures {

using Colour = uint32_t; // 0x00BBGGRR
using ColourAt = std::function<Colour(int32_t row, int32_t column)>;

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline void putHeaders(std::vector<uint8_t>& b, int32_t w, int32_t h, uint32_t bpp,
                       uint32_t paletteEntries, uint32_t imageBytes) {
    const uint32_t offset = 14 + 40 + 4 * paletteEntries;
    b.push_back('B');
    b.push_back('M');
    put32(b, offset + imageBytes);
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(w));
    put32(b, static_cast<uint32_t>(h)); // positive: rows stored bottom-up
    put16(b, 1);
    put16(b, bpp);
    put32(b, 0);
    put32(b, imageBytes);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, paletteEntries);
    put32(b, 0);
}

inline std::vector<uint8_t> bmp24(int32_t w, int32_t h, const ColourAt& colour) {
    const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b;
    putHeaders(b, w, h, 24, 0, rowBytes * static_cast<uint32_t>(h));
    for (int32_t r = h - 1; r >= 0; --r) {
        const size_t start = b.size();
        for (int32_t c = 0; c < w; ++c) {
            const Colour k = colour(r, c);
            b.push_back(static_cast<uint8_t>(k >> 16));
            b.push_back(static_cast<uint8_t>(k >> 8));
            b.push_back(static_cast<uint8_t>(k));
        }
        b.resize(start + rowBytes, 0);
    }
    return b;
}

// An 8-bit picture with a 256-entry colour table (at most 256 colours used).
inline std::vector<uint8_t> bmp8(int32_t w, int32_t h, const ColourAt& colour) {
    std::vector<Colour> palette;
    std::vector<uint8_t> index(static_cast<size_t>(w * h));
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const Colour k = colour(r, c);
            size_t i = 0;
            while (i < palette.size() && palette[i] != k) {
                ++i;
            }
            if (i == palette.size()) {
                palette.push_back(k);
            }
            index[static_cast<size_t>(r * w + c)] = static_cast<uint8_t>(i);
        }
    }
    palette.resize(256, 0);
    const uint32_t rowBytes = (static_cast<uint32_t>(w) + 3) / 4 * 4;
    std::vector<uint8_t> b;
    putHeaders(b, w, h, 8, 256, rowBytes * static_cast<uint32_t>(h));
    for (const Colour k : palette) {
        b.push_back(static_cast<uint8_t>(k >> 16));
        b.push_back(static_cast<uint8_t>(k >> 8));
        b.push_back(static_cast<uint8_t>(k));
        b.push_back(0);
    }
    for (int32_t r = h - 1; r >= 0; --r) {
        const size_t start = b.size();
        for (int32_t c = 0; c < w; ++c) {
            b.push_back(index[static_cast<size_t>(r * w + c)]);
        }
        b.resize(start + rowBytes, 0);
    }
    return b;
}

// Colours of picture id: red and green name the picture, blue follows the
// position. No picture of the set can produce the key colour.
inline Colour pictureColour(int32_t id, int32_t r, int32_t c) {
    const uint32_t n = static_cast<uint32_t>(id - FIRST_SPRITE + 1); // 1..SPRITE_COUNT
    const uint32_t red = (n & 31) << 3;
    const uint32_t green = (n >> 5) << 3;
    const uint32_t blue = static_cast<uint32_t>((r * 5 + c * 3) & 31) << 3;
    return red | green << 8 | blue << 16;
}

// The balls, pins and menu-panel frame carry key pixels: here their top row.
inline bool hasKeyRow(int32_t id) {
    return id >= 502 && id <= 542;
}

inline bool paletted(int32_t id) {
    return (id >= 584 && id <= 595) || id == 615 || id == 634;
}

inline std::vector<std::vector<uint8_t>>& pictures() {
    static std::vector<std::vector<uint8_t>> files;
    return files;
}

inline ResourceBytes pictureSource(int32_t id) {
    auto& files = pictures();
    const size_t i = static_cast<size_t>(id - FIRST_SPRITE);
    if (id < FIRST_SPRITE || i >= files.size() || files[i].empty()) {
        return {nullptr, 0};
    }
    return {files[i].data(), static_cast<uint32_t>(files[i].size())};
}

// The tones the platform was asked to sound, in Hz, in order.
inline std::vector<int32_t>& tonesSounded() {
    static std::vector<int32_t> tones;
    return tones;
}

// A 240 x 320 RGB565 screen of the given layout, with a work buffer and the
// key, on a platform that notes the tones it sounds.
inline void setUpScreen(int32_t cbxPitch = 2, int32_t cbyPitch = 480,
                        uint32_t format = kfDirect565) {
    static DisplayProperties props;
    props = {240, 320, cbxPitch, cbyPitch, 16, format};
    static PlatformBinding binding;
    binding = *currentPlatformBinding();
    binding.displayProperties = [] { return props; };
    binding.audioPlayTone = [](uint32_t message, uint32_t) {
        tonesSounded().push_back(static_cast<int32_t>(message & 0xFFFF));
        return true;
    };
    tonesSounded().clear();
    selectPlatformBinding(&binding);
    screenWidth = 240;
    screenHeight = 320;
    constructSurfaces();
    colourKey = colourToPixel(workBuffer, KEY_COLOUR);
    allocateBuffer(workBuffer);
}

// Back to the quiet platform, without pixels.
inline void tearDownScreen() {
    destroySurfaces();
    selectPlatformBinding(nullptr);
}

// Writes the whole catalogue once, chooses it as the bitmap source and loads it
// as start-up does: the lane picture into the background buffer, then the table.
inline void loadCatalogue() {
    auto& files = pictures();
    if (files.empty()) {
        for (int32_t i = 0; i < SPRITE_COUNT; ++i) {
            const int32_t id = FIRST_SPRITE + i;
            const ColourAt colour = [id](int32_t r, int32_t c) {
                return hasKeyRow(id) && r == 0 ? KEY_COLOUR : pictureColour(id, r, c);
            };
            // The catalogue's sizes, as the artwork generator wrote them.
            const SpriteSize size = SPRITE_SIZES[i];
            files.push_back(paletted(id) ? bmp8(size.width, size.height, colour)
                                         : bmp24(size.width, size.height, colour));
        }
    }
    setBitmapSource(pictureSource);
    loadBackground();
    loadAllSprites();
}

inline uint16_t pixelAt(const Surface& s, int32_t x, int32_t y) {
    return s.origin[x * s.xPitch + y * s.yPitch];
}

} // namespace fixtures
