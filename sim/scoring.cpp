// Not built yet: empty until its work lands.
#include "sim/scoring.h"

void recordBall(int32_t) {}
void computeTotals(ScoreSheet&) {}
void continueAfterRoll() {}
