// The score strip on the lane and the full score card.
#pragma once

#include <cstdint>

#include "data/game_data.h"

void drawNumber3(int32_t value, int32_t x, int32_t y);
void drawMiniScoreboard();
void drawScoreCardGrid();
void drawScoreCard();
void drawCardSheet(const ScoreSheet& sheet, int32_t dy);
void drawCardInitials(const int32_t letters[3], int32_t y);
