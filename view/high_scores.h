// The high-score table: entering finished games and the high-score screen.
#pragma once

#include <cstdint>

constexpr int32_t HIGH_SCORE_ENTRIES = 8;

// Enters the finished match's games into the entry of its throw difficulty.
void captureHighScores();
// The entry highScorePage over the score-card grid, with its code and difficulty.
void drawHighScorePage();
// The code players quote with an entry: a weighted sum of its inputs.
int32_t highScoreCode(int32_t entryIndex);
// The code's four shown digits, thousands first; a digit below 0 shows as 0.
void highScoreCodeDigits(int32_t code, int32_t digits[4]);
