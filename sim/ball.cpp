/*
 * Moves the single ball held in the shared game area from the launch point to the pins and turns
 * its lane position into a screen position. resetBall sets it up for a throw; each rollStep then
 * advances it by a fixed distance, bends its path and projects it through the two tables, until
 * the next step would pass the limit and the call scores the ball instead. Distances and laterals
 * are 24.8 fixed point, so 256 is one lane unit.
 */
#include "sim/ball.h"

#include "data/game_data.h"
#include "sim/ball_log.h"
#include "sim/pins.h"
#include "sim/scoring.h"

// Screen row of each whole distance + 94: round(37.2 + 47025 / (i + 290.5)),
// except entry 94, which is 159.
const int32_t TY[634] = {
    199, 199, 198, 197, 197, 196, 196, 195, 195, 194, 194, 193, 193, 192, 192, 191, 191, 190, 190,
    189, 189, 188, 188, 187, 187, 186, 186, 185, 185, 184, 184, 183, 183, 183, 182, 182, 181, 181,
    180, 180, 179, 179, 179, 178, 178, 177, 177, 177, 176, 176, 175, 175, 174, 174, 174, 173, 173,
    173, 172, 172, 171, 171, 171, 170, 170, 169, 169, 169, 168, 168, 168, 167, 167, 167, 166, 166,
    166, 165, 165, 164, 164, 164, 163, 163, 163, 162, 162, 162, 161, 161, 161, 160, 160, 160, 159,
    159, 159, 159, 158, 158, 158, 157, 157, 157, 156, 156, 156, 156, 155, 155, 155, 154, 154, 154,
    153, 153, 153, 153, 152, 152, 152, 151, 151, 151, 151, 150, 150, 150, 150, 149, 149, 149, 149,
    148, 148, 148, 147, 147, 147, 147, 146, 146, 146, 146, 145, 145, 145, 145, 144, 144, 144, 144,
    143, 143, 143, 143, 143, 142, 142, 142, 142, 141, 141, 141, 141, 140, 140, 140, 140, 140, 139,
    139, 139, 139, 138, 138, 138, 138, 138, 137, 137, 137, 137, 137, 136, 136, 136, 136, 135, 135,
    135, 135, 135, 134, 134, 134, 134, 134, 133, 133, 133, 133, 133, 132, 132, 132, 132, 132, 132,
    131, 131, 131, 131, 131, 130, 130, 130, 130, 130, 129, 129, 129, 129, 129, 129, 128, 128, 128,
    128, 128, 128, 127, 127, 127, 127, 127, 127, 126, 126, 126, 126, 126, 126, 125, 125, 125, 125,
    125, 125, 124, 124, 124, 124, 124, 124, 123, 123, 123, 123, 123, 123, 122, 122, 122, 122, 122,
    122, 122, 121, 121, 121, 121, 121, 121, 121, 120, 120, 120, 120, 120, 120, 119, 119, 119, 119,
    119, 119, 119, 118, 118, 118, 118, 118, 118, 118, 118, 117, 117, 117, 117, 117, 117, 117, 116,
    116, 116, 116, 116, 116, 116, 116, 115, 115, 115, 115, 115, 115, 115, 114, 114, 114, 114, 114,
    114, 114, 114, 113, 113, 113, 113, 113, 113, 113, 113, 113, 112, 112, 112, 112, 112, 112, 112,
    112, 111, 111, 111, 111, 111, 111, 111, 111, 111, 110, 110, 110, 110, 110, 110, 110, 110, 109,
    109, 109, 109, 109, 109, 109, 109, 109, 109, 108, 108, 108, 108, 108, 108, 108, 108, 108, 107,
    107, 107, 107, 107, 107, 107, 107, 107, 107, 106, 106, 106, 106, 106, 106, 106, 106, 106, 106,
    105, 105, 105, 105, 105, 105, 105, 105, 105, 105, 104, 104, 104, 104, 104, 104, 104, 104, 104,
    104, 103, 103, 103, 103, 103, 103, 103, 103, 103, 103, 103, 102, 102, 102, 102, 102, 102, 102,
    102, 102, 102, 102, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 100, 100, 100,
    100, 100, 100, 100, 100, 100, 100, 100, 100, 99,  99,  99,  99,  99,  99,  99,  99,  99,  99,
    99,  99,  98,  98,  98,  98,  98,  98,  98,  98,  98,  98,  98,  98,  98,  97,  97,  97,  97,
    97,  97,  97,  97,  97,  97,  97,  97,  97,  96,  96,  96,  96,  96,  96,  96,  96,  96,  96,
    96,  96,  96,  96,  95,  95,  95,  95,  95,  95,  95,  95,  95,  95,  95,  95,  95,  95,  94,
    94,  94,  94,  94,  94,  94,  94,  94,  94,  94,  94,  94,  94,  93,  93,  93,  93,  93,  93,
    93,  93,  93,  93,  93,  93,  93,  93,  93,  92,  92,  92,  92,  92,  92,  92,  92,  92,  92,
    92,  92,  92,  92,  92,  92,  91,  91,  91,  91,  91,  91,  91,  91,  91,  91,  91,  91,  91,
    91,  91,  91,  90,  90,  90,  90,  90,  90,  90,  90,  90,  90,  90,  90,  90,  90,  90,  90,
    90,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,  89,
    88,  88,  88,  88,  88,  88,  88,
};

