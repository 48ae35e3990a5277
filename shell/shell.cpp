#include "shell/shell.h"

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/sprites.h"
#include "platform/surface.h"
#include "platform/tones.h"
#include "shell/celebrations.h"
#include "shell/dialogs.h"
#include "shell/initials.h"
#include "shell/live.h"
#include "shell/menu_panel.h"
#include "shell/watch.h"
#include "sim/ball.h"
#include "sim/ball_log.h"
#include "sim/computer.h"
#include "sim/match.h"
#include "sim/pins.h"
#include "sim/saved_files.h"
#include "sim/upcalls.h"
#include "view/lane_view.h"

namespace {

constexpr int32_t SLOWEST_SPEED = 1;
constexpr int32_t FASTEST_SPEED = 8;

int32_t clampedSpeed(int32_t speed) {
    if (speed < SLOWEST_SPEED) {
        return SLOWEST_SPEED;
    }
    if (speed > FASTEST_SPEED) {
        return FASTEST_SPEED;
    }
    return speed;
}

bool computerMustWait() {
    const MatchRecord& m = game.match;
    const SimFlags& f = game.flags;
    return !f.pinsFlying && m.awaitingThrow && !f.ballRolling && m.vsComputer &&
           m.currentPlayer == 1;
}

} // namespace

int32_t tickPeriod() {
    return 90 - 10 * clampedSpeed(game.settings.animationSpeed);
}

void setTickPeriod() {
    game.settings.animationSpeed = clampedSpeed(game.settings.animationSpeed);
    platformSetTickTimer(tickPeriod());
}

void onWindowCreated() {
    platformSetTickTimer(FIRST_TICK_PERIOD);
}

namespace {

void startUpFrom(bool savedFiles) {
    screenWidth = static_cast<int32_t>(displaySurface.properties.cxWidth);
    screenHeight = static_cast<int32_t>(displaySurface.properties.cyHeight);
    // Without the display or the buttons nothing is loaded: the game shows
    // no picture until it is closed.
    if (!platformOpenDisplay()) {
        return;
    }
    if (!platformOpenInput()) {
        return;
    }
    // Between the loading steps a binding that shares its thread may let
    // others run (the page's browser); the sprites give it turns of their own.
    loadBackground();
    platformLoadingStep();
    if (savedFiles) {
        findProgramDirectory();
        loadGameData();
    } else {
        loadNoGameData();
    }
    platformLoadingStep();
    loadAllSprites();
    colourKey = colourToPixel(workBuffer, KEY_COLOUR);
    allocateBuffer(workBuffer);
}

} // namespace

void startUp() {
    startUpFrom(true);
}

void startUpWithoutFiles() {
    startUpFrom(false);
}

void shutDown() {
    // When start-up stopped before the saved files were read, the area holds
    // nothing of the player's: writing it would replace the match, the high
    // scores and the settings on disk with empty records.
    if (game.match.gameReady) {
        saveGameFiles();
        saveSettings();
    }
    platformCloseDisplay();
    platformCloseInput();
    freeAllSprites();
    platformSleep(FINAL_WAIT);
}

void onTickTimer() {
    ShellState& s = game.shell;
    if (s.closeDownInBox && s.closeUpInBox) {
        s.closeDownInBox = false;
        s.closeUpInBox = false;
        platformPostClose();
        return;
    }
    if (s.dialogShowing) {
        return;
    }
    if (!s.celebrationPause && !s.computerDelayArmed) {
        gameTick();
        return;
    }
    // The expiry that ends a pause does not tick; the computer's pause wins
    // over a celebration armed in the same tick.
    if (s.computerDelayArmed) {
        setTickPeriod();
        s.computerDelayArmed = false;
        s.computerTurnDue = true;
        return;
    }
    setTickPeriod();
    s.celebrationPause = false;
}

void gameTick() {
    ShellState& s = game.shell;
    SimFlags& f = game.flags;
    if (f.ballRolling && menuPanelAway()) { // the ball waits for the panel
        rollStep();
    }
    if (game.match.gameReady) {
        composeFrame();
        if (s.celebrationKind > 0 && !f.pinsFlying) {
            celebrate();
        }
        if (s.computerTurnDue) {
            computerTurn();
            s.computerTurnDue = false;
        } else if (computerMustWait()) {
            platformSetTickTimer(COMPUTER_DELAY);
            s.computerDelayArmed = true;
        }
    }
    if (f.pinsFlying) {
        s.redrawAll = true;
        --f.scatterTicks;
        if (f.scatterTicks <= 0) {
            endScatter();
        }
    }
    attach(displaySurface, platformBeginDraw());
    copyFrom(displaySurface, workBuffer);
    platformEndDraw();
    // A watched game hands the game its next pen event between two ticks, as
    // a player's pen would; it judges a ball that ended its roll on this tick
    // before a finished game's balls are handed to the history.
    watchTick();
    // So does the other seat of a live match; a ball of this seat's that
    // ended its roll is noted for the board.
    liveTick();
    // A ball that ended its roll on this tick is saved only now, with its
    // frame already shown, and a game it finished then enters the history.
    saveScoredBall();
}

// Enter and the loss of focus end the game, except while a dialog is up (the
// dialog's own appearance takes the focus from the game window). On the
// initials page Enter presses Ok instead, as a tap on it would, click and all.
void onEnterKey() {
    if (initialsTyping()) {
        pressInitialsOk();
        playTone(CLICK_TONE, game.settings.volume);
    } else if (!game.shell.dialogShowing) {
        platformPostClose();
    }
}

bool initialsTyping() {
    const ShellState& s = game.shell;
    return s.menuOpen && s.menuPage == PAGE_INITIALS && !s.dialogShowing && !s.helpMode &&
           !s.highScoreShown && !s.scoreCardShown;
}

void onTypedKey(char key) {
    if (!initialsTyping()) {
        return;
    }
    if (key >= 'A' && key <= 'Z') {
        applyInitialsKey(key - 'A');
    } else if (key == ' ') {
        applyInitialsKey(KEY_BLANK);
    } else if (key == '\b') {
        eraseInitialsSlot();
    } else {
        return;
    }
    playTone(CLICK_TONE, game.settings.volume); // as the tap on the key sounds
}

std::string typedKeyName(char key) {
    if (key >= 'A' && key <= 'Z') {
        return std::string(1, static_cast<char>(key - 'A' + 'a'));
    }
    return key == ' ' ? "space" : "backspace";
}

bool typedKeyFromName(std::string_view name, char& key) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        key = static_cast<char>(name[0] - 'a' + 'A');
    } else if (name == "space") {
        key = ' ';
    } else if (name == "backspace") {
        key = '\b';
    } else {
        return false;
    }
    return true;
}

void onFocusLost() {
    // A live match goes on while the game is out of sight: the board waits
    // for no one, and the seat keeps following it.
    if (!game.shell.dialogShowing && !liveMatchActive()) {
        platformPostClose();
    }
}

// Ctrl+Q: the window is told it lost the focus, then asked to close.
void onQuitCommand() {
    onFocusLost();
    platformPostClose();
}

void onAboutCommand() {
    showAbout();
}
