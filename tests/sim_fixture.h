// Small helpers shared by the rules tests: a match ready for its first ball,
// a rolled ball, and pen input given in logical coordinates.
#pragma once

#include <cstdint>

#include "data/game_data.h"
#include "sim/ball.h"
#include "sim/game_reset.h"
#include "sim/match.h"
#include "sim/stroke.h"

// A fresh area with a match in progress, the panel closed and the ball ready.
inline void startMatch(int32_t players = 1, bool vsComputer = false) {
    resetGameData();
    resetMatchRecord();
    defaultSettings();
    game.match.matchOver = 0;
    game.match.playerCount = players;
    game.match.vsComputer = vsComputer ? 1 : 0;
    game.match.hookStart = hookStartForOil(game.settings.laneOil);
    game.shell.menuOpen = false;
    game.shell.panelX = 160;
    resetBall();
}

// Runs roll steps until the roll ends; returns how many steps it took.
inline int32_t rollToPins() {
    int32_t steps = 0;
    while (game.flags.ballRolling && steps < 100) {
        rollStep();
        ++steps;
    }
    return steps;
}

// Screen pixels that land exactly on a logical point.
inline int32_t screenX(int32_t logicalX) {
    return logicalToPenX(logicalX);
}
inline int32_t screenY(int32_t logicalY) {
    return logicalToPenY(logicalY);
}
