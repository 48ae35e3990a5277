// The menu panel: a card that slides in from the right over the lane, with the
// main, options, new-game, opponent and initials pages.
#include "shell/menu_panel.h"

#include "data/game_data.h"
#include "platform/sound_effects.h"
#include "platform/tones.h"
#include "shell/dialogs.h"
#include "shell/game_api.h"
#include "shell/initials.h"
#include "shell/shell.h"
#include "shell/watch.h"
#include "sim/match.h"
#include "sim/pins.h"
#include "sim/upcalls.h"
#include "view/geometry.h"
#include "view/upcalls.h"

namespace {

// Drawing and tapping share this scale: drawSlider and sliderValueAt must keep the same step of 7
// units per segment from panelX + 10.
constexpr int32_t SLIDER_SEGMENTS = 8;
constexpr SpriteId SLIDER_TRACK = 553;
constexpr SpriteId FIRST_SEGMENT = 616; // 616 + i, darker red from left to right
constexpr int32_t GAME_ONE_PLAYER = 1;
constexpr int32_t GAME_VS_COMPUTER = 2;
constexpr int32_t GAME_VS_HUMAN = 3;

// Inclusive on both ends, relative to the panel's left edge in x.
struct Region {
    int32_t left, right, top, bottom;
};

bool inside(const Region& r, int32_t panelX, int32_t x, int32_t y) {
    return x >= panelX + r.left && x <= panelX + r.right && y >= r.top && y <= r.bottom;
}

constexpr Region CANCEL = {9, 36, 147, 154};
constexpr Region OK = {58, 70, 146, 154};

// Main page.
constexpr Region NEW_GAME = {15, 70, 90, 99};
constexpr Region BACK_TO_GAME = {5, 70, 104, 112};
constexpr Region HIGH_SCORES = {14, 79, 117, 125};
constexpr Region OPTIONS = {32, 70, 130, 139};
constexpr Region HELP = {30, 88, 142, 160};

// Slider rows reach from the track's left end to its last column.
constexpr Region VOLUME_ROW = {10, 66, 91, 103};
constexpr Region ANIMATION_ROW = {10, 66, 105, 117};
constexpr Region LANE_OIL_ROW = {10, 66, 120, 132};
constexpr Region THROW_DIFFICULTY_ROW = {10, 66, 136, 148};
constexpr Region OPPONENT_ROW = {10, 66, 119, 131};

// New-game page.
constexpr Region ONE_PLAYER = {10, 64, 89, 97};
constexpr Region VS_COMPUTER = {10, 65, 104, 114};
constexpr Region VS_HUMAN = {10, 65, 119, 129};

// Value 3 draws segments 616, 617 and 618 at 10, 17 and 24 units from the panel's edge; zero or
// less leaves the bare track.
void drawSlider(int32_t panelX, int32_t trackY, int32_t value) {
    drawSprite(SLIDER_TRACK, panelX + 10, trackY);
    // A value outside 1..8 (a damaged settings file) shows at most the eight
    // segments there are, never the pictures that follow them.
    for (int32_t i = 0; i < value && i < SLIDER_SEGMENTS; ++i) {
        drawSprite(FIRST_SEGMENT + i, panelX + 10 + 7 * i, trackY);
    }
}

// A tap in a slider row: the value takes the segment hit; the tap counts as
// taken only when it hit one.
bool slide(int32_t panelX, int32_t x, int32_t& value) {
    const int32_t v = sliderValueAt(panelX, x);
    if (v == 0) {
        return false;
    }
    value = v;
    return true;
}

// Only notes the choice and rewinds typing to the first player's first slot. The match itself
// starts in pressInitialsOk, which reads chosenGameType. Letters already in the slots are not
// cleared here.
void chooseGame(int32_t type) {
    ShellState& s = game.shell;
    s.chosenGameType = type;
    s.initialsPlayer = 0;
    s.initialsCursor = 0;
    s.menuPage = PAGE_INITIALS;
}

void drawMainPage(int32_t x) {
    drawSprite(543, x + 15, 90);
    // Chosen by matchOver, a flag on which backToGame refuses to close the panel, so picture and
    // behaviour change together.
    drawSprite(game.match.matchOver ? 545 : 544, x + 5, 104);
    drawSprite(546, x + 14, 117);
    drawSprite(547, x + 32, 130);
    drawSprite(548, x + 47, 144);
}

// Each track is drawn four units below the top of its tap row, such as volume at 95 for the row 91
// to 103. Move a track and its row together.
void drawOptionsPage(int32_t x) {
    const Settings& set = game.settings;
    drawOkButton(x);
    drawSprite(549, x + 4, 86);
    drawSlider(x, 95, set.volume);
    drawSprite(550, x + 4, 101);
    drawSlider(x, 109, set.animationSpeed);
    drawSprite(554, x + 4, 116);
    drawSlider(x, 124, set.laneOil);
    drawSprite(684, x + 4, 131);
    drawSlider(x, 140, set.throwDifficulty);
}

void drawNewGamePage(int32_t x) {
    drawCancelButton(x);
    drawSprite(555, x + 10, 89);
    drawSprite(559, x + 10, 104);
    drawSprite(558, x + 10, 119);
}

void drawOpponentPage(int32_t x) {
    drawOkButton(x);
    drawCancelButton(x);
    drawSprite(557, x + 10, 89);
    drawSlider(x, 123, game.settings.opponentDifficulty);
}

bool tapMainPage(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    const int32_t p = s.panelX;
    if (inside(NEW_GAME, p, x, y)) {
        s.menuPage = PAGE_NEW_GAME;
        return true;
    }
    if (inside(BACK_TO_GAME, p, x, y)) {
        backToGame();
        return true;
    }
    if (inside(HIGH_SCORES, p, x, y)) {
        s.highScorePage = game.highScoreIndex;
        s.highScoreShown = true;
        return true;
    }
    if (inside(OPTIONS, p, x, y)) {
        s.menuPage = PAGE_OPTIONS;
        return true;
    }
    if (inside(HELP, p, x, y)) {
        s.helpPage = 1;
        s.helpMode = true;
        return true;
    }
    return false;
}

bool tapOptionsPage(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    Settings& set = game.settings;
    const int32_t p = s.panelX;
    if (inside(OK, p, x, y)) {
        s.menuPage = PAGE_MAIN;
        return true;
    }
    // Each row applies its setting even when the tap fell in its last column
    // and changed nothing.
    if (inside(VOLUME_ROW, p, x, y)) {
        const bool taken = slide(p, x, set.volume);
        applyVolumeToDevices(game.settings.volume);
        if (taken) {
            return true;
        }
    } else if (inside(ANIMATION_ROW, p, x, y)) {
        const bool taken = slide(p, x, set.animationSpeed);
        setTickPeriod();
        if (taken) {
            return true;
        }
    } else if (liveMatchActive() && !game.match.matchOver &&
               (inside(LANE_OIL_ROW, p, x, y) || inside(THROW_DIFFICULTY_ROW, p, x, y))) {
        // A live match is played on its own oil and throw difficulty, as the
        // board rolls every ball: its sliders stay.
        return true;
    } else if (inside(LANE_OIL_ROW, p, x, y)) {
        const bool taken = slide(p, x, set.laneOil);
        applyLaneOil();
        if (taken) {
            return true;
        }
    } else if (inside(THROW_DIFFICULTY_ROW, p, x, y)) {
        const bool taken = slide(p, x, set.throwDifficulty);
        if (game.match.matchOver) {
            applyThrowDifficulty();
        } else {
            showGameInProgress(); // the running match keeps the difficulty it started with
        }
        if (taken) {
            return true;
        }
    }
    return false;
}

// One player and two humans go straight to the initials; a game against the computer passes
// through the opponent page first, whose Ok calls chooseGame.
bool tapNewGamePage(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    const int32_t p = s.panelX;
    if (inside(CANCEL, p, x, y)) {
        s.menuPage = PAGE_MAIN;
        return true;
    }
    if (inside(ONE_PLAYER, p, x, y)) {
        chooseGame(GAME_ONE_PLAYER);
        return true;
    }
    if (inside(VS_COMPUTER, p, x, y)) {
        s.menuPage = PAGE_OPPONENT;
        return true;
    }
    if (inside(VS_HUMAN, p, x, y)) {
        chooseGame(GAME_VS_HUMAN);
        return true;
    }
    return false;
}

// The slider writes straight into the settings, so Cancel goes back a page but does not restore
// the earlier skill.
bool tapOpponentPage(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    const int32_t p = s.panelX;
    if (inside(OK, p, x, y)) {
        chooseGame(GAME_VS_COMPUTER);
        return true;
    }
    if (inside(CANCEL, p, x, y)) {
        s.menuPage = PAGE_NEW_GAME;
        return true;
    }
    // The computer bowler reads the new skill when it next aims.
    return inside(OPPONENT_ROW, p, x, y) && slide(p, x, game.settings.opponentDifficulty);
}

} // namespace

