/*
 * Decides which pins a ball brings down by looking up a table, and animates their fall. Runs of
 * equal rows are expanded into the lane hit table, and the throw difficulty then clears or
 * restores a few of its knock-on cells. When a roll ends, resolvePins turns the ball's lateral
 * position into a row, lets pinPass work out the falls, clears those pins in the match record and
 * launches their pictures. scatterStep moves the pictures until endScatter stops them and sets up
 * a new rack if one was asked for.
 */
#include "sim/pins.h"

#include <cstring>
#include <initializer_list>

#include "platform/sound_effects.h"
#include "sim/game_reset.h"
#include "sim/game_score.h"
#include "sim/random.h"
#include "sim/upcalls.h"

namespace {

// Pins count from 0, but the pin that must fall first is stored one higher, so that 0 in the table
// can mean no knock-on. {7, 7} reads: index 7 falls if index 6 fell.
struct KnockOn {
    int32_t pin;
    int32_t byPinPlusOne; // the pin that must have fallen, plus one
};

// A run of identical rows of the lane hit table.
struct HitRun {
    int32_t first, last;
    std::initializer_list<int32_t> direct;
    std::initializer_list<KnockOn> knockOns;
};

// The runs join without a gap from row 0 to row 151. In rows 74 to 77 the ball strikes indexes 0,
// 1, 2, 4, 7 and 8, then index 1 takes 3 and 6 and index 2 takes 5 and 9: a strike on a full rack.
const HitRun HIT_RUNS[] = {
    {0, 0, {}, {}},
    {1, 3, {6}, {{7, 7}, {8, 7}, {9, 7}}},
    {4, 4, {6}, {{7, 7}, {8, 7}}},
    {5, 5, {6}, {{7, 7}}},
    {6, 17, {6}, {}},
    {18, 19, {3, 6}, {{4, 4}, {5, 4}}},
    {20, 20, {3, 6}, {{4, 4}, {5, 4}, {8, 4}, {9, 4}}},
    {21, 21, {3, 6}, {{4, 4}, {5, 4}, {7, 4}, {8, 4}, {9, 4}}},
    {22, 22, {3, 6}, {{4, 4}, {7, 4}, {8, 4}}},
    {23, 23, {3, 6}, {{7, 4}, {8, 4}}},
    {24, 31, {3, 6}, {{7, 4}}},
    {32, 35, {3, 6}, {}},
    {36, 36, {1, 3, 6, 7}, {}},
    {37, 38, {1, 3, 6, 7}, {{2, 2}, {8, 8}, {9, 8}}},
    {39, 39, {1, 3, 6, 7}, {{2, 2}, {5, 2}, {8, 8}, {9, 8}}},
    {40, 40, {1, 3, 6, 7}, {{2, 2}, {5, 2}, {8, 8}}},
    {41, 42, {1, 3, 6, 7}, {{4, 2}, {5, 2}, {8, 2}}},
    {43, 43, {1, 3, 6, 7}, {{4, 2}, {8, 2}}},
    {44, 47, {1, 3, 7}, {{4, 2}, {8, 2}}},
    {48, 49, {1, 3, 7}, {{4, 2}, {6, 4}}},
    {50, 53, {1, 3, 7}, {{6, 4}}},
    {54, 55, {0, 1, 3, 4, 7}, {{5, 5}, {6, 4}}},
    {56, 56, {0, 1, 3, 4, 7}, {{5, 5}, {6, 4}, {8, 1}}},
    {57, 58, {0, 1, 3, 4, 7}, {{5, 5}, {6, 4}, {8, 1}, {9, 5}}},
    {59, 60, {0, 1, 3, 4, 7}, {{2, 1}, {5, 1}, {6, 4}, {8, 5}, {9, 1}}},
    {61, 61, {0, 1, 3, 4, 7}, {{2, 1}, {5, 1}, {8, 5}, {9, 1}}},
    {62, 63, {0, 1, 4, 7}, {{2, 1}, {5, 1}, {8, 5}, {9, 1}}},
    {64, 64, {0, 1, 4, 7}, {{2, 1}, {5, 1}, {8, 5}}},
    {65, 65, {0, 1, 4, 7}, {{2, 1}, {3, 2}, {5, 1}, {8, 5}}},
    {66, 66, {0, 1, 4, 7}, {{2, 1}, {3, 2}, {8, 5}}},
    {67, 67, {0, 1, 4, 7}, {{2, 1}, {3, 2}, {6, 2}, {8, 5}}},
    {68, 70, {0, 1, 4, 7}, {{3, 2}, {6, 2}}},
    {71, 71, {0, 1, 4, 7}, {{3, 2}, {6, 2}, {9, 9}}},
    {72, 73, {0, 1, 2, 4, 7, 8}, {{3, 2}, {6, 2}, {9, 9}}},
    {74, 77, {0, 1, 2, 4, 7, 8}, {{3, 2}, {5, 3}, {6, 2}, {9, 3}}},
    {78, 79, {0, 1, 2, 4, 7, 8}, {{5, 3}, {6, 8}, {9, 3}}},
    {80, 80, {0, 2, 4, 8}, {{5, 3}, {6, 8}, {9, 3}}},
    {81, 81, {0, 2, 4, 8}, {{5, 3}, {9, 3}}},
    {82, 82, {0, 2, 4, 8}, {{1, 1}, {5, 3}, {7, 5}, {9, 3}}},
    {83, 83, {0, 2, 4, 8}, {{1, 1}, {5, 3}, {7, 5}}},
    {84, 84, {0, 2, 4, 8}, {{1, 1}, {3, 1}, {5, 3}, {7, 5}}},
    {85, 87, {0, 2, 4, 8}, {{1, 1}, {3, 1}, {7, 5}}},
    {88, 89, {0, 2, 4, 8}, {{1, 1}, {3, 1}, {6, 1}, {7, 5}}},
    {90, 90, {0, 2, 4, 5, 8}, {{1, 1}, {3, 1}, {6, 1}, {7, 5}}},
    {91, 92, {0, 2, 4, 5, 8}, {{1, 1}, {3, 1}, {6, 1}, {7, 5}, {9, 6}}},
    {93, 94, {0, 2, 4, 5, 8}, {{1, 1}, {3, 5}, {6, 5}, {9, 6}}},
    {95, 95, {0, 2, 4, 5, 8}, {{1, 1}, {3, 5}, {9, 6}}},
    {96, 97, {0, 2, 4, 5, 8}, {{3, 5}, {9, 6}}},
    {98, 101, {2, 5, 8}, {{9, 6}}},
    {102, 103, {2, 5, 8}, {{4, 3}, {9, 6}}},
    {104, 107, {2, 5, 8}, {{4, 3}}},
    {108, 109, {2, 5, 8, 9}, {{4, 3}}},
    {110, 110, {2, 5, 8, 9}, {{3, 3}, {4, 3}}},
    {111, 111, {2, 5, 8, 9}, {{3, 3}}},
    {112, 112, {2, 5, 8, 9}, {{1, 3}, {3, 3}, {7, 9}}},
    {113, 115, {2, 5, 8, 9}, {{1, 3}, {6, 9}, {7, 9}}},
    {116, 119, {5, 9}, {}},
    {120, 124, {5, 9}, {{8, 6}}},
    {125, 127, {5, 9}, {{7, 6}, {8, 6}}},
    {128, 129, {5, 9}, {{4, 6}, {7, 6}, {8, 6}}},
    {130, 130, {5, 9}, {{3, 6}, {4, 6}, {6, 6}, {7, 6}, {8, 6}}},
    {131, 131, {5, 9}, {{3, 6}, {4, 6}, {6, 6}, {7, 6}}},
    {132, 133, {5, 9}, {{3, 6}, {4, 6}}},
    {134, 146, {9}, {}},
    {147, 147, {9}, {{8, 10}}},
    {148, 148, {9}, {{7, 10}, {8, 10}}},
    {149, 151, {9}, {{6, 10}, {7, 10}, {8, 10}}},
};

// The knock-on cells the throw difficulty takes away, with their values at
// throw difficulty 1 and the difficulty from which they are 0. They remove
// knock-ons in the pocket (pin 3 by pin 1, pin 5 by pin 2) so that fewer rows
// give a strike as the difficulty rises.
struct DifficultyCell {
    int32_t row;
    // 10 plus the pin's index, so 15 is the knock-on cell of index 5.
    int32_t cell;
    int32_t easyValue;
    int32_t zeroFrom;
};

// The first entry stops index 2 from taking index 5 in row 74 from difficulty 2 on, which leaves
// nine pins down instead of ten.
constexpr DifficultyCell DIFFICULTY_CELLS[] = {
    {74, 15, 3, 2}, {77, 13, 2, 2}, {75, 15, 3, 3}, {76, 13, 2, 3},
    {75, 13, 2, 7}, {76, 15, 3, 7}, {60, 16, 4, 8}, {91, 19, 3, 8},
};

constexpr int32_t PIN_START_X[PIN_COUNT] = {76, 69, 83, 62, 76, 90, 55, 69, 83, 97};
// Measured in hit-table rows, not in pixels like PIN_START_X, so it can be subtracted from the
// ball's row.
constexpr int32_t PIN_COLUMN[PIN_COUNT] = {54, 36, 72, 18, 54, 90, 1, 36, 72, 108};
constexpr int32_t PIN_START_Y = 65;
constexpr int32_t FIRST_PIN_SPRITE = 521;
constexpr int32_t SCATTER_TICKS = 9;

constexpr int32_t HIT_BY_BALL = 4;
constexpr int32_t HIT_BY_PIN = 1;

int32_t fallSound(int32_t n) {
    if (n <= 0) {
        return 0;
    }
    if (n == 1) {
        return 133;
    }
    if (n == 2) {
        return 134;
    }
    if (n <= 4) {
        return 135;
    }
    if (n <= 6) {
        return 136;
    }
    if (n <= 9) {
        return 137;
    }
    return 138;
}

} // namespace

