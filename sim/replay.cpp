/*
 * Throws a recorded ball again through the game's own pen and roll functions and compares the
 * outcome with the recorded one. begin checks the ball against the match and puts the pen down;
 * step then feeds one kept point a call, lifts the pen and, once the roll has ended, judges the
 * pins. rollToPins drives those same steps in a loop, and throwNew uses it to fill in a new ball
 * instead of checking an old one. Progress lives in the caller's BallReplay, but the match, stroke
 * and settings are the shared game data, so begin has to come before step.
 */
#include "sim/replay.h"

#include "sim/ball.h"
#include "sim/game_score.h"
#include "sim/match.h"
#include "sim/pins.h"
#include "sim/scoring.h"
#include "sim/stroke.h"

namespace {

// A roll takes 19 steps; more than this would mean the rules changed.
constexpr int ROLL_STEPS_BOUND = 64;

// Numbers count from 0 inside and from 1 in the messages: 6 gives "ball 7: ".
std::string ballName(size_t number) {
    return "ball " + std::to_string(number + 1) + ": ";
}

std::string pinNames(uint16_t pins) {
    return pins == 0 ? std::string("none") : pinList(pins, '-');
}

std::string tableName(int32_t difficulty) {
    return difficulty == 0 ? std::string("the built-in hit table")
                           : "the hit table of throw difficulty " + std::to_string(difficulty);
}

// Packs the rack into the bit form the lines use, bit i for pin i + 1: with only pins 1 and 3 up
// the result is 5.
uint16_t standingNow() {
    uint16_t pins = 0;
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        pins = static_cast<uint16_t>(pins | (game.match.pins[i] != 0 ? 1u << i : 0u));
    }
    return pins;
}

ReplayAnswer going(ReplayProgress progress) {
    return {progress, 0, {}};
}

// Where the sheet of the player to bowl stands: the tenth frame's extra ball
// is kept on the sheet as frame 11.
struct SheetPlace {
    int32_t frame;
    int32_t ball;
};
// A sheet at frame 11 reads as frame 10, ball 3, which is how a ball's line numbers the extra
// ball.
SheetPlace placeNow() {
    const MatchRecord& m = game.match;
    const ScoreSheet& sheet = m.sheets[m.currentPlayer == 1 ? 1 : 0];
    return {sheet.frame > 10 ? 10 : sheet.frame, sheet.frame > 10 ? 3 : sheet.ballInFrame};
}

ReplayAnswer refused(const BallReplay& r, std::string why) {
    return {ReplayProgress::Refused, 0, ballName(r.number) + why};
}

// The pen-up at the judged point: a throw with the line's launch, or why not.
ReplayAnswer penUpAndLaunch(BallReplay& r) {
    const HistoryBall& b = *r.ball;
    const StrokePoint up = *penPixelOf(b.penUp); // on the screen: begin saw to it
    penUp(up.x, up.y);
    if (!game.flags.ballRolling) {
        return refused(r, "the game refuses its stroke at throw difficulty " +
                              std::to_string(b.strokeDifficulty));
    }
    const BallState& rolled = game.ball;
    // For a new ball, fresh and r.ball are the same object, so b sees these values too and the
    // comparison below holds. Writing them after the comparison would refuse the ball against its
    // zeros.
    if (r.fresh != nullptr) {
        r.fresh->lateral = rolled.lateral;
        r.fresh->lateralSpeed = rolled.lateralSpeed;
        r.fresh->hook = rolled.hook;
    }
    const struct {
        std::string_view what;
        int32_t given;
        int32_t rolled;
    } launch[] = {{BALL_FIELD_NAMES[LATERAL], b.lateral, rolled.lateral},
                  {BALL_FIELD_NAMES[LATERAL_SPEED], b.lateralSpeed, rolled.lateralSpeed},
                  {BALL_FIELD_NAMES[HOOK], b.hook, rolled.hook}};
    for (const auto& l : launch) {
        if (l.given != l.rolled) {
            return refused(r, "its pen points give " + std::string(l.what) + " " +
                                  std::to_string(l.rolled) + ", not " + std::to_string(l.given));
        }
    }
    r.thrown = true;
    return going(ReplayProgress::Rolling);
}

// The ball has reached the pins: those it knocked down against its line's.
ReplayAnswer judgePins(BallReplay& r) {
    // The pins that stood before and no longer do: from a full rack (1023) with pins 1 and 10 left
    // (513), knocked is 510, pins 2 to 9.
    const uint16_t knocked = static_cast<uint16_t>(r.standingBefore & ~standingNow());
    if (r.fresh != nullptr) {
        r.fresh->down = knocked;
    }
    const uint16_t given = r.ball->down;
    if (knocked != given) {
        const int32_t rolledCount = pinCount(knocked);
        const int32_t givenCount = pinCount(given);
        // Differing counts are the plainer reason, so the pin names are given only when the counts
        // agree but the pins differ.
        if (rolledCount != givenCount) {
            return refused(r, "its pen points knock down " + std::to_string(rolledCount) +
                                  " pins, not " + std::to_string(givenCount));
        }
        return refused(r, "its pen points knock down pins " + pinNames(knocked) + ", not " +
                              pinNames(given));
    }
    r.fallen = true;
    return {ReplayProgress::Fell, knocked, {}};
}

} // namespace