bool inCancelButton(int32_t panelX, int32_t x, int32_t y) {
    return inside(CANCEL, panelX, x, y);
}
bool inOkButton(int32_t panelX, int32_t x, int32_t y) {
    return inside(OK, panelX, x, y);
}
// Drawn at the top left corner of the CANCEL region, as drawOkButton does for OK; picture and
// region must move together.
void drawCancelButton(int32_t panelX) {
    drawSprite(551, panelX + 9, 147);
}
void drawOkButton(int32_t panelX) {
    drawSprite(552, panelX + 58, 146);
}

// With the panel open at 85, x from 95 to 101 gives 1 and 144 to 150 gives 8. The slider rows end
// at 151, one column past the last segment, hence the 0.
int32_t sliderValueAt(int32_t panelX, int32_t x) {
    for (int32_t i = 0; i < SLIDER_SEGMENTS; ++i) {
        const int32_t left = panelX + 10 + 7 * i;
        if (x >= left && x <= left + 6) {
            return i + 1;
        }
    }
    return 0;
}

// Each call moves the panel by at most one step, so the calls set the speed of the slide. The ends
// are tested together with menuOpen, so that a panel told to close can leave the open position.
void drawMenuPanel() {
    ShellState& s = game.shell;
    if (s.panelX <= PANEL_OPEN_X && s.menuOpen) {
        s.panelX = PANEL_OPEN_X;
        // A step left over marks the call after arrival. Clearing it here makes the stop tone
        // sound once and not on every frame at rest.
        if (s.panelStep != 0) {
            s.panelStep = 0;
            playTone(PANEL_STOP_TONE, game.settings.volume);
        }
    } else if (s.panelX >= PANEL_CLOSED_X && !s.menuOpen) {
        s.panelX = PANEL_CLOSED_X;
        if (s.panelStep != 0) {
            s.panelStep = 0;
            playTone(PANEL_STOP_TONE, game.settings.volume);
        }
    } else {
        s.panelX += s.panelStep;
        // Keeps a step from overshooting: from 92 a step of -10 would give 82, so the panel is set
        // to 85, and the next call stops it.
        if (s.panelX < PANEL_OPEN_X) {
            s.panelX = PANEL_OPEN_X;
        } else if (s.panelX > PANEL_CLOSED_X) {
            s.panelX = PANEL_CLOSED_X;
        }
    }

    const int32_t x = s.panelX;
    drawSprite(539, x, 60);
    drawSprite(541, x, 71);
    drawSprite(540, x, 148);
    drawSprite(542, x + 15, 60);

    switch (s.menuPage) {
    case PAGE_MAIN:
        drawMainPage(x);
        break;
    case PAGE_OPTIONS:
        drawOptionsPage(x);
        break;
    case PAGE_NEW_GAME:
        drawNewGamePage(x);
        break;
    case PAGE_OPPONENT:
        drawOpponentPage(x);
        break;
    case PAGE_INITIALS:
        // Takes no x because it reads panelX itself, so the slide above must already be stored
        // there.
        drawInitialsPage();
        break;
    default:
        break;
    }
}