void loadBuiltInHitTable(LaneHitTable& table) {
    std::memset(&table, 0, sizeof table);
    for (const HitRun& run : HIT_RUNS) {
        for (int32_t r = run.first; r <= run.last; ++r) {
            for (int32_t pin : run.direct) {
                table.rows[r][pin] = 1;
            }
            for (const KnockOn& k : run.knockOns) {
                table.rows[r][10 + k.pin] = k.byPinPlusOne;
            }
        }
    }
}

namespace {

void applyDifficulty(int32_t difficulty) {
    game.highScoreIndex = difficulty - 1;
    for (const DifficultyCell& c : DIFFICULTY_CELLS) {
        // Written both ways, so that lowering the difficulty brings back a knock-on that a higher
        // one removed.
        game.hitTable.rows[c.row][c.cell] = difficulty >= c.zeroFrom ? 0 : c.easyValue;
    }
}

} // namespace

void applyThrowDifficulty() {
    // startNewGame sets matchOver to 1 before its call for this reason; otherwise a new difficulty
    // would be ignored.
    if (game.match.matchOver == 0) {
        return; // a match keeps the table it started with
    }
    applyDifficulty(game.settings.throwDifficulty);
}

void applyResumedMatchDifficulty() {
    const int32_t difficulty = game.match.throwDifficulty;
    if (game.match.matchOver == 0 && difficulty >= 1 && difficulty <= 8) {
        applyDifficulty(difficulty);
    }
}

