#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/game_data.h"
#include "sim/ball.h"
#include "sim/pins.h"
#include "sim/stroke.h"
#include "sim_fixture.h"

namespace {

struct Point {
    int32_t x, y; // logical
};

// Pen down at the first point, a move to each point, pen up at the last.
void drawStroke(const std::vector<Point>& points) {
    penDown(screenX(points.front().x), screenY(points.front().y));
    for (const Point& p : points) {
        penMove(screenX(p.x), screenY(p.y));
    }
    penUp(screenX(points.back().x), screenY(points.back().y));
}

void rollMoves() {
    for (int k = 0; k < 18; ++k) {
        rollStep();
    }
}

TEST(Stroke, PenPixelsBecomeLogicalPointsTruncatedTowardZero) {
    startMatch();
    penDown(2, 25); // (4/3, -2/3)
    EXPECT_EQ(game.stroke.penX, 1);
    EXPECT_EQ(game.stroke.penY, 0);
    penDown(239, 24); // (478/3, -4/3)
    EXPECT_EQ(game.stroke.penX, 159);
    EXPECT_EQ(game.stroke.penY, -1);
    penDown(120, 248);
    EXPECT_EQ(game.stroke.startX, 80);
    EXPECT_EQ(game.stroke.startY, 148);
    EXPECT_EQ(game.stroke.pointCount, 1);
    EXPECT_EQ(game.stroke.points[0].x, 999);
    EXPECT_EQ(game.stroke.points[0].y, 999);
}

TEST(Stroke, CloseBoxFlagsFollowEachPenDownAndUp) {
    startMatch();
    penDown(214, 25);
    EXPECT_TRUE(game.shell.closeDownInBox);
    penUp(239, 0);
    EXPECT_TRUE(game.shell.closeUpInBox);
    penDown(213, 10);
    EXPECT_FALSE(game.shell.closeDownInBox);
    penUp(220, 26);
    EXPECT_FALSE(game.shell.closeUpInBox);
}

// The two example strokes: the launch they give and where the ball ends.
struct LaunchCase {
    std::vector<Point> points;
    int32_t speed, hook, lateral;
    int32_t endLateral, endRow;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << "ending at " << c.endLateral;
}

class Launch : public testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, SlopesSetSpeedAndHook) {
    const LaunchCase& c = GetParam();
    startMatch(); // lane oil 4
    drawStroke(c.points);
    EXPECT_EQ(game.stroke.pointCount, 7);
    ASSERT_TRUE(game.stroke.strokeAccepted);
    throwOrReject();
    EXPECT_TRUE(game.flags.ballRolling);
    EXPECT_EQ(game.ball.lateralSpeed, c.speed);
    EXPECT_EQ(game.ball.hook, c.hook);
    EXPECT_EQ(game.ball.lateral, c.lateral);
    EXPECT_EQ(game.ball.distance, -24064);
    EXPECT_EQ(game.ball.screenY, 199);
    rollMoves();
    EXPECT_EQ(game.ball.lateral, c.endLateral);
    EXPECT_EQ(laneRow(game.ball.lateral), c.endRow);
}

INSTANTIATE_TEST_SUITE_P(
    Stroke, Launch,
    testing::Values(LaunchCase{{{80, 148}, {82, 138}, {84, 128}, {86, 118}, {88, 108}, {90, 98}},
                               255,
                               0,
                               20480,
                               25070,
                               90},
                    LaunchCase{{{80, 148}, {80, 138}, {80, 128}, {80, 118}, {82, 108}, {86, 98}},
                               0,
                               -51,
                               20480,
                               22316,
                               80},
                    // Leaning left and curling left: negative speed, positive hook.
                    LaunchCase{{{100, 150}, {98, 140}, {96, 130}, {94, 120}, {90, 110}, {80, 100}},
                               -255,
                               102,
                               25600,
                               25600 - 18 * 255 - 36 * 102,
                               60},
                    // A vertical stroke rolls straight from its first recorded x.
                    LaunchCase{{{67, 150}, {67, 140}, {67, 130}, {67, 120}, {67, 110}, {67, 100}},
                               0,
                               0,
                               67 * 256,
                               67 * 256,
                               60}));

TEST(Stroke, SpeedAndHookAreLimited) {
    startMatch();
    // Almost flat to the right at the start, much steeper at the end: both limits bite.
    drawStroke({{20, 150}, {60, 148}, {100, 146}, {140, 144}, {140, 100}, {140, 60}, {159, 58}});
    ASSERT_TRUE(game.stroke.strokeAccepted);
    throwOrReject();
    EXPECT_EQ(game.ball.lateralSpeed, 1280);
    EXPECT_EQ(game.ball.hook, 768);

    startMatch();
    drawStroke({{140, 150}, {100, 148}, {60, 146}, {20, 144}, {20, 100}, {20, 60}, {0, 58}});
    throwOrReject();
    EXPECT_EQ(game.ball.lateralSpeed, -1280);
    EXPECT_EQ(game.ball.hook, -768);
}

