/*
 * Slides a drawer of stacked pieces over the lane and draws the standing pins and the ball's trail
 * on it. A tap advances the stage and sets the step; each later draw moves one piece until its
 * stop clears the step. Stages go from middle in, to middle out, bottom out, bottom in, and round
 * again. The stage, step and positions are shared through game.laneView, so restoring a stage has
 * to set them together.
 */
#include "view/lane_map.h"

#include <algorithm>

#include "data/game_data.h"
#include "platform/surface.h"
#include "platform/tones.h"
#include "sim/upcalls.h"
#include "view/geometry.h"

namespace {

constexpr SpriteId DRAWER_TOP = 561;
constexpr SpriteId DRAWER_MIDDLE = 562;
constexpr SpriteId DRAWER_BOTTOM = 563;
constexpr SpriteId PIN_DOT = 624; // + pin
constexpr int32_t DRAWER_STEP = 5;
constexpr int32_t MIDDLE_IN = -22;
constexpr int32_t MIDDLE_OUT = 26;
constexpr int32_t BOTTOM_IN = -20;
constexpr int32_t BOTTOM_OUT = 70;
constexpr int32_t STOP_TONE = 500;

// The piece each stage slides, where it stops and which way it moves.
struct Slide {
    // Points at the live position in game.laneView, so writing through it moves the drawn piece.
    int32_t* piece;
    int32_t limit;
    int32_t direction;
};

bool slideOf(int32_t state, Slide& slide) {
    LaneViewState& v = game.laneView;
    switch (state) {
    case 0:
        slide = {&v.drawerMiddleY, MIDDLE_IN, -1};
        return true;
    case 1:
        slide = {&v.drawerMiddleY, MIDDLE_OUT, +1};
        return true;
    case 2:
        slide = {&v.drawerBottomY, BOTTOM_OUT, +1};
        return true;
    case 3:
        slide = {&v.drawerBottomY, BOTTOM_IN, -1};
        return true;
    default:
        return false;
    }
}

// Compares past the limit as well as on it, because steps of 5 need not land exactly on a stop.
bool reached(int32_t position, const Slide& slide) {
    return slide.direction < 0 ? position <= slide.limit : position >= slide.limit;
}

void slideDrawer() {
    LaneViewState& v = game.laneView;
    // A tap at stage 3 leaves 4 here. It becomes stage 0, whose inward movement matches the
    // negative step the tap has set.
    if (v.drawerState > 3) {
        v.drawerState = 0;
    }
    Slide slide{};
    if (!slideOf(v.drawerState, slide)) {
        v.drawerStep = 0; // a stage the drawer does not have: stand still
        return;
    }
    // Reached on the call after the piece arrives, while the step is still set. Clearing the step
    // ends the calls, so the tone sounds once.
    if (reached(*slide.piece, slide)) {
        *slide.piece = slide.limit;
        v.drawerStep = 0;
        playTone(STOP_TONE, game.settings.volume);
        return;
    }
    *slide.piece += v.drawerStep;
    // From -22 the middle piece gets to 23 in nine steps; the tenth gives 28 and is pulled back to
    // 26.
    if (reached(*slide.piece, slide)) {
        *slide.piece = slide.limit; // the stop tone follows at the next rebuild
    }
}

} // namespace

