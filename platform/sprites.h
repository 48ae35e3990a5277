// The bitmaps FIRST_SPRITE..LAST_SPRITE converted once into sprites in the
// display's pixel format.
#pragma once

#include <cstdint>

#include "platform/resources.h"
#include "platform/surface.h"
#include "resources/sprite_ids.h"

constexpr int32_t LANE_PICTURE = FIRST_SPRITE;

struct Sprite {
    uint16_t* pixels; // width * height values, top row first; null when conversion failed
    int32_t width;
    int32_t height;
};

extern Sprite* spriteTable[SPRITE_COUNT];
extern int32_t spriteWidths[SPRITE_COUNT];
extern int32_t spriteHeights[SPRITE_COUNT];

// A decoded bitmap resource: its size and the colour (0x00BBGGRR) of every
// pixel, top row first.
struct LoadedBitmap {
    int32_t width;
    int32_t height;
    uint32_t* colours;
};

// Where the bitmaps come from: the resources built into the program, unless
// another source has been chosen (null goes back to the built-in ones).
using BitmapSource = ResourceBytes (*)(int32_t id);
void setBitmapSource(BitmapSource source);

// Decodes bitmap id (BMP, 24-bit or 8-bit palettised); null when it is missing
// or damaged.
LoadedBitmap* loadBitmap(int32_t id);
LoadedBitmap* loadBitmapFromBytes(const uint8_t* bytes, uint32_t size);
void deleteBitmap(LoadedBitmap* bitmap);

Sprite* createSprite(const Surface& format, const LoadedBitmap* bitmap);
// The 24-bit bottom-up copy with rows padded to a multiple of 4 pixels; the
// caller frees it with freeDib. Null (width and height 0) for a null bitmap.
uint8_t* renderToDib(const LoadedBitmap* bitmap, int32_t& width, int32_t& height);
void freeDib(uint8_t* bits);
uint16_t* convertDibRows(const Surface& format, int32_t width, int32_t height, const uint8_t* bits);
void freeSprite(Sprite* sprite);

// Paints the lane picture into the background buffer: at start-up and on every
// full rebuild of the lane's scene.
bool loadBackground();
void loadAllSprites();
void freeAllSprites();
