// Not built yet: empty until its work lands.
#include "view/geometry.h"

int32_t toScreenX(int32_t) {
    return 0;
}
int32_t toScreenY(int32_t) {
    return 0;
}
int32_t penToLogicalX(int32_t) {
    return 0;
}
int32_t penToLogicalY(int32_t) {
    return 0;
}
void drawSprite(SpriteId, int32_t, int32_t) {}
void drawSpriteAtPixel(SpriteId, int32_t, int32_t) {}
void restoreLaneRect(int32_t, int32_t, int32_t, int32_t) {}
