#include "sim/stroke.h"

#include <algorithm>

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/sound_effects.h"
#include "platform/tones.h"
#include "sim/ball.h"
#include "sim/ball_log.h"
#include "sim/upcalls.h"

namespace {

constexpr int32_t SPEED_LIMIT = 1280; // 5 lane units per tick
constexpr int32_t HOOK_LIMIT = 768;   // 3 lane units per tick per tick
constexpr int32_t ROLLING_BALL_SOUND = 132;
constexpr int32_t REJECT_TONE = 600;
// A launch point far beyond the lane on either side is kept within this, so
// that no roll step can overflow; the first roll step's clamp brings the ball
// back to the lane's edge. Every point of the picture lies well inside.
constexpr int64_t LATERAL_BOUND = int64_t{1} << 30;
// The title band above the lane's logical coordinates, at the top of the
// display the pen moves on.
constexpr int64_t TITLE_BAND = 26;

bool inCloseBox(int32_t x, int32_t y) {
    return x >= 214 && y < 26;
}

bool computersTurn() {
    return game.match.vsComputer != 0 && game.match.currentPlayer == 1;
}

struct Acceptance {
    int32_t minLength;
    int32_t minPoints; // the sentinel included
};

// By throw difficulty 1..8.
constexpr Acceptance ACCEPTANCE[8] = {{10, 3}, {15, 3}, {20, 4}, {25, 5},
                                      {25, 5}, {25, 5}, {25, 5}, {25, 5}};

// A logical x as a lateral position in 24.8 fixed point.
int32_t lateralOf(int32_t x) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(x) * 256, -LATERAL_BOUND, LATERAL_BOUND));
}

bool strokeLongEnough(int64_t length, int32_t pointCount) {
    const int32_t d = game.settings.throwDifficulty;
    if (d < 1 || d > 8) {
        return true; // a difficulty outside the scale sets no minimum
    }
    const Acceptance& a = ACCEPTANCE[d - 1];
    return length >= a.minLength && pointCount >= a.minPoints;
}

// dx/dy between two stroke points in 8.8 fixed point, truncating toward zero;
// 0 for two points on the same row.
int64_t slope(const StrokePoint& from, const StrokePoint& to) {
    if (to.y == from.y) {
        return 0;
    }
    return ((static_cast<int64_t>(to.x) - from.x) * 65536) /
           ((static_cast<int64_t>(to.y) - from.y) * 256);
}

int32_t limit(int64_t value, int32_t bound) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -bound, bound));
}

const StrokePoint& strokePoint(int32_t index) {
    return game.stroke.points[std::clamp(index, 0, STROKE_POINTS - 1)];
}

} // namespace

// Screen pixels to logical coordinates, truncating toward zero (the title
// band above y 26 gives small negative or zero values).
int32_t penToLogicalX(int32_t x) {
    return static_cast<int32_t>((2 * static_cast<int64_t>(x)) / 3);
}

int32_t penToLogicalY(int32_t y) {
    return static_cast<int32_t>((2 * (static_cast<int64_t>(y) - TITLE_BAND)) / 3);
}

namespace {

// The smallest pixel offset whose two thirds, truncated toward zero, is v.
int64_t pixelOffset(int64_t v) {
    return v >= 0 ? (3 * v + 1) / 2 : -((3 * -v + 1) / 2);
}

} // namespace

int32_t logicalToPenX(int32_t x) {
    return static_cast<int32_t>(std::clamp<int64_t>(pixelOffset(x), INT32_MIN, INT32_MAX));
}

int32_t logicalToPenY(int32_t y) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(pixelOffset(y) + TITLE_BAND, INT32_MIN, INT32_MAX));
}

std::optional<StrokePoint> penPixelOf(const StrokePoint& p) {
    const StrokePoint pixel{logicalToPenX(p.x), logicalToPenY(p.y)};
    if (pixel.x < 0 || pixel.x >= DISPLAY_WIDTH || pixel.y < 0 || pixel.y >= DISPLAY_HEIGHT ||
        penToLogicalX(pixel.x) != p.x || penToLogicalY(pixel.y) != p.y) {
        return std::nullopt;
    }
    return pixel;
}

bool strokeThrowable() {
    const MatchRecord& m = game.match;
    return m.matchOver == 0 && m.awaitingThrow != 0 && !game.flags.ballRolling &&
           !computersTurn() && lanePenGate() == PenGate::Open;
}