// The upper clamp is one past the last row, which pinPass answers with no hits. A lateral of 40960
// is 160 units, less 7 is 153, and so 152.
int32_t laneRow(int32_t lateral) {
    const int32_t row = (lateral >> 8) - 7;
    if (row < 0) {
        return 0;
    }
    return row > HIT_TABLE_ROWS ? HIT_TABLE_ROWS : row;
}

// Leaves the pins as they are, so chooseTarget can try every row on the same rack. hits is zeroed
// before the row is checked and is therefore valid after a miss too.
int32_t pinPass(const LaneHitTable& table, int32_t row, const int32_t pins[PIN_COUNT],
                int32_t hits[PIN_COUNT]) {
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        hits[i] = 0;
    }
    if (row < 0 || row >= HIT_TABLE_ROWS) {
        return 0; // beyond the right end of the table: nothing is struck
    }
    // In pin order, so a pin can only be knocked down by a pin with a smaller
    // number; a pin already down is never struck and knocks nothing.
    const int32_t* cells = table.rows[row];
    int32_t n = 0;
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        if (pins[i] == 0) {
            continue;
        }
        if (cells[i] == 1) {
            hits[i] = HIT_BY_BALL;
        }
        const int32_t v = cells[10 + i];
        // A hit by ball or by pin counts alike, so falls can chain. The upper bound keeps v - 1
        // inside hits. A pin with both kinds of cell ends as HIT_BY_PIN and gets the lower jump.
        if (v > 0 && v <= PIN_COUNT && hits[v - 1] > 0) {
            hits[i] = HIT_BY_PIN;
        }
        if (hits[i] > 0) {
            n += 1;
        }
    }
    return n;
}

