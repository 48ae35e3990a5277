#include "sim/match.h"

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/sound_effects.h"
#include "sim/ball.h"
#include "sim/ball_log.h"
#include "sim/game_reset.h"
#include "sim/pins.h"
#include "sim/random.h"
#include "sim/saved_files.h"
#include "sim/scoring.h"
#include "sim/upcalls.h"

namespace {

// A table with the right magic keeps every entry that is whole; only the
// damaged ones start empty again. True when any entry had to be replaced.
bool repairHighScoreEntries() {
    bool repaired = false;
    for (HighScoreEntry& entry : game.highScores.entries) {
        if (!highScoreEntryInRange(entry)) {
            resetHighScoreEntry(entry);
            repaired = true;
        }
    }
    return repaired;
}

} // namespace

void loadGameData() {
    seedRandom();
    recoverSavedFiles();

    // A record with a value the game cannot use is as unreadable as one with a
    // wrong magic: it starts from its defaults, which are written back at once.
    loadSettings();
    if (game.settings.magic != SETTINGS_MAGIC || !settingsInRange(game.settings)) {
        defaultSettings();
        saveSettings();
    }
    // A binding that shares its thread may let others run between the files.
    platformLoadingStep();

    loadGameFiles();
    bool replaced = false;
    if (game.match.magic != MATCH_MAGIC || !matchRecordInRange(game.match)) {
        // Exactly as with no file at all: nothing of the refused record stays,
        // not even the drawer's stage.
        resetMatchRecord();
        restoreDrawerPositions(game.match.drawerState);
        replaced = true;
    }
    if (game.highScores.magic != HIGH_SCORE_MAGIC) {
        resetHighScoreTable();
        replaced = true;
    } else if (repairHighScoreEntries()) {
        replaced = true;
    }
    // A finished match whose games the saved table lacks enters them before
    // anything else is done with it.
    const bool entered = enterMatchLeftWaiting();
    // One save for all, so that a failure is told once.
    if (replaced || entered) {
        saveGameFiles();
    }
    platformLoadingStep();

    // The balls kept with the match belong to it only while they agree with it.
    keepBallLogsOfMatch();
    resumeTenthFrameRack();

    applySettings();
    // Not after a restart on the built-in table: the match's own, as before it.
    applyResumedMatchDifficulty();

    game.match.gameReady = 1;
    game.shell.menuPage = 1;
    game.shell.helpMode = false;
}

void loadNoGameData() {
    seedRandom();
    game.programDirectory[0] = '\0';
    defaultSettings();
    resetMatchRecord();
    resetHighScoreTable();
    clearBallLogs();
    applySettings();
    game.match.gameReady = 1;
    game.shell.menuPage = 1;
    game.shell.helpMode = false;
}

void applySettings() {
    applyVolumeToDevices(game.settings.volume);
    setTickPeriod();
    applyLaneOil();
    // Acts only while no match is in progress.
    applyThrowDifficulty();
}

void applyLaneOil() {
    game.match.hookStart = hookStartForOil(game.settings.laneOil);
}

void startNewGame(int type) {
    MatchRecord& m = game.match;

    // With no match in progress the current throw difficulty takes effect.
    m.matchOver = 1;
    applyThrowDifficulty();
    m.throwDifficulty = game.settings.throwDifficulty;

    m.currentPlayer = 0;
    switch (type) {
    case 1:
        m.playerCount = 1;
        m.vsComputer = 0;
        break;
    case 2:
        m.playerCount = 2;
        m.vsComputer = 1;
        break;
    case 3:
        m.playerCount = 2;
        m.vsComputer = 0;
        break;
    default:
        break;
    }

    game.shell.menuPage = 1;
    game.shell.helpPage = 1;
    game.flags.resetRackAfterScatter = false;
    game.flags.keepRackForExtraBall = false;
    game.shell.redrawAll = true;
    game.ball.trailCount = 0;

    resetRack();
    resetBall();

    m.matchOver = 0;
    m.liveSeat = 0; // a live match sets its own after
    game.flags.pinsFlying = false;
    game.flags.scatterTicks = 0;
    m.awaitingThrow = 1;
    m.awaitingContinue = 0;
    game.stroke.strokeAccepted = false;
    game.flags.ballRolling = false;

    resetScoreSheet(m.sheets[0]);
    resetScoreSheet(m.sheets[1]);
    clearBallLogs();

    applySettings();
}
