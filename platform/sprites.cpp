#include "platform/sprites.h"

#include "platform/platform.h"

#include <stb/stb_image.h>

#include <climits>

#include <algorithm>
#include <cstddef>
#include <new>

Sprite* spriteTable[SPRITE_COUNT];
int32_t spriteWidths[SPRITE_COUNT];
int32_t spriteHeights[SPRITE_COUNT];

namespace {

BitmapSource bitmapSource = nullptr;

// The lane picture's 24-bit rows, which a rebuild converts when the sprite
// table cannot serve it: the built-in picture itself, or a copy decoded once
// from a chosen bitmap source, so that a rebuild neither decodes nor allocates.
uint8_t* laneDib = nullptr;       // the decoded copy, for a chosen source
const uint8_t* laneTop = nullptr; // the picture's top row
ptrdiff_t laneStep = 0;           // bytes from a row to the one below it
int32_t laneWidth = 0;
int32_t laneHeight = 0;
bool laneDecoded = false; // decoding was tried: a missing picture is not looked for again

// The sprite table's lane picture is the background already converted: a
// rebuild copies it instead of converting the 24-bit copy again. It serves
// only while it was converted from the current bitmaps into the work
// buffer's present pixel format.
bool tableCurrent = false;
uint32_t tableFormat = 0;

void dropLanePicture() {
    freeDib(laneDib);
    laneDib = nullptr;
    laneTop = nullptr;
    laneStep = 0;
    laneWidth = laneHeight = 0;
    laneDecoded = false;
    tableCurrent = false;
}

const Sprite* convertedLanePicture() {
    const Sprite* lane = spriteTable[LANE_PICTURE - FIRST_SPRITE];
    if (!tableCurrent || lane == nullptr || lane->pixels == nullptr ||
        workBuffer.properties.cBPP != 16 || workBuffer.properties.ffFormat != tableFormat) {
        return nullptr;
    }
    return lane;
}

size_t dibRowBytes(int32_t width) {
    return 3 * ((static_cast<size_t>(width) + 3) / 4 * 4);
}

// The packing of each component byte: five bits of each, placed as
// colourToPixel places them.
struct Packing {
    uint16_t red[256], green[256], blue[256];
};

void makePacking(uint32_t flags, Packing& p) {
    const uint32_t redShift = (flags & kfDirect565) ? 11 : 10;
    const uint32_t greenShift = (flags & kfDirect565) ? 6 : 5;
    const bool packs = (flags & (kfDirect565 | kfDirect555)) != 0;
    for (uint32_t v = 0; v < 256; ++v) {
        p.red[v] = packs ? static_cast<uint16_t>((v >> 3) << redShift) : uint16_t{0};
        p.green[v] = packs ? static_cast<uint16_t>((v >> 3) << greenShift) : uint16_t{0};
        p.blue[v] = packs ? static_cast<uint16_t>(v >> 3) : uint16_t{0};
    }
}

// Converts 24-bit rows (blue, green, red), the top one at `top` and each
// `step` bytes from the one above, into top-down pixels of the format
// surface's packing; false when the surface is not 16-bit.
bool convertRows(const Surface& format, int32_t width, int32_t height, const uint8_t* top,
                 ptrdiff_t step, uint16_t* out) {
    if (format.properties.cBPP != 16) {
        return false;
    }
    Packing p;
    makePacking(format.properties.ffFormat, p);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* src = top + r * step;
        uint16_t* dst = out + static_cast<size_t>(r) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x, src += 3) {
            dst[x] = static_cast<uint16_t>(p.blue[src[0]] | p.green[src[1]] | p.red[src[2]]);
        }
    }
    return true;
}

// The bottom-up rows of a 24-bit copy: its last stored row is the picture's top.
const uint8_t* dibTop(const uint8_t* bits, int32_t width, int32_t height) {
    return bits + static_cast<size_t>(height - 1) * dibRowBytes(width);
}

// A sprite of a built-in picture, converted straight from its rows; without
// pixels when the format is not 16-bit or there is no memory for them.
Sprite* spriteOfPicture(const Surface& format, const Picture& picture) {
    if (picture.pixels == nullptr) {
        return nullptr;
    }
    auto* sprite = new (std::nothrow) Sprite;
    if (sprite == nullptr) {
        return nullptr;
    }
    *sprite = {nullptr, picture.width, picture.height};
    if (format.properties.cBPP == 16) {
        sprite->pixels = new (std::nothrow)
            uint16_t[static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)];
        if (sprite->pixels != nullptr) {
            convertRows(format, picture.width, picture.height, picture.pixels, 3 * picture.width,
                        sprite->pixels);
        }
    }
    return sprite;
}

