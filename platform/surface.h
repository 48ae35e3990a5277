// 16-bit surfaces with the display's own layout, the colour conversion, the
// blit with its clipping and colour key, the pixel write, the fill and the copy.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct Sprite;

struct Surface {
    uint16_t* origin; // pixel (0, 0); null while the surface has no pixels
    uint16_t* buffer; // owned block; null for the display surface
    DisplayProperties properties;
    uint16_t* cursor; // running write position of fillWorkRect
    int32_t xPitch;   // pixels from a pixel to its right neighbour
    int32_t yPitch;   // pixels from a pixel to the one below
    int32_t lowOffset;
    int32_t highOffset;
};

struct Rect {
    int32_t left, top, right, bottom; // right and bottom exclusive
};

constexpr uint32_t KEY_COLOUR = 0xC639F9; // red 249, green 57, blue 198
constexpr int32_t NO_KEY = 0xFFFF;

extern Surface backgroundBuffer;
extern Surface workBuffer;
extern Surface displaySurface;
extern uint16_t colourKey;
extern int32_t screenWidth;
extern int32_t screenHeight;

// Give a surface the display's properties and no pixels (freeing any it owned).
void constructSurface(Surface& s);
void destroySurface(Surface& s);
// The three surfaces anew from the current platform, without pixels.
void constructSurfaces();
void destroySurfaces();

bool allocateBuffer(Surface& s);
void attach(Surface& s, uint16_t* pixels);
bool copyFrom(Surface& s, const Surface& source);
bool plot(Surface& s, uint32_t x, uint32_t y, uint32_t value);
uint16_t colourToPixel(const Surface& s, uint32_t colour);
bool blit(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
          int32_t srcX, int32_t srcY, int32_t key);
bool blitOpaque(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
                int32_t srcX, int32_t srcY);
bool blitKeyed(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
               int32_t key, int32_t srcX, int32_t srcY);
void fillWorkRect(const Rect& rect, uint32_t colour);