// Pen points far outside the picture reach the game only from a damaged input;
// the arithmetic must still hold for every int32.
TEST(Stroke, ExtremePenPointsNeverOverflow) {
    constexpr int32_t HIGH = INT32_MAX;
    constexpr int32_t LOW = INT32_MIN;
    // A stroke up the screen far to the right (x 18874368 is logical 3 x 2^22,
    // whose launch point x 256 no longer fits): the launch point is far right
    // of the lane, and the lane brings the ball back to its right edge.
    for (const int32_t x : {18874368, HIGH}) {
        SCOPED_TRACE(x);
        startMatch();
        penDown(120, 300);
        penMove(x, 280);
        penMove(x, 250);
        penMove(x, 220);
        penUp(x, 190);
        ASSERT_TRUE(game.stroke.strokeAccepted);
        throwOrReject();
        EXPECT_GT(game.ball.lateral, RIGHT_EDGE);
        rollStep();
        EXPECT_EQ(game.ball.lateral, RIGHT_EDGE);
    }

    // Down at the very top, up at the very bottom: a stroke down the screen,
    // however far, is never long enough.
    startMatch();
    penDown(120, LOW);
    penUp(120, HIGH);
    EXPECT_FALSE(game.stroke.strokeAccepted);
    startMatch();
    penDown(LOW, LOW);
    penMove(LOW, LOW);
    penUp(HIGH, LOW);
    EXPECT_FALSE(game.stroke.strokeAccepted);
    // And the other way round, as long as a stroke can be.
    startMatch();
    penDown(120, HIGH);
    penMove(120, 280);
    penMove(120, 250);
    penMove(120, 220);
    penUp(120, LOW);
    EXPECT_TRUE(game.stroke.strokeAccepted);
}

// A stroke of the given length (logical units up the screen) with the given
// number of recorded points, evenly spaced above the pen-down point.
void strokeOf(int32_t length, int32_t recorded) {
    std::vector<Point> points{{80, 150}};
    for (int32_t i = 1; i <= recorded; ++i) {
        points.push_back({80, 150 - length * i / recorded});
    }
    penDown(screenX(80), screenY(150));
    for (size_t i = 1; i < points.size(); ++i) {
        penMove(screenX(points[i].x), screenY(points[i].y));
    }
    penUp(screenX(80), screenY(150 - length));
}

struct AcceptCase {
    int32_t difficulty, length, recorded;
    bool accepted;
};

void PrintTo(const AcceptCase& c, std::ostream* os) {
    *os << "difficulty " << c.difficulty << " length " << c.length << " points " << c.recorded;
}

class Acceptance : public testing::TestWithParam<AcceptCase> {};