// Converts the kept rows of the lane picture straight into the background
// buffer: the picture an opaque blit of the converted sprite at (0, 0), screen
// sized, would give, with the same refusals (no pixels, no picture, a picture
// smaller than the screen), without a sprite in between.
bool paintLanePicture() {
    Surface& s = backgroundBuffer;
    const int32_t w = screenWidth, h = screenHeight;
    if (s.origin == nullptr || laneTop == nullptr || workBuffer.properties.cBPP != 16 || w <= 0 ||
        h <= 0 || w > laneWidth || h > laneHeight || s.properties.cBPP != 16) {
        return false;
    }
    const int32_t columns = std::min(w, static_cast<int32_t>(s.properties.cxWidth));
    const int32_t rows = std::min(h, static_cast<int32_t>(s.properties.cyHeight));
    Packing p;
    makePacking(workBuffer.properties.ffFormat, p);
    surfaceWritten(s); // written here, not through a drawing call
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* src = laneTop + y * laneStep;
        uint16_t* d = s.origin + y * s.yPitch;
        if (s.xPitch == 1) {
            for (int32_t x = 0; x < columns; ++x, src += 3) {
                d[x] = static_cast<uint16_t>(p.blue[src[0]] | p.green[src[1]] | p.red[src[2]]);
            }
        } else {
            for (int32_t x = 0; x < columns; ++x, src += 3, d += s.xPitch) {
                *d = static_cast<uint16_t>(p.blue[src[0]] | p.green[src[1]] | p.red[src[2]]);
            }
        }
    }
    return true;
}

uint32_t little16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t little32(const uint8_t* p) {
    return little16(p) | little16(p + 2) << 16;
}

// True when the file is a BMP whose headers describe an uncompressed picture
// (or one of bit fields) and whose every row of pixels is there: a file cut
// short anywhere is damaged and shows nothing, rather than rows of black.
bool holdsWholePicture(const uint8_t* bytes, uint32_t size) {
    constexpr uint32_t FILE_HEADER = 14;
    constexpr uint32_t INFO_HEADER = 40;
    if (size < FILE_HEADER + INFO_HEADER || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const uint32_t offset = little32(bytes + 10);
    const uint32_t headerSize = little32(bytes + 14);
    const auto width = static_cast<int32_t>(little32(bytes + 18));
    const auto height = static_cast<int32_t>(little32(bytes + 22));
    const uint32_t bitsPerPixel = little16(bytes + 28);
    const uint32_t compression = little32(bytes + 30);
    if (headerSize < INFO_HEADER || width <= 0 || height == 0 || height == INT32_MIN ||
        (compression != 0 && compression != 3)) {
        return false;
    }
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    const uint64_t rows =
        static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    return static_cast<uint64_t>(offset) + rowBytes * rows <= size;
}

} // namespace

void setBitmapSource(BitmapSource source) {
    bitmapSource = source;
    dropLanePicture();
}

LoadedBitmap* loadBitmapFromBytes(const uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr || size == 0 || size > static_cast<uint32_t>(INT32_MAX) ||
        !holdsWholePicture(bytes, size)) {
        return nullptr;
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc* rgb =
        stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 3);
    if (rgb == nullptr) {
        return nullptr;
    }
    LoadedBitmap* bitmap = nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (width > 0 && height > 0) {
        uint32_t* colours = new (std::nothrow) uint32_t[count];
        bitmap = colours ? new (std::nothrow) LoadedBitmap : nullptr;
        if (bitmap == nullptr) {
            delete[] colours;
        } else {
            *bitmap = {width, height, colours};
            // Red, green, blue in that order, top row first.
            const stbi_uc* p = rgb;
            for (size_t i = 0; i < count; ++i, p += 3) {
                colours[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16;
            }
        }
    }
    stbi_image_free(rgb);
    return bitmap;
}

LoadedBitmap* loadBitmap(int32_t id) {
    if (bitmapSource != nullptr) {
        const ResourceBytes bytes = bitmapSource(id);
        return loadBitmapFromBytes(bytes.data, bytes.size);
    }
    const Picture picture = findPicture(id);
    if (picture.pixels == nullptr) {
        return nullptr;
    }
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    uint32_t* colours = new (std::nothrow) uint32_t[count];
    auto* bitmap = colours ? new (std::nothrow) LoadedBitmap : nullptr;
    if (bitmap == nullptr) {
        delete[] colours;
        return nullptr;
    }
    *bitmap = {picture.width, picture.height, colours};
    const uint8_t* p = picture.pixels;
    for (size_t i = 0; i < count; ++i, p += 3) {
        colours[i] = static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[0]) << 16;
    }
    return bitmap;
}

void deleteBitmap(LoadedBitmap* bitmap) {
    if (bitmap != nullptr) {
        delete[] bitmap->colours;
        delete bitmap;
    }
}

