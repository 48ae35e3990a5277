// Every call sim/upcalls.h lists, doing nothing, for a program that links the
// rules without the layers above them. Weak, so that where a layer that answers
// some of them is linked too (view/, record/), its own take their place.
#include "sim/upcalls.h"

[[gnu::weak]] void setTickPeriod() {}
[[gnu::weak]] void dispatchTap() {}
[[gnu::weak]] void showQuickHelp() {}
[[gnu::weak]] void openMenuPanelIfIdle() {}
[[gnu::weak]] void captureHighScores() {}
[[gnu::weak]] void drawSprite(int32_t, int32_t, int32_t) {}
[[gnu::weak]] void restoreDrawerPositions(int32_t) {}
[[gnu::weak]] void appendFinishedGame(int32_t) {}
[[gnu::weak]] PenGate lanePenGate() {
    return PenGate::Open;
}
