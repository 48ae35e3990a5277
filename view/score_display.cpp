// Not built yet: empty until its work lands.
#include "view/score_display.h"

void drawNumber3(int32_t, int32_t, int32_t) {}
void drawMiniScoreboard() {}
void drawScoreCardGrid() {}
void drawScoreCard() {}
void drawCardSheet(const ScoreSheet&, int32_t) {}
void drawCardInitials(const int32_t*, int32_t) {}