uint8_t* renderToDib(const LoadedBitmap* bitmap, int32_t& width, int32_t& height) {
    width = height = 0;
    if (bitmap == nullptr || bitmap->colours == nullptr || bitmap->width < 1 ||
        bitmap->height < 1) {
        return nullptr;
    }
    width = bitmap->width;
    height = bitmap->height;
    const size_t rowBytes = dibRowBytes(width);
    // Zeroed, so the padding columns hold black like a fresh section.
    auto* bits = new (std::nothrow) uint8_t[static_cast<size_t>(height) * rowBytes]();
    if (bits == nullptr) {
        return nullptr;
    }
    const uint32_t* colour = bitmap->colours;
    for (int32_t y = 0; y < height; ++y) {
        // Stored bottom-up: the picture's top row is the copy's last.
        uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * rowBytes;
        for (int32_t x = 0; x < width; ++x, ++colour, row += 3) {
            row[0] = static_cast<uint8_t>(*colour >> 16); // blue
            row[1] = static_cast<uint8_t>(*colour >> 8);  // green
            row[2] = static_cast<uint8_t>(*colour);       // red
        }
    }
    return bits;
}

void freeDib(uint8_t* bits) {
    delete[] bits;
}

uint16_t* convertDibRows(const Surface& format, int32_t width, int32_t height,
                         const uint8_t* bits) {
    if (bits == nullptr || width < 1 || height < 1 || format.properties.cBPP != 16) {
        return nullptr;
    }
    auto* pixels =
        new (std::nothrow) uint16_t[static_cast<size_t>(width) * static_cast<size_t>(height)];
    if (pixels == nullptr) {
        return nullptr;
    }
    convertRows(format, width, height, dibTop(bits, width, height),
                -static_cast<ptrdiff_t>(dibRowBytes(width)), pixels);
    return pixels;
}

Sprite* createSprite(const Surface& format, const LoadedBitmap* bitmap) {
    if (bitmap == nullptr) {
        return nullptr;
    }
    auto* sprite = new (std::nothrow) Sprite;
    if (sprite == nullptr) {
        return nullptr;
    }
    *sprite = {nullptr, 0, 0};
    int32_t width = 0, height = 0;
    uint8_t* bits = renderToDib(bitmap, width, height);
    sprite->width = width;
    sprite->height = height;
    sprite->pixels = convertDibRows(format, width, height, bits);
    freeDib(bits);
    return sprite;
}

void freeSprite(Sprite* sprite) {
    if (sprite != nullptr) {
        delete[] sprite->pixels;
        delete sprite;
    }
}

bool loadBackground() {
    if (!laneDecoded) {
        laneDecoded = true;
        if (bitmapSource != nullptr) {
            LoadedBitmap* bitmap = loadBitmap(LANE_PICTURE);
            laneDib = renderToDib(bitmap, laneWidth, laneHeight);
            deleteBitmap(bitmap);
            if (laneDib != nullptr) {
                laneTop = dibTop(laneDib, laneWidth, laneHeight);
                laneStep = -static_cast<ptrdiff_t>(dibRowBytes(laneWidth));
            }
        } else {
            const Picture lane = findPicture(LANE_PICTURE);
            laneTop = lane.pixels;
            laneWidth = lane.width;
            laneHeight = lane.height;
            laneStep = 3 * static_cast<ptrdiff_t>(lane.width);
        }
    }
    allocateBuffer(backgroundBuffer); // the first time only; later the block is reused
    if (const Sprite* lane = convertedLanePicture()) {
        return blitOpaque(backgroundBuffer, 0, 0, screenWidth, screenHeight, lane, 0, 0);
    }
    return paintLanePicture();
}

void loadAllSprites() {
    for (int32_t i = 0; i < SPRITE_COUNT; ++i) {
        freeSprite(spriteTable[i]); // a table left from an earlier run in this process
        if (bitmapSource == nullptr) {
            // Built in, decoded by the build: only the conversion is left.
            const Picture picture = findPicture(FIRST_SPRITE + i);
            spriteWidths[i] = picture.width;
            spriteHeights[i] = picture.height;
            spriteTable[i] = spriteOfPicture(workBuffer, picture);
            continue;
        }
        LoadedBitmap* bitmap = loadBitmap(FIRST_SPRITE + i);
        spriteWidths[i] = bitmap ? bitmap->width : 0;
        spriteHeights[i] = bitmap ? bitmap->height : 0;
        spriteTable[i] = createSprite(workBuffer, bitmap);
        deleteBitmap(bitmap);
        platformLoadingStep();
    }
    tableCurrent = true;
    tableFormat = workBuffer.properties.ffFormat;
}

void freeAllSprites() {
    for (Sprite*& sprite : spriteTable) {
        freeSprite(sprite);
        // Cleared, so that a later start-up in the same process cannot free them twice.
        sprite = nullptr;
    }
    dropLanePicture();
}
