/*
 * Puts the shared game area, or one record in it, into a known starting state. The whole area is
 * reset once before main; the other functions each restore one part of it, and the match and
 * high-score resets build on the score sheet's.
 */
#include "sim/game_reset.h"

#include <cstring>

#include "sim/pins.h"

// Also blanks the data folder's name, so dataFolderPath returns an empty path until it is set
// again, and leaves the match, settings and high-score records without their magic.
void resetGameData() {
    std::memset(&game, 0, sizeof game);

    game.ball.distance = -24064;
    game.ball.lateral = 20480;
    loadBuiltInHitTable(game.hitTable);
    game.randomState = 1;

    ShellState& s = game.shell;
    s.menuOpen = true;
    s.menuPage = 1;
    s.panelX = 85;
    s.helpPage = 1;
    s.chosenGameType = 1;
    s.redrawAll = true;

    LaneViewState& v = game.laneView;
    v.initialRebuild = true;
    v.drawerState = 2;
    v.drawerMiddleY = 26;
    v.drawerBottomY = 70;
}

namespace {
// The area starts in its program-start state before main runs.
const bool areaReady = (resetGameData(), true);
} // namespace

void resetScoreSheet(ScoreSheet& sheet) {
    // Frame 1, ball 1 is what noteBall takes as a new game, giving it a fresh id and an empty log.
    sheet.ballInFrame = 1;
    sheet.frame = 1;
    std::memset(sheet.marks, 0, sizeof sheet.marks);
    std::memset(sheet.framePins, 0, sizeof sheet.framePins);
    std::memset(sheet.totals, 0, sizeof sheet.totals);
    sheet.marksShown = 0;
    sheet.framesShown = 0;
    sheet.finished = 0;
}

void resetMatchRecord() {
    MatchRecord& m = game.match;
    // Every byte not set below, the padding and the drawer's stage included,
    // is zero, as in a fresh installation.
    std::memset(&m, 0, sizeof m);
    m.matchOver = 1;
    m.gameReady = 1;
    m.currentPlayer = 0;
    m.playerCount = 1;
    m.vsComputer = 0;
    m.awaitingThrow = 0;
    m.awaitingContinue = 0;
    // Letters count from A as 0.
    const int32_t one[3] = {14, 13, 4};  // O N E
    const int32_t two[3] = {19, 22, 14}; // T W O
    for (int i = 0; i < 3; ++i) {
        m.initials[0][i] = one[i];
        m.initials[1][i] = two[i];
    }
    resetScoreSheet(m.sheets[0]);
    resetScoreSheet(m.sheets[1]);
    for (int32_t& pin : m.pins) {
        pin = 1;
    }
    // In whole lane units. The ball stands at 196 after ten moves and 225 after eleven, so the
    // hook first acts on the twelfth rollStep.
    m.hookStart = 200;
    m.liveSeat = 0;
    std::memset(m.reserved, 0, sizeof m.reserved);
    m.magic = MATCH_MAGIC;
}

void resetHighScoreEntry(HighScoreEntry& entry) {
    resetScoreSheet(entry.games[0]);
    resetScoreSheet(entry.games[1]);
    for (auto& letters : entry.gameInitials) {
        for (int32_t& letter : letters) {
            // Zero would read as the letter A.
            letter = -1;
        }
    }
}

void resetHighScoreTable() {
    for (HighScoreEntry& e : game.highScores.entries) {
        resetHighScoreEntry(e);
    }
    game.highScores.magic = HIGH_SCORE_MAGIC;
}

void defaultSettings() {
    Settings& s = game.settings;
    std::memset(s.reserved, 0, sizeof s.reserved);
    s.volume = 8;
    s.animationSpeed = 4;
    s.laneOil = 4;
    // At 4 the computer draws an aim error on every throw: its limit is 15 - 4 = 11, and the
    // number tested is at most 10.
    s.opponentDifficulty = 4;
    s.throwDifficulty = 1;
    s.magic = SETTINGS_MAGIC;
}

void resetRack() {
    for (int32_t& pin : game.match.pins) {
        pin = 1;
    }
    // Only the index goes back to 0; the old trail samples stay until rollStep overwrites them.
    game.ball.trailCount = 0;
    game.shell.redrawAll = true;
}