// Returns the pins felled by this ball alone. They are cleared here, so a caller that needs the
// number standing before the ball must take it first.
int32_t resolvePins() {
    game.shell.redrawAll = true;
    const int32_t r = laneRow(game.ball.lateral);
    // The throw is closed before the pins are counted, because a ball that hits nothing returns
    // early.
    game.match.awaitingThrow = 0;
    game.flags.ballRolling = false;
    game.stroke.strokeAccepted = false;

    // Every pin gets its picture, one draw each, whether or not it falls.
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        FlyingPin& p = game.flyingPins[i];
        p.flying = false;
        p.dx = 0;
        p.dy = 0;
        p.x = PIN_START_X[i];
        p.y = PIN_START_Y;
        p.sprite = FIRST_PIN_SPRITE + randomNumber() % 8;
    }

    int32_t hits[PIN_COUNT];
    pinPass(game.hitTable, r, game.match.pins, hits);

    int32_t n = 0;
    for (int32_t j = 0; j < PIN_COUNT; ++j) {
        if (hits[j] > 0 && game.match.pins[j] != 0) {
            game.match.pins[j] = 0;
            game.flyingPins[j].flying = true;
            // dy grows by 1 a step: from -5 it takes y from 65 to 50 in five steps, from -2 only
            // to 62 in two.
            game.flyingPins[j].dy = hits[j] == HIT_BY_BALL ? -5 : -2;
            n += 1;
        }
    }
    if (n == 0) {
        return 0;
    }

    playSoundEffect(fallSound(n), game.settings.volume);
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        game.flyingPins[i].dx = pinSideSpeed(r - PIN_COLUMN[i]);
    }
    game.shell.redrawAll = true;
    game.flags.pinsFlying = true;
    game.flags.scatterTicks = SCATTER_TICKS;

    // Strike or spare, judged on the sheet before this ball is written.
    const ScoreSheet& sheet = game.match.sheets[game.match.currentPlayer];
    // Ten pins in one ball need a full rack. A second ball meets one after a first that hit
    // nothing, which makes a spare (kind 2), or in the tenth frame after a strike, so the frame's
    // first mark, at index 2 * frame - 2, has to decide.
    if (n == RACK_PINS) {
        const bool secondBall = sheet.ballInFrame == 2 && sheet.frame <= 10;
        const bool afterGutter =
            secondBall && sheet.frame >= 1 && sheet.marks[2 * sheet.frame - 2] == 0;
        game.shell.celebrationKind = afterGutter ? 2 : 1;
    } else {
        bool anyStanding = false;
        for (int32_t pin : game.match.pins) {
            anyStanding = anyStanding || pin != 0;
        }
        // The last pins of a broken rack, such as 3 after a 7. With pins still standing,
        // celebrationKind keeps its earlier value.
        if (!anyStanding) {
            game.shell.celebrationKind = 2;
        }
    }
    return n;
}

// The argument is the ball's row minus the pin's column. 19 to 22 is a centred hit; for row 60 and
// index 0 it is 60 - 54 = 6, which gives 3.
int32_t pinSideSpeed(int32_t a) {
    // A ball passing left of a pin sends it right, one passing right of it left.
    if (a <= 10) {
        return 3;
    }
    if (a <= 14) {
        return 2;
    }
    if (a <= 18) {
        return 1;
    }
    if (a <= 22) {
        return 0;
    }
    if (a <= 26) {
        return -1;
    }
    if (a <= 30) {
        return -2;
    }
    return -3;
}

void scatterStep() {
    if (game.flags.scatterTicks <= 1) {
        endScatter();
        return;
    }
    for (FlyingPin& p : game.flyingPins) {
        if (!p.flying) {
            continue;
        }
        // Drawn before it moves, so the first picture shows the pin where it stood.
        drawSprite(p.sprite, p.x, p.y);
        p.x += p.dx;
        p.y += p.dy;
        p.dy += 1;
    }
}

void endScatter() {
    game.flags.pinsFlying = false;
    game.flags.scatterTicks = 0;
    game.shell.redrawAll = true;
    // The new rack waits for the end of the scatter, and clearing the flag makes each request
    // count once.
    if (game.flags.resetRackAfterScatter) {
        resetRack();
        game.flags.resetRackAfterScatter = false;
    }
}
