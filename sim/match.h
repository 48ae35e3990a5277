// Starting and restarting matches, and applying the settings.
#pragma once

void loadGameData();
// Start-up's settings, match and table as a fresh installation has them, in
// memory only (no data folder is known, so no save writes them).
void loadNoGameData();
void applySettings();
void applyLaneOil();
void startNewGame(int type);