TEST_P(Acceptance, ByLengthAndPointCount) {
    const AcceptCase c = GetParam();
    startMatch();
    game.settings.throwDifficulty = c.difficulty;
    strokeOf(c.length, c.recorded);
    EXPECT_EQ(game.stroke.pointCount, c.recorded + 1);
    EXPECT_EQ(game.stroke.strokeAccepted, c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Stroke, Acceptance,
                         testing::Values(AcceptCase{1, 10, 2, true}, AcceptCase{1, 9, 2, false},
                                         AcceptCase{1, 40, 1, false}, AcceptCase{2, 15, 2, true},
                                         AcceptCase{2, 14, 4, false}, AcceptCase{3, 20, 3, true},
                                         AcceptCase{3, 40, 2, false}, AcceptCase{4, 10, 2, false},
                                         AcceptCase{4, 40, 3, false}, AcceptCase{4, 25, 4, true},
                                         AcceptCase{4, 24, 4, false}, AcceptCase{8, 25, 4, true},
                                         AcceptCase{9, 0, 0, true}));

TEST(Stroke, AcceptedStrokeClearsTheTrail) {
    startMatch();
    game.ball.trailCount = 17;
    strokeOf(8, 2);
    EXPECT_EQ(game.ball.trailCount, 17); // refused: the old trail stays
    strokeOf(30, 4);
    EXPECT_EQ(game.ball.trailCount, 0);
}

TEST(Stroke, ClosedStrokeIsJudgedUpToItsTurningPoint) {
    startMatch();
    penDown(screenX(80), screenY(150));
    penMove(screenX(80), screenY(140));
    penMove(screenX(80), screenY(130));
    penMove(screenX(80), screenY(120));
    penMove(screenX(81), screenY(121)); // up by less than 2: nothing recorded
    penMove(screenX(82), screenY(122)); // down by 2: the stroke closes here
    EXPECT_TRUE(game.stroke.strokeClosed);
    for (int32_t y = 110; y >= 40; y -= 10) {
        penMove(screenX(80), screenY(y)); // after the turn nothing counts
    }
    EXPECT_EQ(game.stroke.pointCount, 4);
    EXPECT_EQ(game.stroke.penY, 122);
    penUp(screenX(80), screenY(30));
    EXPECT_EQ(game.stroke.penX, 82); // the turning point, not the pen-up point
    EXPECT_EQ(game.stroke.penY, 122);
    EXPECT_TRUE(game.stroke.strokeAccepted); // length 28, four entries at difficulty 1

    startMatch();
    game.settings.throwDifficulty = 4;
    penDown(screenX(80), screenY(150));
    for (int32_t y = 140; y >= 120; y -= 10) {
        penMove(screenX(80), screenY(y));
    }
    penMove(screenX(80), screenY(125));
    for (int32_t y = 110; y >= 40; y -= 10) {
        penMove(screenX(80), screenY(y));
    }
    penUp(screenX(80), screenY(30));
    EXPECT_FALSE(game.stroke.strokeAccepted); // only 25 up and three points before the turn
}

TEST(Stroke, AtMost200EntriesAreRecorded) {
    startMatch();
    penDown(screenX(80), screenY(900));
    for (int32_t y = 898; y >= 0; y -= 2) {
        penMove(screenX(80), screenY(y));
    }
    EXPECT_EQ(game.stroke.pointCount, 200);
    EXPECT_EQ(game.stroke.points[1].y, 898);
    EXPECT_EQ(game.stroke.points[199].y, 898 - 2 * 198);
}

TEST(Stroke, NoStrokeIsRecordedOrThrownUnlessThrowable) {
    struct State {
        const char* name;
        void (*set)();
    };
    const State states[] = {
        {"match over", [] { game.match.matchOver = 1; }},
        {"awaiting continue", [] { game.match.awaitingThrow = 0; }},
        {"rolling", [] { game.flags.ballRolling = true; }},
        {"computer's turn",
         [] {
             game.match.playerCount = 2;
             game.match.vsComputer = 1;
             game.match.currentPlayer = 1;
         }},
    };
    for (const State& s : states) {
        startMatch();
        s.set();
        EXPECT_FALSE(strokeThrowable()) << s.name;
        penDown(screenX(80), screenY(150));
        for (int32_t y = 140; y >= 60; y -= 10) {
            penMove(screenX(80), screenY(y));
        }
        EXPECT_EQ(game.stroke.pointCount, 1) << s.name;
        EXPECT_EQ(game.stroke.penY, 60) << s.name;
        penUp(screenX(90), screenY(50));
        EXPECT_FALSE(game.stroke.strokeAccepted) << s.name;
        EXPECT_EQ(game.stroke.penX, 90) << s.name;
        EXPECT_EQ(game.stroke.penY, 50) << s.name;
        EXPECT_EQ(game.shell.tapPending, 0) << s.name; // the dispatcher took the tap
    }
}

TEST(Stroke, PenUpDuringTheComputersPauseIsARejectedStroke) {
    startMatch(2, true);
    game.match.currentPlayer = 1;
    strokeOf(40, 5); // its pen-up ends in the throw-or-reject rule
    EXPECT_FALSE(game.stroke.strokeAccepted);
    EXPECT_FALSE(game.flags.ballRolling);
    EXPECT_EQ(game.shell.rejectedStrokes, 1);
}

TEST(Stroke, ThrowOrRejectWaitsForTheClosedPanelAndAReadyBall) {
    startMatch();
    game.shell.menuOpen = true; // the pen-up then finds the panel in the way
    strokeOf(30, 4);
    ASSERT_TRUE(game.stroke.strokeAccepted);
    throwOrReject();
    EXPECT_FALSE(game.flags.ballRolling);
    EXPECT_EQ(game.shell.rejectedStrokes, 0);
    game.shell.menuOpen = false;
    throwOrReject();
    EXPECT_TRUE(game.flags.ballRolling);
}

TEST(Stroke, RejectedStrokesCountTowardQuickHelp) {
    startMatch();
    const auto reject = [] { strokeOf(4, 1); }; // each pen-up runs the rule
    reject();
    reject();
    EXPECT_EQ(game.shell.rejectedStrokes, 2);
    EXPECT_EQ(game.shell.quickHelpCount, 0);
    reject();
    EXPECT_EQ(game.shell.rejectedStrokes, 0); // the third in a row completes a run
    EXPECT_EQ(game.shell.quickHelpCount, 1);
    reject();
    reject();
    strokeOf(30, 4); // an accepted throw only restarts the run of three
    EXPECT_EQ(game.shell.rejectedStrokes, 0);
    EXPECT_EQ(game.shell.quickHelpCount, 1);
    EXPECT_TRUE(game.flags.ballRolling);
}

} // namespace
