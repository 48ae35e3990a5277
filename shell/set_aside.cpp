/*
 * Swaps the one global game for a scratch game and back, the heap copy doubling as the mark that
 * something is aside.
 */
#include "shell/set_aside.h"

#include <utility>

#include "shell/shell.h"
#include "sim/game_reset.h"
#include "sim/random.h"
#include "view/lane_view.h"

void setPlayersGameAside(SetAsideGame& aside, int32_t animationSpeed) {
    // A second call would overwrite the player's copy with the scratch game.
    if (aside.game) {
        return;
    }
    aside.game = std::make_unique<GameData>(game);
    aside.writer = setAsideFileWriter();
    aside.voices = setAsideVoices();
    // Taken before the reset and the defaults, so the player's volume carries over.
    const int32_t volume = game.settings.volume;
    resetGameData();
    seedRandom();
    defaultSettings();
    resetMatchRecord();
    resetHighScoreTable();
    game.settings.volume = volume;
    game.settings.animationSpeed = animationSpeed;
    game.shell.panelStep = 0;
    game.shell.panelX = PANEL_CLOSED_X;
}

void putPlayersGameBack(SetAsideGame& aside) {
    if (!aside.game) {
        return;
    }
    game = *aside.game;
    aside.game.reset();
    restoreFileWriter(std::move(aside.writer));
    aside.writer = FileWriterState{};
    restoreVoices(aside.voices);
    setTickPeriod();
    game.shell.redrawAll = true;
}
