#include "view/lane_view.h"

#include "data/game_data.h"
#include "platform/sprites.h"
#include "platform/surface.h"
#include "sim/ball.h"
#include "sim/pins.h"
#include "view/geometry.h"
#include "view/help_pages.h"
#include "view/high_scores.h"
#include "view/lane_map.h"
#include "view/score_display.h"
#include "view/upcalls.h"

// Logical half width and height of each ball picture: close to a third of its
// pixel width and two thirds of its pixel height, tuned by eye.
const int32_t BALL_HALF_WIDTH[BALL_SIZES + 1] = {0,  32, 29, 28, 26, 24, 27, 25, 22, 20,
                                                 17, 16, 14, 12, 10, 8,  7,  6,  6};
const int32_t BALL_HEIGHT[BALL_SIZES + 1] = {0,  64, 60, 56, 53, 50, 46, 42, 39, 34,
                                             31, 27, 25, 23, 19, 17, 15, 14, 13};

namespace {

constexpr SpriteId BALL_SPRITE = 501; // + size
constexpr SpriteId STANDING_PIN_SPRITE = 529;
constexpr SpriteId PIN_DISC_SPRITE = 564;
constexpr SpriteId PIN_DOWN_DISC_SPRITE = 574;
constexpr SpriteId FRAME_LABEL = 584;
constexpr SpriteId NUMBER_SPRITE = 584; // + n shows n
constexpr SpriteId MENU_BUTTON = 614;
constexpr SpriteId CONTINUE_LABEL = 615;
constexpr SpriteId PLAYER_LABEL = 634;
constexpr int32_t STANDING_PIN_ROW = 103;      // pixels below the title band
constexpr int32_t LANE_NOTICE_ROW = 196;       // a live match's notice, below the pins
constexpr int32_t BALL_HIDDEN_BEFORE = -23808; // the launch point, -93 lane units
constexpr int32_t RESTORE_BELOW_Y = 106;       // a ball higher than this may overlap the pins

const ScoreSheet& currentSheet() {
    const int32_t p = game.match.currentPlayer == 1 ? 1 : 0;
    return game.match.sheets[p];
}

bool pinStands(int32_t pin) {
    return game.match.pins[pin] == 1;
}

// Draws pin `front`, or pin `behind` (hidden by it) when `front` is down.
void drawPinPair(int32_t front, int32_t frontX, int32_t behind, int32_t behindX) {
    if (pinStands(front)) {
        drawSpriteAtPixel(STANDING_PIN_SPRITE + front, frontX, STANDING_PIN_ROW);
    } else if (pinStands(behind)) {
        drawSpriteAtPixel(STANDING_PIN_SPRITE + behind, behindX, STANDING_PIN_ROW);
    }
}

void drawSinglePin(int32_t pin, int32_t x) {
    if (pinStands(pin)) {
        drawSpriteAtPixel(STANDING_PIN_SPRITE + pin, x, STANDING_PIN_ROW);
    }
}

void rebuildLane() {
    LaneViewState& view = game.laneView;
    const MatchRecord& m = game.match;
    view.initialRebuild = false;
    loadBackground();
    copyFrom(workBuffer, backgroundBuffer);
    if (m.awaitingContinue && (!game.flags.pinsFlying || game.flags.scatterTicks <= 1)) {
        drawSprite(CONTINUE_LABEL, 54, 56);
    }
    drawStandingPins();
    drawMiniScoreboard();
    drawSprite(FRAME_LABEL, 20, 28);
    drawSprite(NUMBER_SPRITE + currentSheet().frame, 52, 28);
    if (m.playerCount > 1) {
        drawSprite(PLAYER_LABEL, 80, 28);
        drawSprite(NUMBER_SPRITE + 1 + m.currentPlayer, 116, 28);
    }
    drawSprite(MENU_BUTTON, 130, 47);
    drawPinIndicator();
    drawLaneMapDrawer();
    copyFrom(backgroundBuffer, workBuffer);
    if (game.flags.pinsFlying) {
        scatterStep();
        drawStandingPins();
    }
    game.shell.redrawAll = false;
}

} // namespace

bool menuPanelAway() {
    const ShellState& s = game.shell;
    return (!s.menuOpen && s.panelStep == 0) || s.panelX >= PANEL_CLOSED_X;
}

int32_t ballSize(int32_t distance) {
    const int32_t k = ballSizeStep(distance);
    return k < 1 ? 1 : (k > BALL_SIZES ? BALL_SIZES : k);
}

