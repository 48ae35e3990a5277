#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "sim/game_reset.h"
#include "sim/stroke.h"
#include "view/geometry.h"
#include "view/lane_view.h"
#include "view_fixture.h"

namespace {

using viewtest::allOf;
using viewtest::shows;
using viewtest::showsLane;
using viewtest::work;

TEST(Geometry, LogicalToScreenAndPenToLogicalTruncateTowardZero) {
    struct Case {
        int32_t logical, screenX, screenY;
    };
    const Case cases[] = {{0, 0, 26},     {1, 1, 27},     {3, 4, 30},      {-1, -1, 25},
                          {-20, -30, -4}, {-22, -33, -7}, {159, 238, 264}, {195, 292, 318}};
    for (const Case& c : cases) {
        EXPECT_EQ(toScreenX(c.logical), c.screenX) << c.logical;
        EXPECT_EQ(toScreenY(c.logical), c.screenY) << c.logical;
    }
    EXPECT_EQ(toScreenX(101), 151);
    EXPECT_EQ(toScreenY(148), 248);
    struct Pen {
        int32_t pixel, x, y;
    };
    const Pen pens[] = {{0, 0, -17},     {2, 1, -16},     {25, 16, 0}, {24, 16, -1},
                        {239, 159, 142}, {319, 212, 195}, {27, 18, 0}};
    for (const Pen& p : pens) {
        EXPECT_EQ(penToLogicalX(p.pixel), p.x) << p.pixel;
        EXPECT_EQ(penToLogicalY(p.pixel), p.y) << p.pixel;
    }
}

class Lane : public viewtest::ViewTest {};

TEST_F(Lane, SpriteNumbersOutsideTheCatalogueDrawNothing) {
    blackScreen();
    for (const SpriteId id : {0, 499, 687, 700, -5}) {
        drawSprite(id, 0, 0);
        drawSpriteAtPixel(id, 0, 0);
    }
    EXPECT_TRUE(allOf(0, 0, 240, 320, 0));
}

TEST_F(Lane, SpritesClipAtTheScreenEdges) {
    blackScreen();
    drawSprite(562, 0, -22); // rows above the screen are cut off
    EXPECT_TRUE(shows(562, 0, -7));
    drawSprite(614, 150, 190); // partly past the right and bottom edges
    EXPECT_TRUE(shows(614, 225, 311));
    // Keyed pixels (the ball's top row) leave what lies under them.
    drawSprite(519, 50, 50);
    EXPECT_EQ(work(75, 101), 0);
    EXPECT_TRUE(shows(519, 75, 101));
}

TEST_F(Lane, RestoreLaneRectCopiesWholeRectanglesOrNothing) {
    blackScreen();
    restoreLaneRect(10, 20, 7, 5); // screen (15, 56), 10 x 7
    EXPECT_TRUE(showsLane(15, 56, 10, 7));
    EXPECT_TRUE(allOf(25, 56, 1, 7, 0));
    EXPECT_TRUE(allOf(15, 63, 10, 1, 0));

    blackScreen();
    restoreLaneRect(10, 192, 10, 5); // rows 314..320: past the last row
    restoreLaneRect(-1, 20, 10, 5);  // left of column 0
    restoreLaneRect(155, 20, 6, 5);  // columns 232..240
    restoreLaneRect(10, -18, 4, 4);  // above row 0
    EXPECT_TRUE(allOf(0, 0, 240, 320, 0));
    restoreLaneRect(154, 195, 6, 1); // ends exactly on the last column and row
    EXPECT_TRUE(showsLane(231, 318, 9, 1));
}

TEST_F(Lane, FirstCompositionRebuildsTheWholeScene) {
    ASSERT_FALSE(game.shell.redrawAll);
    blackScreen();
    composeFrame();
    EXPECT_FALSE(game.laneView.initialRebuild);
    EXPECT_TRUE(showsLane(60, 270, 100, 40));
    EXPECT_TRUE(shows(614, 195, 96)); // "menu"
    EXPECT_TRUE(shows(584, 30, 68));  // "Frame"
    EXPECT_TRUE(shows(585, 78, 68));  // 1
    EXPECT_TRUE(shows(597, 68, 26));  // the strip's boxes
    EXPECT_TRUE(shows(598, 144, 26));
    EXPECT_TRUE(shows(573, 225, 29)); // the last pin's disc
    EXPECT_TRUE(shows(563, 0, 131));  // the open drawer's pieces and a pin dot
    EXPECT_TRUE(shows(562, 0, 65));
    EXPECT_TRUE(shows(630, 6, 27));
    EXPECT_TRUE(shows(529, 117, 129)); // head pin
    // One player: no "Player" heading.
    EXPECT_TRUE(showsLane(120, 68, 38, 14));
    // The scene just built is the cache.
    EXPECT_EQ(std::memcmp(workBuffer.buffer, backgroundBuffer.buffer, 153600), 0);
}

TEST_F(Lane, PlayerHeadingOnlyInTwoPlayerMatchesAndFrameElevenForTheExtraBall) {
    game.match.playerCount = 2;
    game.match.currentPlayer = 1;
    game.match.sheets[1].frame = 11;
    composeFrame();
    EXPECT_TRUE(shows(634, 120, 68));
    EXPECT_TRUE(shows(586, 174, 68)); // 2
    EXPECT_TRUE(shows(595, 78, 68));  // 11
}

TEST_F(Lane, OrdinaryTicksRestoreTheCacheWithoutRebuilding) {
    composeFrame();
    backgroundBuffer.origin[200] = 0x1234; // marks the cache
    surfaceWritten(backgroundBuffer);
    composeFrame();
    EXPECT_EQ(workBuffer.origin[200], 0x1234);
    game.shell.redrawAll = true;
    composeFrame();
    EXPECT_NE(workBuffer.origin[200], 0x1234);
    EXPECT_NE(backgroundBuffer.origin[200], 0x1234);
    EXPECT_FALSE(game.shell.redrawAll);
}

TEST_F(Lane, ScatterRebuildsOnlyOnItsFirstAndLastTicks) {
    composeFrame();
    game.flags.pinsFlying = true;
    for (int32_t ticks = 9; ticks >= 0; --ticks) {
        game.flags.scatterTicks = ticks;
        game.shell.redrawAll = true; // the shell asks on every scatter tick
        backgroundBuffer.origin[200] = 0x1234;
        surfaceWritten(backgroundBuffer);
        composeFrame();
        const bool rebuilt = backgroundBuffer.origin[200] != 0x1234;
        EXPECT_EQ(rebuilt, ticks == 9 || ticks <= 1) << ticks;
        EXPECT_EQ(game.shell.redrawAll, !rebuilt) << ticks;
    }
}

TEST_F(Lane, ContinueShowsOnceNoPinsFly) {
    game.match.awaitingContinue = 1;
    game.flags.pinsFlying = true;
    game.flags.scatterTicks = 9;
    game.shell.redrawAll = true;
    composeFrame();
    EXPECT_FALSE(shows(615, 81, 110));
    game.flags.scatterTicks = 1;
    game.shell.redrawAll = true;
    composeFrame();
    EXPECT_TRUE(shows(615, 81, 110));
}

TEST_F(Lane, BackPinsShowOnlyWhenTheFrontPinIsDown) {
    struct Case {
        int32_t front, frontX, behind, behindX;
    };
    for (const Case c : {Case{1, 105, 7, 106}, Case{0, 117, 4, 117}, Case{2, 128, 8, 128}}) {
        resetRack();
        blackScreen();
        drawStandingPins();
        EXPECT_TRUE(shows(529 + c.front, c.frontX, 129)) << c.front;
        EXPECT_FALSE(shows(529 + c.behind, c.behindX, 129)) << c.behind;
        game.match.pins[c.front] = 0;
        blackScreen();
        drawStandingPins();
        EXPECT_TRUE(shows(529 + c.behind, c.behindX, 129)) << c.behind;
        game.match.pins[c.behind] = 0;
        blackScreen();
        drawStandingPins();
        EXPECT_TRUE(allOf(c.frontX, 130, 10, 60, 0)) << c.front;
    }
    resetRack();
    blackScreen();
    drawStandingPins();
    for (const auto& [pin, x] : {std::pair{6, 84}, {3, 94}, {5, 139}, {9, 150}}) {
        EXPECT_TRUE(shows(529 + pin, x, 129)) << pin;
    }
}

TEST_F(Lane, PinIndicatorShowsStandingAndFallenPins) {
    // Discs drawn later overlap earlier ones by a pixel or two: the checks take
    // those that nothing covers.
    game.match.pins[9] = 0;
    blackScreen();
    drawPinIndicator();
    EXPECT_TRUE(shows(583, 225, 29)); // plain disc of pin 9
    EXPECT_TRUE(shows(570, 186, 29)); // numbered disc of pin 6
}

class BallView : public viewtest::ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        composeFrame(); // the first rebuild
        game.flags.ballRolling = true;
        game.ball.screenX = 80;
        game.ball.screenY = 60;
    }
};

