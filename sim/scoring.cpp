#include "sim/scoring.h"

#include "sim/ball.h"
#include "sim/game_reset.h"
#include "sim/game_score.h"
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

    if (b == 1 && !isStrike(n) && f <= 10) {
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
        marks[2 * f - 1] = isSpare(p, n) ? MARK_SPARE : countMark(n);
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
    } else if (f == 10 && isStrike(marks[18])) {
        s.ballInFrame += 1;
        if (!isStrike(n)) {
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

namespace {

// The pins of each ball the sheet holds, in order. The sheet is totalled once a
// frame is whole, so every frame before the current one and the current one
// itself are thrown, except in the tenth: its first ball alone when it was a
// strike (ballInFrame still 1), its first two, or all three once the extra
// ball (kept as frame 11) is thrown.
int32_t ballsOfSheet(const ScoreSheet& s, int32_t (&pins)[GAME_BALLS]) {
    const int32_t* marks = s.marks;
    int32_t count = 0;
    const int32_t frames = s.frame < 10 ? s.frame : 9;
    for (int32_t j = 0; j < frames; ++j) {
        if (marks[2 * j] == MARK_STRIKE_SLOT) {
            pins[count++] = 10;
            continue;
        }
        const int32_t first = pinsOf(marks[2 * j]);
        pins[count++] = first;
        pins[count++] = marks[2 * j + 1] == MARK_SPARE ? 10 - first : pinsOf(marks[2 * j + 1]);
    }
    if (s.frame >= 10) {
        const int32_t tenth = s.frame > 10 ? 3 : s.ballInFrame;
        const int32_t first = pinsOf(marks[18]);
        pins[count++] = first;
        if (tenth >= 2) {
            pins[count++] = marks[19] == MARK_SPARE ? 10 - first : pinsOf(marks[19]);
        }
        if (tenth >= 3) {
            pins[count++] = pinsOf(marks[21]);
        }
    }
    return count;
}

} // namespace

void computeTotals(ScoreSheet& s) {
    int32_t pins[GAME_BALLS];
    const FrameTotals t = frameTotals(pins, ballsOfSheet(s, pins));
    // A frame waiting for a bonus ball has no total yet, nor has any frame after
    // it. Before the tenth frame the frames not yet played carry the running
    // total; from the tenth on, the tenth has none until its last ball. The
    // eleventh slot (the extra ball's) never shows one.
    const bool waiting = t.settled < t.played || s.frame >= 10;
    for (int32_t j = 0; j <= 10; ++j) {
        const bool unknown = j == 10 || (waiting && j >= t.settled);
        s.totals[j] = unknown ? TOTAL_UNKNOWN : t.totals[j];
    }
}

namespace {

// The finished match's games enter the high-score table, and the match stops
// waiting for its continue. Both are saved in the one set, so a saved match
// that still waits is one whose games the saved table does not hold.
void enterFinishedMatch() {
    captureHighScores();
    game.match.awaitingContinue = 0;
}

} // namespace

void continueAfterRoll() {
    MatchRecord& m = game.match;
    if (m.matchOver == 1) {
        game.shell.scoreCardShown = true;
        enterFinishedMatch();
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

bool enterMatchLeftWaiting() {
    const MatchRecord& m = game.match;
    if (m.matchOver != 1 || m.awaitingContinue != 1) {
        return false;
    }
    for (int32_t p = 0; p < m.playerCount; ++p) {
        if (m.sheets[p].finished != 1) {
            return false; // not a match that ended: nothing to enter
        }
    }
    // The entry of the difficulty the match was played at (a record that did
    // not keep it has only the slider's); start-up's own comes back after.
    const int32_t index = game.highScoreIndex;
    if (m.throwDifficulty != 0) {
        game.highScoreIndex = m.throwDifficulty - 1;
    }
    // No banner: the score card it goes with is not shown.
    const int32_t celebration = game.shell.celebrationKind;
    enterFinishedMatch();
    game.highScoreIndex = index;
    game.shell.celebrationKind = celebration;
    return true;
}

void resumeTenthFrameRack() {
    MatchRecord& m = game.match;
    game.flags.resetRackAfterScatter = false;
    game.flags.keepRackForExtraBall = false;
    if (m.matchOver == 1) {
        return;
    }
    const ScoreSheet& s = m.sheets[m.currentPlayer];
    if (s.frame != 10 || !isStrike(pinsOf(s.marks[18]))) {
        return;
    }
    if (s.ballInFrame == 2) {
        // The scatter that was to stand the rack again ended with the program.
        resetRack();
    } else if (s.ballInFrame == 3 && m.awaitingContinue == 1 && !isStrike(pinsOf(s.marks[19]))) {
        game.flags.keepRackForExtraBall = true;
    }
}
