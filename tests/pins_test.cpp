/*
 * Checks how a ball's final row turns into fallen pins, flying pins and a celebration, all through
 * the one global game state. A test first sets up the match and the hit table for a difficulty. It
 * then either asks pinPass about a row with a rack of its own, or places the ball and lets
 * resolvePins change the match. Scatter tests carry on from that resolved ball, so they need the
 * ball before the first step. Because the state outlives a test, setup is repeated before each new
 * situation, even within one test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/game_data.h"
#include "sim/game_reset.h"
#include "sim/pins.h"
#include "sim/random.h"
#include "sim_fixture.h"

namespace {

const int32_t FULL_RACK[PIN_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// A match started at the given throw difficulty, with the table as that
// difficulty leaves it.
void tableAtDifficulty(int32_t difficulty) {
    // Starting the match also stands all ten pins again, which tests that bowl several balls rely
    // on.
    startMatch();
    game.match.matchOver = 1; // the tweaks apply only between matches
    game.settings.throwDifficulty = difficulty;
    applyThrowDifficulty();
    game.match.matchOver = 0;
}

// The rack comes in as an argument, so the match's own pins play no part. Indices come out in
// ascending order, which lets callers compare them with a literal list.
std::vector<int32_t> fallenInRow(int32_t row, const int32_t pins[PIN_COUNT] = FULL_RACK) {
    int32_t hits[PIN_COUNT];
    pinPass(game.hitTable, row, pins, hits);
    std::vector<int32_t> fallen;
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        // Struck and knocked-on pins both count as fallen: row 75 at difficulty 1 strikes six,
        // knocks on four and is still a full strike.
        if (hits[i] > 0) {
            fallen.push_back(i);
        }
    }
    return fallen;
}

struct StrikeRows {
    int32_t difficulty;
    std::vector<int32_t> rows;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing parameter is printed as raw bytes.
void PrintTo(const StrikeRows& c, std::ostream* os) {
    *os << "difficulty " << c.difficulty;
}

class StrikeRowsByDifficulty : public testing::TestWithParam<StrikeRows> {};

TEST_P(StrikeRowsByDifficulty, FullRack) {
    tableAtDifficulty(GetParam().difficulty);
    std::vector<int32_t> strikes;
    // Scanning the whole table also catches a row that wrongly becomes a strike, not just one that
    // stops being one.
    for (int32_t r = 0; r < HIT_TABLE_ROWS; ++r) {
        if (fallenInRow(r).size() == 10) {
            strikes.push_back(r);
        }
    }
    EXPECT_EQ(strikes, GetParam().rows);
    EXPECT_EQ(game.highScoreIndex, GetParam().difficulty - 1);
}

// Harder settings leave fewer strike rows: eight at difficulty 1, two at 8. Row 75 is gone from 3
// on, where it leaves pin 5 standing.
INSTANTIATE_TEST_SUITE_P(Pins, StrikeRowsByDifficulty,
                         testing::Values(StrikeRows{1, {59, 60, 74, 75, 76, 77, 91, 92}},
                                         StrikeRows{2, {59, 60, 75, 76, 91, 92}},
                                         StrikeRows{3, {59, 60, 91, 92}},
                                         StrikeRows{6, {59, 60, 91, 92}},
                                         StrikeRows{7, {59, 60, 91, 92}}, StrikeRows{8, {59, 92}}));

TEST(Pins, BuiltInTableKeepsItsOwnRow91UntilTheFirstApplication) {
    resetGameData();
    EXPECT_EQ(game.hitTable.rows[91][19], 6);
    EXPECT_EQ(game.hitTable.rows[75][13], 2);
    EXPECT_EQ(fallenInRow(91).size(), 10u);
    tableAtDifficulty(1);
    EXPECT_EQ(game.hitTable.rows[91][19], 3);
    tableAtDifficulty(8);
    EXPECT_EQ(game.hitTable.rows[91][19], 0);
    EXPECT_EQ(game.hitTable.rows[60][16], 0);
    // Going back down restores the cells.
    game.match.matchOver = 1;
    game.settings.throwDifficulty = 1;
    // Applied directly, without another startMatch, so the restored cells can only come from this
    // call.
    applyThrowDifficulty();
    EXPECT_EQ(game.hitTable.rows[60][16], 4);
    EXPECT_EQ(game.hitTable.rows[74][15], 3);
}

// The setup leaves matchOver at 0, so the later request for 8 must change neither the table nor
// the high-score index, which would otherwise become 7.
TEST(Pins, DifficultyIsFixedWhileAMatchIsPlayed) {
    tableAtDifficulty(1);
    game.settings.throwDifficulty = 8;
    applyThrowDifficulty();
    EXPECT_EQ(game.hitTable.rows[60][16], 4);
    EXPECT_EQ(game.highScoreIndex, 0);
}

// The expected pins must be listed in ascending order, as fallenInRow returns them.
struct RowCase {
    int32_t row;
    std::vector<int32_t> fallen; // full rack, throw difficulty 1
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << "row " << c.row;
}

class RowPattern : public testing::TestWithParam<RowCase> {};

TEST_P(RowPattern, FullRackAtDifficultyOne) {
    tableAtDifficulty(1);
    EXPECT_EQ(fallenInRow(GetParam().row), GetParam().fallen);
}

// Rows read off the lane's layout, including knock-ons that name a later
// pin and therefore never act (rows 96, 112, 130, 150).
INSTANTIATE_TEST_SUITE_P(
    Pins, RowPattern,
    testing::Values(RowCase{0, {}}, RowCase{1, {6, 7, 8, 9}}, RowCase{2, {6, 7, 8, 9}},
                    RowCase{5, {6, 7}}, RowCase{17, {6}}, RowCase{21, {3, 4, 5, 6, 7, 8, 9}},
                    RowCase{39, {1, 2, 3, 5, 6, 7, 8, 9}}, RowCase{58, {0, 1, 3, 4, 5, 6, 7, 8, 9}},
                    RowCase{61, {0, 1, 2, 3, 4, 5, 7, 8, 9}}, RowCase{96, {0, 2, 4, 5, 8, 9}},
                    RowCase{108, {2, 4, 5, 8, 9}}, RowCase{112, {2, 3, 5, 8, 9}},
                    RowCase{130, {5, 6, 7, 8, 9}}, RowCase{146, {9}}, RowCase{150, {9}},
                    RowCase{151, {9}}));

// The ball ending its roll in row r of a full rack, first ball of the match.
int32_t ballEndsInRow(int32_t row) {
    // Rows are 256 units wide and offset by 7; the extra 128 puts the ball mid-row. Row 75 gives
    // 82 * 256 + 128 = 21120.
    game.ball.lateral = (row + 7) * 256 + 128;
    return resolvePins();
}

TEST(Pins, Row75StrikesSixPinsAndKnocksOnFour) {
    struct Case {
        int32_t difficulty;
        std::vector<int32_t> standing;
    };
    // The same six pins are struck at each difficulty; only the knock-ons get weaker, so the count
    // goes 10, 9, 8.
    const Case cases[] = {{1, {}}, {3, {5}}, {7, {3, 5}}};
    for (const Case& c : cases) {
        tableAtDifficulty(c.difficulty);
        const int32_t n = ballEndsInRow(75);
        EXPECT_EQ(n, 10 - static_cast<int32_t>(c.standing.size())) << c.difficulty;
        const int32_t struck[] = {0, 1, 2, 4, 7, 8};
        for (int32_t pin : struck) {
            EXPECT_TRUE(game.flyingPins[pin].flying);
            EXPECT_EQ(game.flyingPins[pin].dy, -5) << pin;
        }
        // The upward speed tells the two kinds of fall apart: -5 for a struck pin, -2 for one
        // knocked on, and 0 for a pin that stays.
        for (int32_t pin : {3, 5, 6, 9}) {
            const bool stays =
                std::find(c.standing.begin(), c.standing.end(), pin) != c.standing.end();
            EXPECT_EQ(game.match.pins[pin], stays ? 1 : 0) << c.difficulty << " pin " << pin;
            EXPECT_EQ(game.flyingPins[pin].flying, !stays);
            EXPECT_EQ(game.flyingPins[pin].dy, stays ? 0 : -2);
        }
    }
}

TEST(Pins, KnockOnActsOnlyThroughAnEarlierPinThatFell) {
    tableAtDifficulty(1);
    game.match.pins[1] = 0; // already down: it cannot knock pins 3 and 6
    // Only pins felled by this ball count: ten, less pin 1 already down, less pins 3 and 6 that it
    // would have knocked on.
    EXPECT_EQ(ballEndsInRow(75), 7);
    EXPECT_EQ(game.match.pins[3], 1);
    EXPECT_EQ(game.match.pins[6], 1);
    EXPECT_FALSE(game.flyingPins[1].flying);
    EXPECT_EQ(game.match.pins[5], 0); // knocked on by pin 2, which fell this ball
    EXPECT_EQ(game.match.pins[9], 0);
}

TEST(Pins, BackRowRowsOnBothSides) {
    tableAtDifficulty(1);
    EXPECT_EQ(ballEndsInRow(2), 4);
    EXPECT_EQ(game.flyingPins[6].dy, -5);
    for (int32_t pin : {7, 8, 9}) {
        EXPECT_EQ(game.flyingPins[pin].dy, -2) << pin;
    }

    // A fresh rack is needed here, since the ball before took pins 6 to 9.
    tableAtDifficulty(1);
    EXPECT_EQ(ballEndsInRow(150), 1); // its knock-ons name pin 9, decided after them
    EXPECT_EQ(game.match.pins[9], 0);
    EXPECT_EQ(game.match.pins[6], 1);
}

TEST(Pins, GutterRowsKnockNothing) {
    // By the row formula these are rows -7 and 158, one beyond each side of the lane.
    for (int32_t lateral : {0, 42240}) {
        tableAtDifficulty(1);
        game.ball.lateral = lateral;
        EXPECT_EQ(resolvePins(), 0);
        EXPECT_FALSE(game.flags.pinsFlying);
        EXPECT_EQ(game.flags.scatterTicks, 0);
        EXPECT_EQ(game.shell.celebrationKind, 0);
        for (int32_t i = 0; i < PIN_COUNT; ++i) {
            EXPECT_EQ(game.match.pins[i], 1);
            EXPECT_FALSE(game.flyingPins[i].flying);
        }
    }
}

TEST(Pins, EndOfRollStartsTheScatter) {
    tableAtDifficulty(1);
    // Both flags are raised first so that finding them cleared proves resolvePins did it.
    game.flags.ballRolling = true;
    game.stroke.strokeAccepted = true;
    // Seeded after the setup, so the ball's first draw starts from exactly this state.
    seedRandomWith(12345);
    const int32_t row = 60;
    EXPECT_EQ(ballEndsInRow(row), 10);
    EXPECT_EQ(game.match.awaitingThrow, 0);
    EXPECT_FALSE(game.flags.ballRolling);
    EXPECT_FALSE(game.stroke.strokeAccepted);
    EXPECT_TRUE(game.flags.pinsFlying);
    EXPECT_EQ(game.flags.scatterTicks, 9);
    EXPECT_EQ(game.shell.celebrationKind, 1);

    // One draw per pin in pin order: the classic generator from seed 12345.
    uint32_t state = 12345;
    const int32_t startX[PIN_COUNT] = {76, 69, 83, 62, 76, 90, 55, 69, 83, 97};
    const int32_t column[PIN_COUNT] = {54, 36, 72, 18, 54, 90, 1, 36, 72, 108};
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, as the generator needs.
        state = state * 214013u + 2531011u;
        const FlyingPin& p = game.flyingPins[i];
        // The picture is one of eight, 521 to 528. For pin 0 the state becomes 2644521496, its
        // drawn bits give 7584, and 7584 % 8 is 0, hence 521.
        EXPECT_EQ(p.sprite, 521 + static_cast<int32_t>((state >> 16) & 0x7FFF) % 8) << i;
        EXPECT_EQ(p.x, startX[i]);
        EXPECT_EQ(p.y, 65);
        EXPECT_EQ(p.dx, pinSideSpeed(row - column[i])) << i;
    }
    // Here 60 - 1 = 59 is past the last band, giving -3; pin 9 has 60 - 108 = -48, giving 3.
    EXPECT_EQ(game.flyingPins[6].dx, -3); // row 60 passes far right of pin 6
    EXPECT_EQ(game.flyingPins[9].dx, 3);
    EXPECT_EQ(game.flyingPins[1].dx, -1);
    EXPECT_EQ(game.flyingPins[0].dx, 3);
}

// Ten draws are made whatever falls, so the random sequence after a ball does not depend on its
// result.
TEST(Pins, PictureDrawsHappenEvenWhenNothingFalls) {
    tableAtDifficulty(1);
    seedRandomWith(7);
    game.ball.lateral = 0;
    resolvePins();
    uint32_t state = 7;
    for (int i = 0; i < PIN_COUNT; ++i) {
        state = state * 214013u + 2531011u;
    }
    EXPECT_EQ(game.randomState, state);
}

TEST(Pins, SpareAndStrikeCelebrations) {
    // All ten on the second ball after a gutter ball: a spare.
    tableAtDifficulty(1);
    // The ball number decides the kind: the same ten pins on a first ball would be a strike.
    game.match.sheets[0].ballInFrame = 2;
    EXPECT_EQ(ballEndsInRow(60), 10);
    EXPECT_EQ(game.shell.celebrationKind, 2);

    // All ten on the tenth frame's second ball after a strike: a strike.
    tableAtDifficulty(1);
    game.match.sheets[0].frame = 10;
    game.match.sheets[0].ballInFrame = 2;
    // Marks take two slots a frame, so the tenth frame's first ball is at (10 - 1) * 2 = 18. A ten
    // there means the second ball met a full rack.
    game.match.sheets[0].marks[18] = 10;
    ballEndsInRow(60);
    EXPECT_EQ(game.shell.celebrationKind, 1);

    // The last pin standing, pin 9, taken in row 150: a spare.
    tableAtDifficulty(1);
    for (int32_t i = 0; i < 9; ++i) {
        game.match.pins[i] = 0;
    }
    game.match.sheets[0].ballInFrame = 2;
    game.match.sheets[0].marks[0] = 9;
    EXPECT_EQ(ballEndsInRow(150), 1);
    EXPECT_EQ(game.shell.celebrationKind, 2);

    // Some pins left: no celebration asked for.
    tableAtDifficulty(1);
    // Cleared by hand so that the check rests on this ball alone.
    game.shell.celebrationKind = 0;
    ballEndsInRow(2);
    EXPECT_EQ(game.shell.celebrationKind, 0);
}

TEST(Pins, SideSpeedByBallRowMinusPinColumn) {
    // The cases sit on the edges of bands four wide. Zero speed lies around 19 to 22, not around
    // 0, and beyond 10 and 31 the speed stays at 3 and -3.
    const int32_t cases[][2] = {{-200, 3}, {10, 3},  {11, 2},  {14, 2},  {15, 1},
                                {18, 1},   {19, 0},  {20, 0},  {22, 0},  {23, -1},
                                {26, -1},  {27, -2}, {30, -2}, {31, -3}, {151, -3}};
    for (const auto& c : cases) {
        EXPECT_EQ(pinSideSpeed(c[0]), c[1]) << c[0];
    }
}

TEST(Pins, ScatterMovesFlyingPinsAndEndsOnTheLastTick) {
    tableAtDifficulty(1);
    ballEndsInRow(2);
    // Copied before the first step, because scatterStep changes the pins in place.
    const FlyingPin pin6 = game.flyingPins[6];
    const FlyingPin pin0 = game.flyingPins[0];
    scatterStep();
    EXPECT_EQ(game.flyingPins[6].x, pin6.x + pin6.dx);
    // The pin moves by its old speed before that speed grows by one: y goes 65, 60, 56 over two
    // steps.
    EXPECT_EQ(game.flyingPins[6].y, pin6.y - 5);
    EXPECT_EQ(game.flyingPins[6].dy, -4);
    scatterStep();
    EXPECT_EQ(game.flyingPins[6].y, pin6.y - 5 - 4);
    EXPECT_EQ(game.flyingPins[0].x, pin0.x); // a standing pin does not move
    EXPECT_EQ(game.flyingPins[0].y, pin0.y);

    // Jumps to the last tick, so the next step must both finish the scatter and carry out the
    // requested rack reset.
    game.flags.scatterTicks = 1;
    game.flags.resetRackAfterScatter = true;
    game.shell.redrawAll = false;
    scatterStep();
    EXPECT_FALSE(game.flags.pinsFlying);
    EXPECT_EQ(game.flags.scatterTicks, 0);
    EXPECT_FALSE(game.flags.resetRackAfterScatter);
    EXPECT_TRUE(game.shell.redrawAll);
    for (int32_t pin : game.match.pins) {
        EXPECT_EQ(pin, 1);
    }
}

// With no reset requested, ending the scatter stops the flight but keeps fallen pins down for the
// next ball.
TEST(Pins, EndScatterLeavesTheRackUnlessAsked) {
    tableAtDifficulty(1);
    ballEndsInRow(2);
    endScatter();
    EXPECT_FALSE(game.flags.pinsFlying);
    EXPECT_EQ(game.match.pins[6], 0);
}

} // namespace