void penDown(int32_t x, int32_t y) {
    // A stroke of the board's under way, or its next one, keeps its own pen.
    if (lanePenGate() != PenGate::Open) {
        game.shell.closeDownInBox = inCloseBox(x, y);
        return;
    }
    game.shell.closeDownInBox = inCloseBox(x, y);
    Stroke& s = game.stroke;
    s.penX = penToLogicalX(x);
    s.penY = penToLogicalY(y);
    s.startX = s.penX;
    s.startY = s.penY;
    s.spin = 0;
    s.points[0] = {999, 999};
    s.pointCount = 1;
    s.strokeClosed = false;
}

void penMove(int32_t x, int32_t y) {
    Stroke& s = game.stroke;
    if (s.strokeClosed || lanePenGate() != PenGate::Open) {
        return;
    }
    s.penX = penToLogicalX(x);
    s.penY = penToLogicalY(y);
    if (!strokeThrowable()) {
        return;
    }
    // Before any pen-down since the ball was put back there is no point yet.
    const int32_t lastY = s.pointCount > 0 ? s.points[s.pointCount - 1].y : 0;
    if (s.penY > lastY + 1) {
        s.strokeClosed = true; // the pen turned down the screen
        return;
    }
    if (s.pointCount < STROKE_POINTS && s.penY < lastY - 1) {
        s.points[s.pointCount] = {s.penX, s.penY};
        s.pointCount += 1;
    }
}

void penUp(int32_t x, int32_t y) {
    if (lanePenGate() == PenGate::Closed) {
        return;
    }
    game.shell.closeUpInBox = inCloseBox(x, y);
    Stroke& s = game.stroke;
    if (!strokeThrowable()) {
        s.penX = penToLogicalX(x);
        s.penY = penToLogicalY(y);
        game.shell.tapPending = 1;
        dispatchTap();
        return;
    }
    // A closed stroke is judged up to its turning point.
    if (!s.strokeClosed) {
        s.penX = penToLogicalX(x);
        s.penY = penToLogicalY(y);
    }
    // Wide enough for the two ends of the int32 range.
    const int64_t length = static_cast<int64_t>(s.startY) - s.penY;
    s.strokeAccepted = strokeLongEnough(length, s.pointCount);
    if (s.strokeAccepted) {
        game.ball.trailCount = 0;
    }
    game.shell.tapPending = 1;
    dispatchTap();
}

void launchThrow() {
    BallState& b = game.ball;
    const Stroke& s = game.stroke;
    if (computersTurn()) {
        b.lateralSpeed = 5 * s.spin;
        b.hook = -2 * s.spin;
        b.lateral = lateralOf(s.startX);
    } else {
        const int32_t n = s.pointCount;
        const int32_t a = std::max(n / 6, 1);
        // The slope at the start sets the sideways speed; its change towards
        // the end sets the hook. y falls up the screen, so a stroke leaning
        // right has a negative slope.
        const StrokePoint& p = strokePoint(1);
        const StrokePoint& ahead = strokePoint(std::min(a + 1, n - 1));
        const int64_t startSlope = slope(p, ahead);
        const StrokePoint& z = strokePoint(n - 1);
        const StrokePoint& behind = strokePoint(std::max(n - a - 1, 1));
        const int64_t bend = slope(z, behind) - startSlope;
        b.lateralSpeed = limit((startSlope * -SPEED_LIMIT) >> 8, SPEED_LIMIT);
        b.hook = limit((bend * 128) >> 8, HOOK_LIMIT);
        b.lateral = lateralOf(p.x);
    }
    b.distance = LAUNCH_DISTANCE;
    projectBall();
    noteLaunch();
    game.flags.ballRolling = true;
    playSoundEffect(ROLLING_BALL_SOUND, game.settings.volume);
}

void throwOrReject() {
    if (game.shell.menuOpen || game.match.awaitingThrow == 0 || game.flags.ballRolling) {
        return;
    }
    ShellState& shell = game.shell;
    if (game.stroke.strokeAccepted) {
        launchThrow();
        shell.rejectedStrokes = 0;
        return;
    }
    // Every third refused stroke in a row counts one run; the first run, and
    // every sixth after it, brings up Quick Help.
    shell.rejectedStrokes += 1;
    if (shell.rejectedStrokes > 2) {
        shell.quickHelpCount += 1;
        if (shell.quickHelpCount % 6 == 1) {
            showQuickHelp();
        }
        shell.rejectedStrokes = 0;
    }
    playTone(REJECT_TONE, game.settings.volume);
}
