// The bitmaps 500..686 converted once into sprites in the display's pixel format.
#pragma once

#include <cstdint>

#include "platform/surface.h"

constexpr int32_t FIRST_SPRITE = 500;
constexpr int32_t LAST_SPRITE = 686;
constexpr int32_t SPRITE_COUNT = 187;

struct Sprite {
    uint16_t* pixels; // width * height values, top row first; null when conversion failed
    int32_t width;
    int32_t height;
};

extern Sprite* spriteTable[SPRITE_COUNT];
extern int32_t spriteWidths[SPRITE_COUNT];
extern int32_t spriteHeights[SPRITE_COUNT];

// A decoded bitmap resource: its size and 24-bit pixels, top row first.
struct LoadedBitmap;

LoadedBitmap* loadBitmap(int32_t id);
LoadedBitmap* loadBitmapFromBytes(const uint8_t* bytes, uint32_t size);
void deleteBitmap(LoadedBitmap* bitmap);

Sprite* createSprite(const Surface& format, const LoadedBitmap* bitmap);
// The 24-bit bottom-up copy with rows padded to a multiple of 4 pixels; the
// caller frees it with freeDib.
uint8_t* renderToDib(const LoadedBitmap* bitmap, int32_t& width, int32_t& height);
void freeDib(uint8_t* bits);
uint16_t* convertDibRows(const Surface& format, int32_t width, int32_t height, const uint8_t* bits);
void freeSprite(Sprite* sprite);

bool loadBackground();
void loadAllSprites();
void freeAllSprites();
