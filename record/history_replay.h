// A history line's ball as the rules' replay takes it (sim/replay.h). The
// replay reads the ball's pen points where the line keeps them, so the line
// outlives the replay of its balls.
#pragma once

#include "record/history.h"
#include "sim/replay.h"

inline ReplayBall replayBallOf(const HistoryBall& b) {
    return {b.frame,
            b.ball,
            b.standing,
            b.down,
            b.lateral,
            b.lateralSpeed,
            b.hook,
            b.points,
            b.carriesStroke,
            b.carriesLane,
            b.penDown,
            b.penUp,
            b.oil,
            b.strokeDifficulty,
            b.tableDifficulty};
}
