// Not built yet: empty until its work lands.
#include "sim/pins.h"

void loadBuiltInHitTable(LaneHitTable&) {}
void applyThrowDifficulty() {}
int32_t laneRow(int32_t) {
    return 0;
}
int32_t pinPass(const LaneHitTable&, int32_t, const int32_t*, int32_t*) {
    return 0;
}
int32_t resolvePins() {
    return 0;
}
int32_t pinSideSpeed(int32_t) {
    return 0;
}
void scatterStep() {}
void endScatter() {}
