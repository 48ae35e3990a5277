/*
 * Brackets a binding's run: opening builds the game in a fixed order under the chosen binding, and
 * closing takes it apart, with the binding let go last.
 */
#include "shell/game_api.h"

#include "data/game_data.h"
#include "platform/sound_effects.h"
#include "platform/surface.h"
#include "shell/live.h"
#include "shell/shell.h"
#include "sim/game_reset.h"

namespace {

void openOn(const PlatformBinding& binding, void (*start)()) {
    resetGameData();
    forgetLiveMatch();
    selectPlatformBinding(&binding);
    constructSurfaces();
    createSoundEffects();
    onWindowCreated();
    start();
}

} // namespace

void openGame(const PlatformBinding& binding) {
    openOn(binding, startUp);
}

void openGameWithoutFiles(const PlatformBinding& binding) {
    openOn(binding, startUpWithoutFiles);
}

void closeGame(void (*finishVoices)()) {
    shutDown();
    // The voices finish while the sound effects still exist; null skips the step.
    if (finishVoices != nullptr) {
        finishVoices();
    }
    destroySoundEffects();
    destroySurfaces();
    selectPlatformBinding(nullptr);
}