bool tapMenuPage(int32_t x, int32_t y) {
    switch (game.shell.menuPage) {
    case PAGE_MAIN:
        return tapMainPage(x, y);
    case PAGE_OPTIONS:
        return tapOptionsPage(x, y);
    case PAGE_NEW_GAME:
        return tapNewGamePage(x, y);
    case PAGE_OPPONENT:
        return tapOpponentPage(x, y);
    case PAGE_INITIALS:
        return tapInitialsPage(x, y);
    default:
        return false;
    }
}

void backToGame() {
    ShellState& s = game.shell;
    // With no match to go back to, or initials half typed, the panel stays.
    if (game.match.matchOver || s.menuPage == PAGE_INITIALS) {
        playTone(CLICK_TONE, game.settings.volume);
        return;
    }
    s.menuPage = PAGE_MAIN;
    // Sets only the goal and the direction; drawMenuPanel does the moving. menuOpen turns false at
    // once, while the panel is still in view.
    s.menuOpen = false;
    s.panelStep = PANEL_SLIDE;
}

// Goes by menuOpen and not by position, so a toggle during a slide turns the panel round where it
// is, unless the called function refuses.
void toggleMenuPanel() {
    if (game.shell.menuOpen) {
        backToGame();
    } else {
        openMenuPanelIfIdle();
    }
}

void openMenuPanelIfIdle() {
    // A watched game has no menu: its score card stays in view.
    if (game.flags.ballRolling || game.flags.pinsFlying || watching()) {
        return;
    }
    game.shell.menuOpen = true;
    game.shell.panelStep = -PANEL_SLIDE;
}