void drawLaneMapDrawer() {
    LaneViewState& v = game.laneView;
    if (v.drawerStep != 0) {
        slideDrawer();
    }
    // Pieces are drawn from the bottom one up, so each covers the part tucked beneath it. A bottom
    // piece at rest in stage 3 is left out.
    if (v.drawerState == 2 || (v.drawerState == 3 && v.drawerStep != 0)) {
        drawSprite(DRAWER_BOTTOM, 0, v.drawerBottomY);
    }
    if (v.drawerState > 0 || v.drawerStep != 0) {
        drawSprite(DRAWER_MIDDLE, 0, v.drawerMiddleY);
    }
    drawSprite(DRAWER_TOP, 0, 0);

    // Rows go from the top of the screen down, so nearer dots overlap farther ones. X and Y are
    // indexed by pin, not by place in ORDER.
    static constexpr int32_t ORDER[PIN_COUNT] = {6, 7, 8, 9, 3, 4, 5, 1, 2, 0};
    static constexpr int32_t X[PIN_COUNT] = {8, 7, 10, 5, 8, 12, 4, 7, 10, 13};
    static constexpr int32_t Y[PIN_COUNT] = {7, 5, 5, 3, 3, 3, 1, 1, 1, 1};
    for (const int32_t pin : ORDER) {
        if (game.match.pins[pin] == 1) {
            drawSprite(PIN_DOT + pin, X[pin], Y[pin]);
        }
    }

    const BallState& b = game.ball;
    // The count serves as the last slot index: 3 joins slots 0 to 3 with three segments. The cap
    // keeps the index below TRAIL_SLOTS.
    const int32_t last = std::min(b.trailCount, TRAIL_SLOTS - 1);
    for (int32_t i = 1; i <= last; ++i) {
        drawTrailSegment(b.trailLateral[i - 1], b.trailDistance[i - 1], b.trailLateral[i],
                         b.trailDistance[i]);
    }
}

void drawTrailSegment(int32_t lateralA, int32_t distanceA, int32_t lateralB, int32_t distanceB) {
    // Drawer coordinates: the miniature lane at half a screen pixel per unit.
    const int32_t uA = (((lateralA * 19) >> 16) + 3) * 2;
    // The inputs are scaled by 65536. A distance of 65536 gives (159 - 90) * 2 = 138, which
    // becomes row 103 below.
    const int32_t vA = (159 - ((distanceA * 90) >> 16)) * 2;
    const int32_t uB = (((lateralB * 19) >> 16) + 3) * 2;
    const int32_t vB = (159 - ((distanceB * 90) >> 16)) * 2;
    // With the bottom piece fully out the limit is 320, beyond the 318 of distance 0, so the whole
    // trail shows. Tucked in at -20, it is 140.
    const LaneViewState& v = game.laneView;
    // The nearer end must lie on a piece that is pulled out.
    const bool visible = v.drawerState > 0 ? vA < 2 * (v.drawerBottomY + 90) : vA < 50;
    if (!visible) {
        return;
    }
    const int32_t xA = (3 * uA) / 4, yA = (3 * vA) / 4;
    const int32_t xB = (3 * uB) / 4, yB = (3 * vB) / 4;
    // Segments must run up the screen from A to B; this also keeps the divisor below positive.
    if (yB > yA) {
        return;
    }
    if (yA == yB) {
        // Both ends on one row: the one pixel of the far end.
        plot(workBuffer, static_cast<uint32_t>(xB), static_cast<uint32_t>(yB + TITLE_BAND_HEIGHT),
             0);
        return;
    }
    for (int32_t y = yB; y <= yA; ++y) {
        const int32_t x = xB + ((y - yB) * (xA - xB)) / (yA - yB);
        plot(workBuffer, static_cast<uint32_t>(x), static_cast<uint32_t>(y + TITLE_BAND_HEIGHT), 0);
    }
}

void onDrawerTap() {
    LaneViewState& v = game.laneView;
    v.drawerState += 1;
    // Stages 1 and 2 pull a piece out; 3 and the wrapping 4 push one in.
    v.drawerStep = v.drawerState > 2 ? -DRAWER_STEP : DRAWER_STEP;
    game.shell.redrawAll = true;
}

void restoreDrawerPositions(int32_t state) {
    LaneViewState& v = game.laneView;
    v.drawerState = state;
    v.drawerStep = 0;
    switch (state) {
    case 0:
        v.drawerMiddleY = MIDDLE_IN;
        v.drawerBottomY = BOTTOM_IN;
        break;
    case 1:
    // Both stages rest with the middle piece out and the bottom one in; they differ in what the
    // next tap moves.
    case 3:
        v.drawerMiddleY = MIDDLE_OUT;
        v.drawerBottomY = BOTTOM_IN;
        break;
    case 2:
        v.drawerMiddleY = MIDDLE_OUT;
        v.drawerBottomY = BOTTOM_OUT;
        break;
    default:
        break; // not a stage: the pieces stay where they are
    }
}
