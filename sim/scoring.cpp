#include "sim/scoring.h"

#include "sim/ball.h"
#include "sim/game_reset.h"
#include "sim/saved_files.h"
#include "sim/upcalls.h"

namespace {

// A mark of 12 (a ball that hit nothing) counts as 0 in every sum.
int32_t pinsOf(int32_t mark) {
    return mark == MARK_NONE ? 0 : mark;
}

int32_t countMark(int32_t n) {
    return n == 0 ? MARK_NONE : n;
}

} // namespace

void recordBall(int32_t n) {
    MatchRecord& m = game.match;
    ScoreSheet& s = m.sheets[m.currentPlayer];
    int32_t* marks = s.marks;
    const int32_t f = s.frame;
    const int32_t b = s.ballInFrame;

    s.marksShown += 1;

    if (b == 1 && n < 10 && f <= 10) {
        // An open first ball: the same player throws again at once.
        marks[2 * f - 2] = n;
        s.framePins[f - 1] = n;
        s.ballInFrame = 2;
        resetBall();
        return;
    }

    if (b == 1) {
        // A strike, or the extra ball of the tenth frame (kept as frame 11).
        if (f != 10) {
            marks[2 * f - 2] = MARK_STRIKE_SLOT;
            s.ballInFrame = 2;
            s.marksShown += 1;
        }
        marks[2 * f - 2 + s.ballInFrame - 1] = countMark(n);
    } else if (b == 2) {
        // In the tenth frame a first ball of 10 means the rack stood again, so
        // the second ball is a count, never a spare.
        const int32_t p = marks[2 * f - 2];
        marks[2 * f - 1] = (p != 10 && p + n == 10) ? MARK_SPARE : countMark(n);
    }

    const bool tenthFirstStrike = f == 10 && s.ballInFrame == 1;
    if (!tenthFirstStrike) {
        s.framesShown += 1;
    }
    s.framePins[f - 1] += n;
    computeTotals(s);

    if (f < 10) {
        s.ballInFrame += 1;
        m.awaitingContinue = 1;
    } else if (tenthFirstStrike) {
        s.ballInFrame = 2;
        game.flags.resetRackAfterScatter = true;
        resetBall();
    } else if (f == 10 && marks[18] == 10) {
        s.ballInFrame += 1;
        if (n < 10) {
            game.flags.keepRackForExtraBall = true;
        }
        m.awaitingContinue = 1;
    } else if (f == 10 && marks[19] == MARK_SPARE) {
        s.ballInFrame += 1;
        m.awaitingContinue = 1;
    } else {
        s.finished = 1;
        if (m.currentPlayer == m.playerCount - 1) {
            m.matchOver = 1;
        }
        m.awaitingContinue = 1;
    }
}

void computeTotals(ScoreSheet& s) {
    const int32_t* marks = s.marks;
    const int32_t f = s.frame;
    const bool tenthHasExtraBall = marks[18] == 10 || marks[19] == MARK_SPARE;
    int32_t sum = 0;
    bool pending = false; // once a bonus is still to come, no later total is known

    for (int32_t j = 0; j <= 10; ++j) {
        int32_t d = s.framePins[j];
        if (d >= 10) {
            if (j == 9) {
                d += pinsOf(marks[21]);
            } else if (marks[2 * j] == MARK_STRIKE_SLOT) {
                if (marks[2 * j + 2] == MARK_STRIKE_SLOT) {
                    if (marks[2 * j + 4] == MARK_STRIKE_SLOT) {
                        d += 20;
                    } else {
                        d += 10 + pinsOf(marks[2 * j + 4]);
                        pending = pending || j + 3 > f;
                    }
                } else {
                    const int32_t next = pinsOf(marks[2 * j + 2]);
                    const int32_t second = marks[2 * j + 3];
                    d += next + (second == MARK_SPARE ? 10 - next : pinsOf(second));
                    pending = pending || j + 2 > f;
                }
            } else if (marks[2 * j + 2] == MARK_STRIKE_SLOT) {
                d += pinsOf(marks[2 * j + 3]); // a spare followed by a strike
            } else {
                d += pinsOf(marks[2 * j + 2]);
                pending = pending || j + 2 > f;
            }
        }
        sum += d;

        if (pending && f < 10) {
            s.totals[j] = TOTAL_UNKNOWN;
            continue;
        }
        const bool unknown = j == 10 || (j == 9 && f == 10 && tenthHasExtraBall);
        s.totals[j] = unknown ? TOTAL_UNKNOWN : sum;
        // A ninth-frame strike waits for the tenth frame's second ball.
        if (j == 8 && f == 10 && s.ballInFrame == 1 && marks[16] == MARK_STRIKE_SLOT) {
            s.totals[8] = TOTAL_UNKNOWN;
        }
    }
}

void continueAfterRoll() {
    MatchRecord& m = game.match;
    if (m.matchOver == 1) {
        game.shell.scoreCardShown = true;
        captureHighScores();
        m.awaitingContinue = 0;
        // The finished games are in the table now: keep them, whatever
        // happens to the run before it ends.
        saveGameFiles();
        openMenuPanelIfIdle();
    } else {
        const int32_t p = m.currentPlayer;
        ScoreSheet& s = m.sheets[p];
        if (s.frame < 11) {
            s.frame += 1;
            s.ballInFrame = 1;
        }
        resetBall();
        // Two players take turns frame by frame; one who earned the extra
        // ball keeps the turn for it.
        if ((s.frame < 11 || s.finished == 1) && m.playerCount > 1) {
            resetRack();
            m.currentPlayer = p + 1 > m.playerCount - 1 ? 0 : p + 1;
        }
        if (game.flags.keepRackForExtraBall) {
            game.flags.keepRackForExtraBall = false;
        } else {
            resetRack();
        }
    }
    game.shell.redrawAll = true;
}
