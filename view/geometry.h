// Logical coordinates (160 x 196 below a 26-pixel title band, scale 3/2) and
// the three drawing operations every screen uses.
#pragma once

#include <cstdint>

constexpr int32_t TITLE_BAND_HEIGHT = 26;
constexpr int32_t LOGICAL_WIDTH = 160;
constexpr int32_t LOGICAL_HEIGHT = 196;
constexpr int32_t LANE_PICTURE_WIDTH = 240;
constexpr int32_t LANE_PICTURE_HEIGHT = 320;

using SpriteId = int32_t; // bitmap resource number FIRST_SPRITE..LAST_SPRITE

// The game's letters: A at LETTER_SPRITE, Z 25 after it.
constexpr SpriteId LETTER_SPRITE = 650;

// All divisions truncate toward zero, negative values included.
int32_t toScreenX(int32_t x);
int32_t toScreenY(int32_t y);

// The whole sprite, keyed, at the logical position; a number outside
// FIRST_SPRITE..LAST_SPRITE draws nothing.
void drawSprite(SpriteId id, int32_t x, int32_t y);
// As drawSprite, at screen column x and y pixels below the title band.
void drawSpriteAtPixel(SpriteId id, int32_t x, int32_t y);
// Copies a logical rectangle of the bare lane picture back onto the work
// buffer; a rectangle not wholly inside the picture copies nothing.
void restoreLaneRect(int32_t x, int32_t y, int32_t w, int32_t h);
