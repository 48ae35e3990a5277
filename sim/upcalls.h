// What the rules ask of the layers above them: the few steps of a rule that
// belong to the history, the shell or the pictures. Each is defined where its job lives
// (named beside it); the rules call it at the moment the rule says, so the
// order of every effect stays where the rule is written.
#pragma once

#include <cstdint>

#include "data/game_data.h"

// shell/shell.cpp: a new match restarts the tick timer at the animation
// speed's period, which the shell keeps.
void setTickPeriod();

// shell/taps.cpp: a pen-up that the stroke rule did not take as a throw is a
// tap, tried against the screen's controls.
void dispatchTap();

// shell/dialogs.cpp: the third rejected stroke in a row brings Quick Help.
void showQuickHelp();

// shell/menu_panel.cpp: the finished match brings the menu panel back in.
void openMenuPanelIfIdle();

// view/high_scores.cpp: the finished match's games enter the high-score table.
void captureHighScores();

// view/geometry.cpp: each flying pin of the scatter is drawn as it moves.
void drawSprite(int32_t id, int32_t x, int32_t y);

// view/lane_map.cpp: a restored match puts the lane map's drawer where it was.
void restoreDrawerPositions(int32_t state);

// record/finished_games.cpp: a seat's finished game enters the history file,
// which the history's own layer keeps; the tick calls it once the game's frame
// is shown.
void appendFinishedGame(int32_t seat);

// shell/live.cpp: in a live match the lane is the board's on the other
// seat's turn, and while a ball of the board's is played on it: the device's
// pen throws nothing there. Open: the pen is the player's (and always for the
// board's own balls, fed through the replay). Taps: its pen-ups are taps
// only (the menu, the score card), its strokes keep nothing. Closed: a ball of
// the board's is under way, and the pen reaches nothing at all.
enum class PenGate { Open, Taps, Closed };
PenGate lanePenGate();
