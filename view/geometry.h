// Logical coordinates (160 x 196 below a 26-pixel title band, scale 3/2) and
// the three drawing operations every screen uses.
#pragma once

#include <cstdint>

constexpr int32_t TITLE_BAND_HEIGHT = 26;
constexpr int32_t LOGICAL_WIDTH = 160;
constexpr int32_t LOGICAL_HEIGHT = 196;

using SpriteId = int32_t; // bitmap resource number 500..686

int32_t toScreenX(int32_t x);
int32_t toScreenY(int32_t y);
int32_t penToLogicalX(int32_t px);
int32_t penToLogicalY(int32_t py);

void drawSprite(SpriteId id, int32_t x, int32_t y);
void drawSpriteAtPixel(SpriteId id, int32_t x, int32_t y);
void restoreLaneRect(int32_t x, int32_t y, int32_t w, int32_t h);
