// What the rules ask of the layers above them, for the board: it rolls balls
// with no screen, no shell and no sound, so each call does nothing but the one
// step the proof relies on. Every pen-up is a throw or a refusal, the board's
// screen having no controls to tap.
#include "sim/stroke.h"
#include "sim/upcalls.h"

void setTickPeriod() {}

void dispatchTap() {
    throwOrReject();
}

void showQuickHelp() {}
void openMenuPanelIfIdle() {}
void captureHighScores() {}
void drawSprite(int32_t, int32_t, int32_t) {}
void restoreDrawerPositions(int32_t) {}

// The board's pen is every stroke's own.
PenGate lanePenGate() {
    return PenGate::Open;
}
