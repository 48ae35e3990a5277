// Starting and restarting matches, and applying the settings.
#pragma once

#include <cstdint>

// The lane row where the ball starts to hook on a lane oil of 1..8: the more
// oil, the later the hook.
constexpr int32_t hookStartForOil(int32_t laneOil) {
    return laneOil * 10 + 150;
}

void loadGameData();
// Start-up's settings, match and table as a fresh installation has them, in
// memory only (no data folder is known, so no save writes them).
void loadNoGameData();
void applySettings();
void applyLaneOil();
void startNewGame(int type);
