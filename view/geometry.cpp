/*
 * Scales logical coordinates by 3/2 and uses them to draw keyed sprites, or copy back lane
 * background, in the shared work buffer.
 */
#include "view/geometry.h"

#include "platform/sprites.h"
#include "platform/surface.h"
#include "sim/upcalls.h"

int32_t toScreenX(int32_t x) {
    return (3 * x) / 2;
}

int32_t toScreenY(int32_t y) {
    return (3 * y) / 2 + TITLE_BAND_HEIGHT;
}

void drawSpriteAtPixel(SpriteId id, int32_t x, int32_t y) {
    if (id < FIRST_SPRITE || id > LAST_SPRITE) {
        return;
    }
    const int32_t i = id - FIRST_SPRITE;
    blitKeyed(workBuffer, x, y + TITLE_BAND_HEIGHT, spriteWidths[i], spriteHeights[i],
              spriteTable[i], colourKey, 0, 0);
}

// The band is taken off here because drawSpriteAtPixel adds it again.
void drawSprite(SpriteId id, int32_t x, int32_t y) {
    drawSpriteAtPixel(id, toScreenX(x), toScreenY(y) - TITLE_BAND_HEIGHT);
}

void restoreLaneRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t sx = toScreenX(x);
    const int32_t sy = toScreenY(y);
    const int32_t sw = (3 * w) / 2;
    const int32_t sh = (3 * h) / 2;
    // All or nothing: a rectangle reaching outside the lane picture is refused whole.
    if (sx < 0 || sy < 0 || sx + sw > LANE_PICTURE_WIDTH || sy + sh > LANE_PICTURE_HEIGHT) {
        return;
    }
    // Source and destination use the same position, so the lane picture includes the title band. A
    // logical y of -17 still passes, as it maps to row 1.
    blitOpaque(workBuffer, sx, sy, sw, sh, spriteTable[LANE_PICTURE - FIRST_SPRITE], sx, sy);
}