namespace replay {

std::optional<std::string> unreplayable(const HistoryBall& ball, size_t number) {
    if (!ball.carriesStroke || !ball.carriesLane) {
        return ballName(number) + "made before the board: it does not carry its stroke";
    }
    if (!DIFFICULTIES.holds(ball.oil) || !DIFFICULTIES.holds(ball.strokeDifficulty)) {
        return ballName(number) + "its settings lie outside 1..8";
    }
    return std::nullopt;
}

ReplayAnswer begin(BallReplay& r, const HistoryBall& b, size_t number) {
    // Replaces the whole replay state, fresh included, and notes the rack before the pen can
    // change anything.
    r = BallReplay{&b, number, standingNow(), 0, false, false, nullptr};
    if (auto why = unreplayable(b, number)) {
        return {ReplayProgress::Refused, 0, *why};
    }
    const MatchRecord& m = game.match;
    const ScoreSheet& sheet = m.sheets[m.currentPlayer == 1 ? 1 : 0];
    if (sheet.finished) {
        return refused(r, "thrown after the game's end");
    }
    const auto [frame, ball] = placeNow();
    if (b.frame != frame || b.ball != ball) {
        return refused(r, "frame " + std::to_string(b.frame) + " ball " + std::to_string(b.ball) +
                              " out of order, the sheet is at frame " + std::to_string(frame) +
                              " ball " + std::to_string(ball));
    }
    if (b.standing != r.standingBefore) {
        return refused(r, "pins " + pinNames(b.standing) +
                              " standing do not follow the balls before (" +
                              pinNames(r.standingBefore) + " stand)");
    }
    // The table stays the match's own, so it is compared and not loaded; 0 stands for the built-in
    // one.
    if (b.tableDifficulty != m.throwDifficulty) {
        return refused(r, "played on " + tableName(b.tableDifficulty) + ", not the game's");
    }

    // The settings as they were at this ball.
    game.settings.laneOil = b.oil;
    // The oil acts only through hookStart, so it must be applied before the roll: oil 3 gives row
    // 180. The throw difficulty is only stored, since the match keeps its hit table.
    applyLaneOil();
    game.settings.throwDifficulty = b.strokeDifficulty;

    // Both ends are checked before the pen goes down, which lets penUpAndLaunch use the pen-up
    // point without a test.
    const auto down = penPixelOf(b.penDown);
    if (!down || !penPixelOf(b.penUp)) {
        return refused(r, "its pen-down or pen-up point lies off the screen");
    }
    penDown(down->x, down->y);
    return going(ReplayProgress::Stroking);
}

ReplayAnswer step(BallReplay& r) {
    // A call after the fall repeats the answer. Judging again could compare against a rack that
    // has since been reset.
    if (r.fallen) {
        return {ReplayProgress::Fell, r.ball->down, {}};
    }
    if (r.thrown) {
        return game.flags.ballRolling ? going(ReplayProgress::Rolling) : judgePins(r);
    }
    // A stroke with no kept points comes here on its first step.
    if (r.nextPoint == r.ball->points.size()) {
        return penUpAndLaunch(r);
    }
    const size_t k = r.nextPoint++;
    const auto pixel = penPixelOf(r.ball->points[k]);
    if (!pixel) {
        return refused(r, "pen point " + std::to_string(k + 1) + " lies off the screen");
    }
    // The stroke's own count tells whether penMove kept the point: it must grow by exactly one.
    const int32_t kept = game.stroke.pointCount;
    penMove(pixel->x, pixel->y);
    if (game.stroke.pointCount != kept + 1) {
        return refused(r, "pen point " + std::to_string(k + 1) +
                              " is not one the game keeps (each lies at least 2 above the "
                              "one before)");
    }
    return going(ReplayProgress::Stroking);
}

// The first loop ends because each step uses up a point, throws the ball or refuses it.
ReplayAnswer rollToPins(BallReplay& r) {
    while (!r.thrown) {
        ReplayAnswer a = step(r);
        if (a.progress == ReplayProgress::Refused) {
            return a;
        }
    }
    for (int i = 0; game.flags.ballRolling && i < ROLL_STEPS_BOUND; ++i) {
        rollStep();
    }
    if (game.flags.ballRolling) {
        return refused(r, "its roll does not come to the pins");
    }
    // The ball is thrown and no longer rolling, so this step goes to judgePins.
    return step(r);
}

ReplayAnswer throwNew(BallReplay& r, HistoryBall& b, size_t number) {
    const SheetPlace place = placeNow();
    b.frame = place.frame;
    b.ball = place.ball;
    b.standing = standingNow();
    // Should the stroke be refused before it throws, the launch and the pins stay 0.
    b.down = 0;
    b.lateral = b.lateralSpeed = b.hook = 0;
    b.carriesStroke = b.carriesLane = true;
    b.tableDifficulty = game.match.throwDifficulty;
    ReplayAnswer answer = begin(r, b, number);
    // Must follow begin, which clears fresh; nothing is written through it before the pen-up.
    r.fresh = &b;
    if (answer.progress != ReplayProgress::Refused) {
        answer = rollToPins(r);
    }
    return answer;
}

void continueMatch() {
    if (game.flags.pinsFlying) {
        endScatter();
    }
    if (game.match.awaitingContinue && !game.match.matchOver) {
        continueAfterRoll();
    }
}

} // namespace replay