TEST_F(BallView, NotDrawnAtTheLaunchPoint) {
    composeFrame();
    EXPECT_EQ(std::memcmp(workBuffer.buffer, backgroundBuffer.buffer, 153600), 0);
    game.ball.distance = -23808; // still the launch point's step
    composeFrame();
    EXPECT_EQ(std::memcmp(workBuffer.buffer, backgroundBuffer.buffer, 153600), 0);
}

TEST_F(BallView, DrawnWithSizeEighteenNearThePins) {
    game.ball.distance = 109568;
    composeFrame();
    const int32_t x = game.ball.screenX, y = game.ball.screenY;
    EXPECT_TRUE(shows(519, toScreenX(x - 6), toScreenY(y - 13 + 4)));
}

// A tick copies back from the cache only what was drawn since the last copy:
// the ball's earlier places, the patches under it near the pins, and no more.
TEST_F(BallView, TheNextTicksLeaveNoPixelOfTheBallsEarlierPlaces) {
    for (const int32_t distance : {0, 60000, 109568}) {
        game.ball.distance = distance;
        composeFrame();
        ASSERT_NE(std::memcmp(workBuffer.buffer, backgroundBuffer.buffer, 153600), 0);
    }
    workBuffer.origin[0] ^= 1; // written behind the drawing calls' back
    game.flags.ballRolling = false;
    composeFrame();
    EXPECT_NE(workBuffer.origin[0], backgroundBuffer.origin[0]) << "only what was drawn is copied";
    workBuffer.origin[0] ^= 1;
    EXPECT_EQ(std::memcmp(workBuffer.buffer, backgroundBuffer.buffer, 153600), 0);
}

