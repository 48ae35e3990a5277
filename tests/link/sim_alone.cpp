// The rules on their own: a strike scored on a fresh sheet, to show that what
// is linked also runs.
#include "data/game_data.h"
#include "sim/game_reset.h"
#include "sim/scoring.h"

int main() {
    resetGameData();
    resetMatchRecord();
    game.match.matchOver = 0;
    recordBall(10);
    const ScoreSheet& sheet = game.match.sheets[0];
    return sheet.marksShown == 2 && sheet.totals[0] == TOTAL_UNKNOWN ? 0 : 1;
}