void composeFrame() {
    projectBall();

    const ShellState& shell = game.shell;
    if (shell.scoreCardShown) {
        drawScoreCardGrid();
        drawScoreCard();
        drawSprite(FRAME_LABEL, 2, 2);
        drawSprite(NUMBER_SPRITE + currentSheet().frame, 32, 2);
        return;
    }
    if (shell.highScoreShown) {
        drawScoreCardGrid();
        drawHighScorePage();
        return;
    }
    if (shell.helpMode) {
        drawHelpPage();
        return;
    }

    // A scatter rebuilds only on its first tick (9) and its last (1 or less),
    // although the shell asks for a redraw on every scatter tick.
    const SimFlags& flags = game.flags;
    const bool scatterHolds = flags.pinsFlying && flags.scatterTicks > 1 && flags.scatterTicks != 9;
    const bool rebuild =
        (shell.redrawAll || game.laneView.initialRebuild || game.laneView.drawerStep != 0) &&
        !scatterHolds;
    if (rebuild) {
        rebuildLane();
    } else {
        // The work buffer differs from the lane's cache only where it was drawn
        // on since the last copy (the ball, the panel, the pins of a scatter):
        // that is copied back, or the whole frame when the cache changed.
        restoreFrom(workBuffer, backgroundBuffer);
        if (flags.pinsFlying) {
            scatterStep();
            drawStandingPins();
        }
    }

    if (flags.ballRolling && menuPanelAway() && game.ball.distance > BALL_HIDDEN_BEFORE) {
        drawBall();
    }
    if (menuPanelAway()) {
        drawLaneNotice();
    }
    if (shell.menuOpen || shell.panelStep != 0) {
        drawMenuPanel();
    }
}

// The game's own letters, centred on one row of the lane below the pins,
// over whatever rolls there; a blank is a letter's width.
void drawLaneNotice() {
    const char* text = game.laneView.notice;
    if (text[0] == '\0') {
        return;
    }
    constexpr int32_t GAP = 1;
    constexpr int32_t BLANK = 6;
    const auto width = [](char c) {
        return c >= 'A' && c <= 'Z' ? spriteWidths[LETTER_SPRITE + (c - 'A') - FIRST_SPRITE]
                                    : BLANK;
    };
    int32_t total = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        total += width(*c) + GAP;
    }
    int32_t x = (DISPLAY_WIDTH - total) / 2;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') {
            drawSpriteAtPixel(LETTER_SPRITE + (*c - 'A'), x, LANE_NOTICE_ROW);
        }
        x += width(*c) + GAP;
    }
}

void drawStandingPins() {
    drawSinglePin(6, 84);
    drawSinglePin(3, 94);
    drawPinPair(1, 105, 7, 106);
    drawPinPair(0, 117, 4, 117);
    drawPinPair(2, 128, 8, 128);
    drawSinglePin(5, 139);
    drawSinglePin(9, 150);
}

void drawPinIndicator() {
    static constexpr int32_t X[PIN_COUNT] = {137, 133, 142, 128, 137, 146, 124, 133, 142, 150};
    static constexpr int32_t Y[PIN_COUNT] = {25, 17, 17, 10, 10, 10, 2, 2, 2, 2};
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        drawSprite((pinStands(i) ? PIN_DISC_SPRITE : PIN_DOWN_DISC_SPRITE) + i, X[i], Y[i]);
    }
}

void drawBall() {
    const int32_t k = ballSize(game.ball.distance);
    const int32_t hw = BALL_HALF_WIDTH[k];
    const int32_t h = BALL_HEIGHT[k];
    const int32_t x = game.ball.screenX;
    const int32_t y = game.ball.screenY;
    if (y - h < RESTORE_BELOW_Y) {
        // A disc of bare lane under the ball, so no cached pin shows through it.
        restoreLaneRect(x - hw + 3, y - 1, 2 * hw - 6, 3);
        restoreLaneRect(x - hw + 1, y + 2, 2 * hw - 2, 2);
        restoreLaneRect(x - hw, y + 4, 2 * hw, h - 10);
        restoreLaneRect(x - hw + 1, y + h - 7, 2 * hw - 2, 3);
        restoreLaneRect(x - hw + 3, y + h - 5, 2 * hw - 6, 4);
    }
    drawSprite(BALL_SPRITE + k, x - hw, y - h + 4);
}
