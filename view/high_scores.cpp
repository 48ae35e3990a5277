// Not built yet: empty until its work lands.
#include "view/high_scores.h"

void captureHighScores() {}
void drawHighScorePage() {}
int32_t highScoreCode(int32_t) {
    return 0;
}
