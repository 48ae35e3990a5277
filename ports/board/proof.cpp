#include "ports/board/proof.h"

#include <algorithm>
#include <cstdio>

#include "data/game_data.h"
#include "line/instant.h"
#include "platform/platform.h"
#include "record/figures.h"
#include "sim/ball.h"
#include "sim/game_score.h"
#include "sim/match.h"
#include "sim/pins.h"
#include "sim/scoring.h"
#include "sim/stroke.h"

namespace {

constexpr int64_t DAY_MS = 24 * 60 * 60 * 1000;
// A roll takes 18 steps; more ticks than this mean the rules changed.
constexpr int ROLL_TICKS_BOUND = 64;

std::string pinNames(uint16_t pins) {
    return pins == 0 ? std::string("none") : pinList(pins, '-');
}

uint16_t standingNow() {
    uint16_t pins = 0;
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        pins = static_cast<uint16_t>(pins | (game.match.pins[i] != 0 ? 1u << i : 0u));
    }
    return pins;
}

// The screen pixel whose logical point is p, if the screen has one.
std::optional<StrokePoint> pixelOf(const StrokePoint& p) {
    const StrokePoint pixel{logicalToPenX(p.x), logicalToPenY(p.y)};
    if (pixel.x < 0 || pixel.x >= DISPLAY_WIDTH || pixel.y < 0 || pixel.y >= DISPLAY_HEIGHT ||
        penToLogicalX(pixel.x) != p.x || penToLogicalY(pixel.y) != p.y) {
        return std::nullopt;
    }
    return pixel;
}

std::string tableName(int32_t difficulty) {
    return difficulty == 0 ? std::string("the built-in hit table")
                           : "the hit table of throw difficulty " + std::to_string(difficulty);
}

std::optional<std::string> fieldProblem(const HistoryGame& g, int64_t receivedMs) {
    if (g.computer || (g.type == "computer" && g.seat == 2)) {
        return "a computer's game";
    }
    if ((g.type == "one" || g.type == "computer") && g.seat != 1) {
        return "a " + g.type + " game has no seat " + std::to_string(g.seat);
    }
    const auto ended = parseInstant(g.ended);
    if (!ended) {
        return std::string("\"ended\" is not an ISO 8601 UTC time");
    }
    if (*ended > receivedMs + DAY_MS) {
        return std::string("\"ended\" lies more than a day after the board received it");
    }
    for (size_t i = 0; i < g.balls.size(); ++i) {
        if (!g.balls[i].carriesStroke || !g.balls[i].carriesLane) {
            return std::string("made before the board: its balls do not carry their strokes");
        }
    }
    return std::nullopt;
}

// Throws one ball again from its stroke and lets it roll to the pins.
std::optional<std::string> rollAgain(const HistoryGame& g, size_t index) {
    const HistoryBall& b = g.balls[index];
    const std::string name = "ball " + std::to_string(index + 1) + ": ";
    ScoreSheet& sheet = game.match.sheets[0];
    if (sheet.finished) {
        return name + "thrown after the game's end";
    }
    const int32_t frame = sheet.frame > 10 ? 10 : sheet.frame;
    const int32_t ball = sheet.frame > 10 ? 3 : sheet.ballInFrame;
    if (b.frame != frame || b.ball != ball) {
        return name + "frame " + std::to_string(b.frame) + " ball " + std::to_string(b.ball) +
               " out of order, the sheet is at frame " + std::to_string(frame) + " ball " +
               std::to_string(ball);
    }
    const uint16_t before = standingNow();
    if (b.standing != before) {
        return name + "pins " + pinNames(b.standing) +
               " standing do not follow the balls before (" + pinNames(before) + " stand)";
    }
    if (b.tableDifficulty != g.throwDifficulty) {
        return name + "played on " + tableName(b.tableDifficulty) + ", not the game's";
    }

    // The settings as they were at this ball.
    game.settings.laneOil = b.oil;
    applyLaneOil();
    game.settings.throwDifficulty = b.strokeDifficulty;

    const auto down = pixelOf(b.penDown);
    const auto up = pixelOf(b.penUp);
    if (!down || !up) {
        return name + "its pen-down or pen-up point lies off the screen";
    }
    penDown(down->x, down->y);
    for (size_t k = 0; k < b.points.size(); ++k) {
        const auto pixel = pixelOf(b.points[k]);
        if (!pixel) {
            return name + "pen point " + std::to_string(k + 1) + " lies off the screen";
        }
        const int32_t kept = game.stroke.pointCount;
        penMove(pixel->x, pixel->y);
        if (game.stroke.pointCount != kept + 1) {
            return name + "pen point " + std::to_string(k + 1) +
                   " is not one the game keeps (each lies at least 2 above the one before)";
        }
    }
    penUp(up->x, up->y); // the board's screen has no controls: a throw or a refusal
    if (!game.flags.ballRolling) {
        return name + "the game refuses its stroke at throw difficulty " +
               std::to_string(b.strokeDifficulty);
    }
    const BallState& ballState = game.ball;
    const struct {
        std::string_view what;
        int32_t given;
        int32_t rolled;
    } launch[] = {{BALL_FIELD_NAMES[LATERAL], b.lateral, ballState.lateral},
                  {BALL_FIELD_NAMES[LATERAL_SPEED], b.lateralSpeed, ballState.lateralSpeed},
                  {BALL_FIELD_NAMES[HOOK], b.hook, ballState.hook}};
    for (const auto& l : launch) {
        if (l.given != l.rolled) {
            return name + "its pen points give " + std::string(l.what) + " " +
                   std::to_string(l.rolled) + ", not " + std::to_string(l.given);
        }
    }

    // The ticks of the roll: the step, then the lane view's clamp.
    for (int tick = 0; game.flags.ballRolling && tick < ROLL_TICKS_BOUND; ++tick) {
        rollStep();
        clampToLane();
    }
    const auto knocked = static_cast<uint16_t>(before & ~standingNow());
    // The scatter always ends before the next ball reaches the pins (nine
    // ticks against eighteen), standing the rack again where the sheet asks.
    if (game.flags.pinsFlying) {
        endScatter();
    }
    if (knocked != b.down) {
        const int given = pinCount(b.down);
        const int rolled = pinCount(knocked);
        if (given != rolled) {
            return name + "its pen points knock down " + std::to_string(rolled) + " pins, not " +
                   std::to_string(given);
        }
        return name + "its pen points knock down pins " + pinNames(knocked) + ", not " +
               pinNames(b.down);
    }
    if (game.match.awaitingContinue && !sheet.finished) {
        continueAfterRoll();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> rejectionOf(const HistoryGame& g, int64_t receivedMs) {
    if (auto problem = fieldProblem(g, receivedMs)) {
        return problem;
    }
    // A one-player match at the game's throw difficulty: a seat's own balls
    // fall and score the same whoever bowls between its frames.
    game.shell.menuOpen = false;
    game.settings.throwDifficulty = g.throwDifficulty;
    game.settings.laneOil = g.balls.empty() ? g.oil : g.balls.front().oil;
    startNewGame(1);
    for (size_t i = 0; i < g.balls.size(); ++i) {
        if (auto problem = rollAgain(g, i)) {
            return problem;
        }
    }
    const ScoreSheet& sheet = game.match.sheets[0];
    if (!sheet.finished) {
        return std::string("an unfinished game");
    }
    if (sheet.totals[9] != g.score) {
        return "its balls score " + std::to_string(sheet.totals[9]) + ", not " +
               std::to_string(g.score);
    }
    return std::nullopt;
}
