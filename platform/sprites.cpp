// Not built yet: empty until its work lands.
#include "platform/sprites.h"

Sprite* spriteTable[SPRITE_COUNT];
int32_t spriteWidths[SPRITE_COUNT];
int32_t spriteHeights[SPRITE_COUNT];
LoadedBitmap* loadBitmap(int32_t) {
    return nullptr;
}
LoadedBitmap* loadBitmapFromBytes(const uint8_t*, uint32_t) {
    return nullptr;
}
void deleteBitmap(LoadedBitmap*) {}
Sprite* createSprite(const Surface&, const LoadedBitmap*) {
    return nullptr;
}
uint8_t* renderToDib(const LoadedBitmap*, int32_t&, int32_t&) {
    return nullptr;
}
void freeDib(uint8_t*) {}
uint16_t* convertDibRows(const Surface&, int32_t, int32_t, const uint8_t*) {
    return nullptr;
}
void freeSprite(Sprite*) {}
bool loadBackground() {
    return false;
}
void loadAllSprites() {}
void freeAllSprites() {}
