// Not built yet: empty until its work lands.
#include "sim/match.h"

void loadGameData() {}
void applySettings() {}
void applyLaneOil() {}
void startNewGame(int) {}
