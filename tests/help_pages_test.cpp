/*
 * Composes whole 240 by 320 frames with help, score-card or high-score flags set in game.shell,
 * then checks which sprites reached the screen. The tests change the shared game state, call
 * composeFrame and only then look at pixels, so a changed flag shows nothing until the next
 * composeFrame. The last test also watches what an overlay must not disturb: the cached lane
 * background, the drawer and the pending redraw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "view/help_pages.h"
#include "view/lane_view.h"
#include "view_fixture.h"

namespace {

using viewtest::allOf;
using viewtest::shows;

class Help : public viewtest::ViewTest {};

struct Item {
    SpriteId id;
    int32_t x, y; // screen
};

TEST_F(Help, EveryPageDrawsItsPicturesOnBlack) {
    // Items that later ones overlap (the base picture) are left out.
    const std::vector<std::vector<Item>> pages = {
        {{636, 127, 131}, {642, 151, 248}},
        {{637, 127, 131}, {639, 45, 180}, {642, 151, 248}, {641, 0, 248}},
        {{638, 127, 131}, {640, 45, 180}, {642, 151, 248}, {641, 0, 248}},
        {{644, 165, 131}, {643, 112, 131}, {642, 151, 248}, {641, 0, 248}},
        {{645, 165, 131}, {643, 112, 131}, {642, 151, 248}, {641, 0, 248}},
        {{641, 0, 248}, {642, 151, 248}},
        {{641, 0, 248}, {642, 151, 248}},
        {{641, 0, 248}},
    };
    for (int32_t page = 1; page <= HELP_PAGE_COUNT; ++page) {
        game.shell.helpMode = true;
        game.shell.helpPage = page;
        composeFrame();
        // The page picture covers rows 26 to 265, which leaves 26 black rows above and 54 below:
        // 26 + 240 + 54 = 320.
        EXPECT_TRUE(allOf(0, 0, 240, 26, 0)) << page;
        EXPECT_TRUE(allOf(0, 266, 240, 54, 0)) << page;
        for (const Item& item : pages[static_cast<size_t>(page - 1)]) {
            EXPECT_TRUE(shows(item.id, item.x, item.y)) << "page " << page;
        }
    }
    // Page 1 has no "Previous", page 8 no "Next": their places show the page picture.
    game.shell.helpPage = 1;
    composeFrame();
    // The picture starts at screen row 26, so its row 222 lands on row 248.
    EXPECT_TRUE(viewtest::showsPart(635, 0, 222, 0, 248, 90, 18));
    game.shell.helpPage = 8;
    composeFrame();
    EXPECT_TRUE(viewtest::showsPart(648, 151, 222, 151, 248, 88, 18));
}

TEST_F(Help, PageOutsideTheBookLeavesTheScreenBlack) {
    game.shell.helpMode = true;
    for (const int32_t page : {0, 9, -3}) {
        game.shell.helpPage = page;
        composeFrame();
        EXPECT_TRUE(allOf(0, 0, 240, 320, 0)) << page;
    }
}

TEST_F(Help, OverlaysLeaveTheLaneCacheAndTheDrawerAlone) {
    composeFrame();
    std::vector<uint16_t> cache(backgroundBuffer.buffer, backgroundBuffer.buffer + 76800);
    // With a drawer in motion, a frame that advanced it would leave drawerBottomY at something
    // other than 70.
    game.laneView.drawerState = 3;
    game.laneView.drawerStep = -5;
    game.shell.redrawAll = true;
    game.flags.ballRolling = true;
    game.ball.distance = 0;
    for (const int32_t overlay : {0, 1, 2}) {
        // The comparisons also clear the other two flags, so exactly one overlay is up in each
        // pass.
        game.shell.helpMode = overlay == 0;
        game.shell.scoreCardShown = overlay == 1;
        game.shell.highScoreShown = overlay == 2;
        composeFrame();
        EXPECT_EQ(std::memcmp(cache.data(), backgroundBuffer.buffer, 153600), 0) << overlay;
        EXPECT_EQ(game.laneView.drawerBottomY, 70) << overlay;
        EXPECT_TRUE(game.shell.redrawAll) << overlay;
    }
    // The score card comes before the high-score screen, which comes before help.
    game.shell.helpMode = game.shell.scoreCardShown = game.shell.highScoreShown = true;
    composeFrame();
    EXPECT_TRUE(shows(584, 3, 29));
    game.shell.scoreCardShown = false;
    composeFrame();
    EXPECT_TRUE(shows(685, 1, 27));
}

} // namespace
