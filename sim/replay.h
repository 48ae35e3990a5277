// One replay of a ball: a ball thrown again from its stroke with the game's own
// rules, on the match as it stands, and held to what its line says it did. The
// board proves a game with it, ball by ball; the watch plays a game again with
// it in the real game, one step a tick, the tick rolling the ball.
//
// What decides a bowler's ball: its whole stroke (the pen-down point, the kept
// pen points, the point it was judged at), the pins standing, the lane oil,
// the throw difficulty its stroke was judged by and the hit table in force;
// the random draws only pick the flying pins' pictures. So a ball is what its
// line says when, thrown again from its stroke, it launches and knocks down
// exactly what the line says.
//
// A replay keeps nothing from one ball to the next: each begins on the match
// as it stands, so replaying a game's balls in order on a new match rebuilds
// that match. The rules run on the one game-data area: one replay at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "data/game_data.h"
#include "line/game_line.h"

// The ball under way.
struct BallReplay {
    const HistoryBall* ball; // its line's, which outlives the replay
    size_t number;           // the ball's place in its game, from 0, for the reasons
    uint16_t standingBefore; // the pins the ball met
    size_t nextPoint;        // the next kept point; past the last comes the pen-up
    bool thrown;             // the pen-up threw the ball as its line says
    bool fallen;             // its pins fell as its line says
    HistoryBall* fresh;      // a new ball (the same as ball): its launch and pins are
                             // written in it as the rules roll them
};

enum class ReplayProgress {
    Stroking, // the pen is down and moves through the kept points
    Rolling,  // the pen-up threw the ball, which rolls to the pins
    Fell,     // the ball knocked down the pins its line says (down)
    Refused,  // the ball is not what its line says (reason)
};

struct ReplayAnswer {
    ReplayProgress progress;
    uint16_t down;      // Fell: the pins the ball knocked down
    std::string reason; // Refused: the first difference from the line, in the
                        // board's words ("ball 7: its pen points knock down 8
                        // pins, not 9")
};

namespace replay {

// Why the ball cannot be thrown again on any match: its line was made before
// the balls carried their strokes, or its settings lie outside 1..8. number
// is its place in its game, from 0.
std::optional<std::string> unreplayable(const HistoryBall& ball, size_t number);

// Begins the ball on the match as it stands: the match must be at the ball's
// frame, with the pins it met standing, on its hit table; then its oil and
// the throw difficulty that judged its stroke are set, as the Options
// sliders set them, and its pen goes down. Stroking, or Refused.
ReplayAnswer begin(BallReplay& replay, const HistoryBall& ball, size_t number);

// The ball's next step: its next kept pen point (Stroking; each must be one
// the stroke keeps), or the pen-up at its judged point (Rolling: the stroke
// threw the ball with the launch its line says), or, once the ball has
// rolled to the pins, the pins it knocked down (Fell). While the ball rolls
// it answers Rolling and leaves the roll to the tick.
ReplayAnswer step(BallReplay& replay);

// The rest of the stroke, then the roll to its end with the tick's own step,
// then the pins it knocked down: Fell, or Refused. For a replay with no tick.
ReplayAnswer rollToPins(BallReplay& replay);

// A new ball from its stroke alone (the pen-down point, the kept pen points,
// the pen-up point, the oil and the throw difficulty that judges the stroke,
// as `ball` holds them), on the match as it stands: its frame, ball, standing
// pins and hit table are set from the match, and its launch and the pins it
// knocks down from what the rules roll, with no tick. Fell with `ball` the
// whole ball as a line keeps it, or Refused with why the game refuses the
// stroke. number is its place in its game, from 0.
ReplayAnswer throwNew(BallReplay& replay, HistoryBall& ball, size_t number);

// After a ball has fallen, with no tick: the pins' scatter ends (as it does
// nine ticks after the roll, before any next ball can reach the pins), and
// the continue is given whenever the match waits for it and is not over, so
// the turn passes as the rules pass it.
void continueMatch();

} // namespace replay
