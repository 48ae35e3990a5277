// Not built yet: empty until its work lands.
#include "view/lane_map.h"

void drawLaneMapDrawer() {}
void drawTrailSegment(int32_t, int32_t, int32_t, int32_t) {}
void onDrawerTap() {}
void restoreDrawerPositions(int32_t) {}