// Lateral scale of each logical row 199 - y, in 1/65536: round(527.38 - 4.1438 i).
const int32_t TW[128] = {
    527, 523, 519, 515, 511, 507, 503, 498, 494, 490, 486, 482, 478, 474, 469, 465, 461, 457, 453,
    449, 445, 440, 436, 432, 428, 424, 420, 415, 411, 407, 403, 399, 395, 391, 386, 382, 378, 374,
    370, 366, 362, 357, 353, 349, 345, 341, 337, 333, 328, 324, 320, 316, 312, 308, 304, 299, 295,
    291, 287, 283, 279, 275, 270, 266, 262, 258, 254, 250, 246, 241, 237, 233, 229, 225, 221, 217,
    212, 208, 204, 200, 196, 192, 188, 183, 179, 175, 171, 167, 163, 159, 154, 150, 146, 142, 138,
    134, 130, 125, 121, 117, 113, 109, 105, 101, 96,  92,  88,  84,  80,  76,  72,  67,  63,  59,
    55,  51,  47,  43,  38,  34,  30,  26,  22,  18,  14,  9,   5,   1,
};

namespace {

// The launch distance -24064 gives exactly -94, and -1 gives -1, where a division by 256 would
// give 0.
int32_t wholeUnits(int32_t fixed) {
    return fixed >> 8; // arithmetic: rounds toward minus infinity
}

// Keeps the ball on the lane: at an edge it rolls straight on along it.
void clampToLane() {
    BallState& b = game.ball;
    if (b.lateral < 0) {
        b.lateral = 0;
        b.lateralSpeed = 0;
        // The hook must go as well as the speed: rollStep subtracts it on each step past the oil,
        // so a hook left here would start the ball sideways again.
        b.hook = 0;
    }
    if (b.lateral > RIGHT_EDGE) {
        b.lateral = RIGHT_EDGE;
        b.lateralSpeed = 0;
        b.hook = 0;
    }
    // Done even when neither edge was crossed, because rollStep leaves the screen position to this
    // call.
    projectBall();
}

} // namespace

void resetBall() {
    BallState& b = game.ball;
    b.distance = LAUNCH_DISTANCE;
    b.lateral = CENTRE_LATERAL;
    // Reads the distance and lateral just set, giving row 199 and column 80.
    projectBall();
    b.lateralSpeed = 0;
    b.hook = 0;

    Stroke& s = game.stroke;
    // The ball log holds its own copy of the stroke, taken by noteLaunch, so clearing this one
    // leaves logged balls as they were.
    s.pointCount = 0;
    s.penX = 0;
    s.penY = 0;
    s.startX = 0;
    s.startY = 0;
    s.spin = 0;
    s.strokeAccepted = false;

    game.shell.tapPending = 0;

    game.match.awaitingContinue = 0;
    game.flags.ballRolling = false;
    game.match.awaitingThrow = 1;
}

void projectBall() {
    BallState& b = game.ball;
    // The whole distance must lie in -94..539 to stay inside the table. The launch point reads
    // entry 0, row 199; a ball at rest before the pins, at 428, reads entry 522, row 95.
    b.screenY = TY[wholeUnits(b.distance) + 94];
    const int64_t offset = static_cast<int64_t>(b.lateral) - CENTRE_LATERAL;
    // The scale shrinks with distance, drawing the lane's sides together: the right edge is 21760
    // from the centre, which lands on column 254 at row 199 (scale 527) but on column 111 at row
    // 95 (scale 96). The shift rounds down, so a ball a hair left of centre is already at 79.
    b.screenX = static_cast<int32_t>((offset * TW[199 - b.screenY]) >> 16) + 80;
}

int32_t ballSizeStep(int32_t distance) {
    return (wholeUnits(distance) + 94) / 29;
}

void rollStep() {
    BallState& b = game.ball;
    // Past the oiled part of the lane the hook bends the path more on every step.
    if (b.distance > game.match.hookStart * 256) {
        // Changed before the move, so this step already uses the new speed; a positive hook pulls
        // toward lateral 0.
        b.lateralSpeed -= b.hook;
    }

    // Taken from the position before the move: the first call after resetBall gives 0, the
    // eighteenth 17. The nineteenth gives 18, which the cap turns into 17, so the resting position
    // replaces the last sample.
    int32_t k = ballSizeStep(b.distance);
    k = k < 0 ? 0 : (k > 17 ? 17 : k);
    // Holds the index of the newest sample, not how many there are.
    b.trailCount = k;
    b.trailLateral[k] = b.lateral;
    b.trailDistance[k] = b.distance;

    // Eighteen moves bring the distance to 109568; one more would make 116992, past the limit, so
    // the nineteenth call goes on to the pins.
    if (b.distance + ROLL_STEP <= ROLL_LIMIT) {
        b.distance += ROLL_STEP;
        b.lateral += b.lateralSpeed;
        clampToLane();
        return;
    }

    // The ball has reached the pins: it stays where it is, the pins fall and
    // the ball is scored.
    int32_t standing = 0;
    // Bit i stands for pins[i]. The mask is built before resolvePins because noteBall compares it
    // with the pins left afterwards: 5 before and 1 after means 4 fell.
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        standing |= game.match.pins[i] != 0 ? 1 << i : 0;
    }
    const int32_t n = resolvePins();
    // Must come before recordBall, as it files the ball under the sheet's current frame and ball
    // number.
    noteBall(standing);
    recordBall(n);
    // Must follow recordBall, because it looks at whether the sheet is now finished.
    noteBallScored();
    // Makes the next saveScoredBall write the match, and it clears the flag again.
    game.flags.ballScored = true;
    clampToLane();
}
