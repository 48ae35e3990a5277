#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "view/lane_map.h"
#include "view/lane_view.h"
#include "view_fixture.h"

namespace {

using viewtest::allOf;
using viewtest::shows;
using viewtest::work;

class Drawer : public viewtest::ViewTest {
  protected:
    // Ticks until the stop tone sounds; the slide must end (drawerStep 0) with it.
    int32_t ticksUntilStopped(int32_t& ticksToReachLimit, const int32_t& piece, int32_t limit) {
        ticksToReachLimit = 0;
        std::vector<int32_t>& tones = fixtures::tonesSounded();
        tones.clear();
        for (int32_t tick = 1; tick <= 40; ++tick) {
            composeFrame();
            if (ticksToReachLimit == 0 && piece == limit) {
                ticksToReachLimit = tick;
            }
            if (!tones.empty()) {
                EXPECT_EQ(tones, std::vector<int32_t>{500});
                EXPECT_EQ(game.laneView.drawerStep, 0);
                return tick;
            }
        }
        return -1;
    }
};

TEST_F(Drawer, SlidesTakeTenAndEighteenTicksAndStopOneTickLater) {
    LaneViewState& v = game.laneView;
    restoreDrawerPositions(0);
    composeFrame();

    int32_t reached = 0;
    onDrawerTap(); // 0 -> 1: the middle piece comes down
    EXPECT_EQ(v.drawerStep, 5);
    EXPECT_TRUE(game.shell.redrawAll);
    EXPECT_EQ(ticksUntilStopped(reached, v.drawerMiddleY, 26), 11);
    EXPECT_EQ(reached, 10);
    EXPECT_EQ(v.drawerState, 1);

    onDrawerTap(); // 1 -> 2: the bottom piece comes down
    EXPECT_EQ(ticksUntilStopped(reached, v.drawerBottomY, 70), 19);
    EXPECT_EQ(reached, 18);
    EXPECT_TRUE(shows(563, 0, 131));

    onDrawerTap(); // 2 -> 3: the bottom piece goes back up
    EXPECT_EQ(v.drawerStep, -5);
    EXPECT_EQ(ticksUntilStopped(reached, v.drawerBottomY, -20), 19);
    EXPECT_EQ(reached, 18);

    onDrawerTap(); // 3 -> 4, turned into 0 by the next rebuild: the middle piece goes up
    EXPECT_EQ(v.drawerState, 4);
    EXPECT_EQ(ticksUntilStopped(reached, v.drawerMiddleY, -22), 11);
    EXPECT_EQ(reached, 10);
    EXPECT_EQ(v.drawerState, 0);
    // At rest and closed, only the top piece shows; the title band is whole again.
    EXPECT_TRUE(viewtest::showsLane(0, 0, 29, 26));
    EXPECT_TRUE(viewtest::showsLane(0, 65, 29, 10));
}

TEST_F(Drawer, SlidingPieceDrawsOverTheTitleBand) {
    restoreDrawerPositions(2);
    composeFrame();
    onDrawerTap(); // 3: the bottom piece rises from 70...
    for (int32_t i = 0; i < 17; ++i) {
        composeFrame();
    }
    EXPECT_EQ(game.laneView.drawerBottomY, -15);
    // ...over the band (rows 4 to 25), then the top piece over it.
    const Sprite& bottom = viewtest::sprite(563);
    for (int32_t r = 0; r < 22; ++r) {
        for (int32_t c = 0; c < bottom.width; ++c) {
            ASSERT_EQ(work(c, 4 + r), bottom.pixels[r * bottom.width + c]) << c << "," << r;
        }
    }
    // The top piece covers it below the band (away from the pin dots).
    const Sprite& top = viewtest::sprite(561);
    EXPECT_EQ(work(25, 60), top.pixels[34 * top.width + 25]);
}

TEST_F(Drawer, TapDuringASlideStopsThePieceWhereItIs) {
    LaneViewState& v = game.laneView;
    restoreDrawerPositions(0);
    onDrawerTap();
    for (int32_t i = 0; i < 4; ++i) {
        composeFrame();
    }
    EXPECT_EQ(v.drawerMiddleY, -2);
    onDrawerTap(); // 2: the bottom piece moves, the middle one stays at -2
    for (int32_t i = 0; i < 30; ++i) {
        composeFrame();
    }
    EXPECT_EQ(v.drawerMiddleY, -2);
    EXPECT_EQ(v.drawerBottomY, 70);
    EXPECT_EQ(v.drawerStep, 0);
}

TEST_F(Drawer, RestorePutsEveryStageAtRest) {
    struct Case {
        int32_t state, middle, bottom;
    };
    const Case cases[] = {{0, -22, -20}, {1, 26, -20}, {2, 26, 70}, {3, 26, -20}};
    for (const Case& c : cases) {
        game.laneView.drawerMiddleY = 5;
        game.laneView.drawerBottomY = 5;
        game.laneView.drawerStep = 5;
        restoreDrawerPositions(c.state);
        EXPECT_EQ(game.laneView.drawerState, c.state);
        EXPECT_EQ(game.laneView.drawerMiddleY, c.middle) << c.state;
        EXPECT_EQ(game.laneView.drawerBottomY, c.bottom) << c.state;
        EXPECT_EQ(game.laneView.drawerStep, 0);
    }
    restoreDrawerPositions(7);
    EXPECT_EQ(game.laneView.drawerMiddleY, 26);
    EXPECT_EQ(game.laneView.drawerBottomY, -20);
}

TEST_F(Drawer, PinDiagramShowsOnlyStandingPins) {
    game.match.pins[4] = 0;
    composeFrame();
    EXPECT_TRUE(shows(624, 12, 36)); // pin 0
    EXPECT_TRUE(shows(633, 19, 27)); // pin 9
    EXPECT_FALSE(shows(628, 12, 30));
}

// The black pixels of one trail segment, one per row from the far end down.
struct Trail {
    int32_t lateralA, distanceA, lateralB, distanceB;
    int32_t state, bottomY;
    int32_t topRow, bottomRow; // screen rows, or topRow > bottomRow for nothing
    int32_t topX, bottomX;
};

TEST_F(Drawer, TrailSegmentsFollowTheirShiftsAndTruncations) {
    const Trail cases[] = {
        // Straight up the centre: columns 12, rows 249 (far) to 264 (near).
        {20480, 0, 20480, 7424, 2, 70, 249, 264, 12, 12},
        // Negative distances shift toward minus infinity: (-9000 >> 16) is -1, row 266.
        {0, -100, 0, 7424, 2, 71, 249, 266, 4, 4},
        // A slanted segment: from column 22 at row 30 to column 4 at row 48.
        {0, 105000, 42240, 113920, 2, 70, 30, 48, 22, 4},
        // The near end below the pulled-out pieces: nothing.
        {20480, 0, 20480, 7424, 2, 69, 1, 0, 0, 0},
        {20480, 0, 20480, 7424, 0, -20, 1, 0, 0, 0},
        // Ends swapped (far end lower on the screen): nothing.
        {20480, 7424, 20480, 0, 2, 70, 1, 0, 0, 0},
        // Closed drawer: only near ends above row 62 (v below 50).
        {0, 105000, 42240, 113920, 0, -20, 30, 48, 22, 4},
        {0, 112000, 42240, 113920, 0, -20, 30, 35, 22, 4},
    };
    for (const Trail& t : cases) {
        game.laneView.drawerState = t.state;
        game.laneView.drawerBottomY = t.bottomY;
        fillWorkRect({0, 0, 240, 320}, 0xFFFFFF);
        drawTrailSegment(t.lateralA, t.distanceA, t.lateralB, t.distanceB);
        int32_t black = 0;
        for (int32_t y = 0; y < 320; ++y) {
            for (int32_t x = 0; x < 240; ++x) {
                black += work(x, y) == 0;
            }
        }
        if (t.topRow > t.bottomRow) {
            EXPECT_EQ(black, 0) << t.distanceA;
            continue;
        }
        EXPECT_EQ(black, t.bottomRow - t.topRow + 1) << t.distanceA;
        EXPECT_EQ(work(t.bottomX, t.bottomRow), 0) << t.distanceA;
        EXPECT_EQ(work(t.topX, t.topRow), 0) << t.distanceA;
    }
    // The last segment steps 18 columns over 5 rows: the division truncates
    // toward zero, so its second row is at column 22 - 3, not 22 - 4.
    EXPECT_EQ(work(19, 31), 0);
}

TEST_F(Drawer, NoPathWithoutSamplesAndTheRecordedPathWhenThereAreSome) {
    composeFrame();
    // Rebuild with a path of three samples straight up the centre.
    const auto blackIn = [](int32_t top, int32_t bottom) {
        int32_t n = 0;
        for (int32_t y = top; y <= bottom; ++y) {
            n += work(12, y) == 0;
        }
        return n;
    };
    const int32_t before = blackIn(30, 265);
    BallState& b = game.ball;
    b.trailLateral[0] = b.trailLateral[1] = b.trailLateral[2] = 20480;
    b.trailDistance[0] = 0;
    b.trailDistance[1] = 7424;
    b.trailDistance[2] = 14848;
    b.trailCount = 2;
    game.shell.redrawAll = true;
    composeFrame();
    // Rows 249..264 and 234..249: 31 rows, the shared one once.
    EXPECT_EQ(blackIn(30, 265) - before, 31);
}

} // namespace
