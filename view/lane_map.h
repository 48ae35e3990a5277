// The lane map drawer at the left edge: pieces, pin diagram and the ball's path.
#pragma once

#include <cstdint>

void drawLaneMapDrawer();
void drawTrailSegment(int32_t lateralA, int32_t distanceA, int32_t lateralB, int32_t distanceB);
void onDrawerTap();
void restoreDrawerPositions(int32_t state);
