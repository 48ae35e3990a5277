#include "shell/game_api.h"

#include "data/game_data.h"
#include "platform/sound_effects.h"
#include "platform/surface.h"
#include "shell/shell.h"
#include "sim/game_reset.h"

void openGame(const PlatformBinding& binding) {
    resetGameData();
    selectPlatformBinding(&binding);
    constructSurfaces();
    createSoundEffects();
    onWindowCreated();
    startUp();
}

void closeGame(void (*finishVoices)()) {
    shutDown();
    if (finishVoices != nullptr) {
        finishVoices();
    }
    destroySoundEffects();
    destroySurfaces();
    selectPlatformBinding(nullptr);
}
