// 16-bit surfaces with the display's own layout, the colour conversion, the
// blit with its clipping and colour key, the pixel write, the fill, the copy
// and the restore of what was drawn since a copy.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct Sprite;

struct Rect {
    int32_t left, top, right, bottom; // right and bottom exclusive
};

// Every write to a surface's pixels goes through the calls below, which keep
// what the surface is known to hold: since it was last made equal to
// `sameAs` (copied from it whole), when that surface's last write was
// `sameAsWrite`, nothing of it but `drawn` has been written. A write made
// through `origin` by other code must be followed by surfaceWritten(), or a
// restore would leave it in place.
struct Surface {
    uint16_t* origin; // pixel (0, 0); null while the surface has no pixels
    uint16_t* buffer; // owned block; null for the display surface
    DisplayProperties properties;
    uint16_t* cursor; // running write position of fillWorkRect
    int32_t xPitch;   // pixels from a pixel to its right neighbour
    int32_t yPitch;   // pixels from a pixel to the one below
    int32_t lowOffset;
    int32_t highOffset;
    uint64_t lastWrite; // the write count of all surfaces at this one's last write
    const Surface* sameAs;
    uint64_t sameAsWrite;
    Rect drawn; // in pixels; empty (right <= left) when nothing was drawn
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
// The same pixels copyFrom gives, copying only the part of `s` drawn since it
// was last copied from `source`, when neither was written otherwise since and
// both have the same layout; the whole frame otherwise.
bool restoreFrom(Surface& s, const Surface& source);
// The pixels were written by other code: `s` is no longer known to equal any
// surface, and a surface copied from it is copied whole again.
void surfaceWritten(Surface& s);
// For the tests: while on, restoreFrom copies the whole frame, as copyFrom
// does, so that its frames can be compared with those of the narrowed restore.
void restoreWholeFrames(bool on);
bool plot(Surface& s, uint32_t x, uint32_t y, uint32_t value);
uint16_t colourToPixel(const Surface& s, uint32_t colour);
bool blit(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
          int32_t srcX, int32_t srcY, int32_t key);
bool blitOpaque(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
                int32_t srcX, int32_t srcY);
bool blitKeyed(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, const Sprite* sprite,
               int32_t key, int32_t srcX, int32_t srcY);
void fillWorkRect(const Rect& rect, uint32_t colour);
