// The shell's logic: the tick, the timer decisions, start-up and shutdown, and
// the routing of keys, focus loss and commands; what a binding calls of them is
// in shell/game_api.h.
#pragma once

#include <cstdint>

#include "shell/game_api.h" // the handlers a binding calls

constexpr int32_t FIRST_TICK_PERIOD = 40;
constexpr int32_t COMPUTER_DELAY = 1500;
constexpr int32_t FINAL_WAIT = 3000;

void startUp();
// Start-up on the area of a fresh installation, with no data folder: nothing
// is read, and no save can reach a file.
void startUpWithoutFiles();
void shutDown();
void gameTick();
void setTickPeriod();
// The normal tick period of the current animation speed (kept inside 1..8).
int32_t tickPeriod();

// The window was created: the first tick period.
void onWindowCreated();
