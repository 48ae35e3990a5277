// The high-score table: entering finished games and the high-score screen.
#pragma once

#include <cstdint>

void captureHighScores();
void drawHighScorePage();
int32_t highScoreCode(int32_t entryIndex);