TEST_F(BallView, SizeFollowsTheRollStepClampedToOneAndEighteen) {
    struct Case {
        int32_t distance, size;
    };
    const Case cases[] = {{-24064, 1},
                          {-94 * 256 + 29 * 256 - 1, 1},
                          {-94 * 256 + 29 * 256, 1},
                          {-94 * 256 + 58 * 256, 2},
                          {0, 3},
                          {109568, 18},
                          {113920, 18},
                          {130000, 18}};
    for (const Case& c : cases) {
        EXPECT_EQ(ballSize(c.distance), c.size) << c.distance;
    }
    EXPECT_EQ(ballSize(-24064 - 256 * 40), 1);
}

TEST_F(BallView, HiddenWhileTheMenuPanelIsInTheWayUnlessItIsOffToTheRight) {
    game.ball.distance = 0;
    const auto ballShown = [] {
        composeFrame();
        const int32_t x = game.ball.screenX, y = game.ball.screenY;
        return static_cast<bool>(shows(504, toScreenX(x - 28), toScreenY(y - 56 + 4)));
    };
    game.shell.menuOpen = true;
    game.shell.panelX = 85;
    EXPECT_FALSE(ballShown());
    game.shell.menuOpen = false;
    game.shell.panelStep = 5;
    EXPECT_FALSE(ballShown());
    game.shell.panelX = 160;
    EXPECT_TRUE(ballShown());
    game.shell.panelStep = 0;
    game.shell.panelX = 85;
    EXPECT_TRUE(ballShown());
}

TEST_F(BallView, PatchUnderAFarBallIsBareLane) {
    // Size 18 (half width 6, height 13) at (100, 90): the ball covers screen
    // rows 147..166; the patch's lower strips reach rows 167..178.
    game.ball.distance = 109568;
    game.ball.screenX = 100;
    game.ball.screenY = 90;
    blackScreen();
    drawBall();
    EXPECT_TRUE(shows(519, 141, 147));
    EXPECT_TRUE(showsLane(141, 167, 18, 4));
    EXPECT_TRUE(showsLane(142, 170, 15, 4));
    EXPECT_TRUE(showsLane(145, 173, 9, 6));
    EXPECT_TRUE(allOf(145, 179, 9, 2, 0));
    EXPECT_TRUE(allOf(140, 167, 1, 4, 0));
    EXPECT_TRUE(allOf(159, 167, 1, 4, 0));

    // A ball whose top is at logical 106 or lower leaves the scene as it is.
    game.ball.screenY = 119;
    blackScreen();
    drawBall();
    EXPECT_TRUE(shows(519, 141, 191));
    EXPECT_TRUE(allOf(141, 211, 18, 3, 0));
    EXPECT_TRUE(allOf(145, 216, 9, 6, 0));
}

TEST_F(BallView, PatchRectanglesPastTheLastRowAreSkippedWhole) {
    // Size 1 (half width 32, height 64) at (80, 150): the ball covers rows
    // 161..257; the widest strip would reach row 337 and is not copied at all.
    game.ball.screenX = 80;
    game.ball.screenY = 150;
    blackScreen();
    drawBall();
    EXPECT_TRUE(shows(502, 72, 161));
    EXPECT_TRUE(allOf(72, 258, 96, 62, 0));
}

} // namespace
