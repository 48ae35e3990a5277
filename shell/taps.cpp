// The tap dispatcher. Every pen-up is one tap at the pen's logical point; the
// overlays, the controls on the lane and the panel's page try it in a fixed
// order and the first that takes it ends the chain with a click. A tap nothing
// took is the end of a stroke: a throw, or a rejected stroke.
#include "shell/taps.h"

#include "data/game_data.h"
#include "platform/tones.h"
#include "shell/dialogs.h"
#include "shell/game_api.h"
#include "shell/menu_panel.h"
#include "sim/scoring.h"
#include "sim/stroke.h"
#include "sim/upcalls.h"
#include "view/help_pages.h"
#include "view/lane_map.h"

namespace {

constexpr int32_t HIGH_SCORE_PAGES = 8;

bool within(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}

// The help pages take every tap; only the bottom strip turns pages or leaves.
bool tapHelp(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    if (y >= 146) {
        if (x <= 60) {
            if (s.helpPage > 1) {
                --s.helpPage;
            }
        } else if (x <= 100) {
            s.helpMode = false;
        } else if (s.helpPage < HELP_PAGE_COUNT) {
            ++s.helpPage;
        }
    }
    return true;
}

// The high-score screen takes every tap: its top line asks to post the score,
// the line below turns to the next difficulty, anything else closes it.
bool tapHighScores(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    if (within(x, 0, 90) && within(y, 0, 11)) {
        showPostHiScore();
    } else if (within(x, 0, 80) && within(y, 12, 20)) {
        s.highScorePage = s.highScorePage + 1 >= HIGH_SCORE_PAGES ? 0 : s.highScorePage + 1;
    } else {
        s.highScoreShown = false;
        s.redrawAll = true;
    }
    return true;
}

// The card itself, whose "return to game" closes it.
bool onScoreCard(int32_t x, int32_t y) {
    return within(x, 0, 159) && within(y, 0, 159);
}

// The score card takes every tap and closes only for one on the card itself;
// the score board opens it, except during the player's own roll.
bool tapScoreCard(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    if (s.scoreCardShown) {
        if (onScoreCard(x, y)) {
            s.scoreCardShown = false;
            s.redrawAll = true;
        }
        return true;
    }
    if (!game.stroke.strokeAccepted && within(x, 19, 123) && within(y, 0, 26)) {
        s.scoreCardShown = true;
        return true;
    }
    return false;
}

bool tapContinue(int32_t x, int32_t y) {
    if (!game.match.awaitingContinue || !within(x, 40, 121) || !within(y, 38, 128)) {
        return false;
    }
    continueAfterRoll();
    game.shell.redrawAll = true;
    return true;
}

bool tapDrawer(int32_t x, int32_t y) {
    if (game.stroke.strokeAccepted || x > 15 || y > game.laneView.drawerBottomY + 90) {
        return false;
    }
    onDrawerTap();
    return true;
}

bool tapMenuButton(int32_t x, int32_t y) {
    if (game.stroke.strokeAccepted || !within(x, 130, 160) || !within(y, 47, 59)) {
        return false;
    }
    toggleMenuPanel();
    return true;
}

bool takeTap(int32_t x, int32_t y) {
    const ShellState& s = game.shell;
    if (s.helpMode) {
        return tapHelp(x, y);
    }
    if (s.highScoreShown) {
        return tapHighScores(x, y);
    }
    return tapScoreCard(x, y) || tapContinue(x, y) || tapDrawer(x, y) || tapMenuButton(x, y) ||
           (game.shell.menuOpen && tapMenuPage(x, y));
}

} // namespace

bool tapClosesScoreCard(int32_t x, int32_t y) {
    return game.shell.scoreCardShown && !game.shell.helpMode && !game.shell.highScoreShown &&
           onScoreCard(penToLogicalX(x), penToLogicalY(y));
}

void dispatchTap() {
    ShellState& s = game.shell;
    if (!s.tapPending) {
        return;
    }
    const int32_t x = game.stroke.penX;
    const int32_t y = game.stroke.penY;
    if (takeTap(x, y)) {
        playTone(CLICK_TONE, game.settings.volume);
    } else if (!s.menuOpen && game.match.awaitingThrow && !game.flags.ballRolling &&
               lanePenGate() == PenGate::Open) {
        throwOrReject();
    }
    s.tapPending = 0;
}
