// Starting and restarting matches, and applying the settings.
#pragma once

void loadGameData();
void applySettings();
void applyLaneOil();
void startNewGame(int type);
