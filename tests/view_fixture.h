// A 240 x 320 screen with the whole picture set loaded, and checks of what
// the work buffer shows.
#pragma once

#include <gtest/gtest.h>

#include "data/game_data.h"
#include "platform/sprites.h"
#include "platform/surface.h"
#include "sim/game_reset.h"
#include "sprite_fixtures.h"
#include "view/geometry.h"

namespace viewtest {

inline const Sprite& sprite(SpriteId id) {
    return *spriteTable[id - FIRST_SPRITE];
}

inline uint16_t work(int32_t x, int32_t y) {
    return fixtures::pixelAt(workBuffer, x, y);
}

// Every visible pixel of sprite id, drawn with its top-left at screen (sx, sy),
// is on the work buffer (key pixels excepted).
// With columns, only the sprite's first columns (a neighbour drawn later may
// cover the rest).
inline ::testing::AssertionResult shows(SpriteId id, int32_t sx, int32_t sy, int32_t columns = 0) {
    const Sprite& s = sprite(id);
    const int32_t w = columns > 0 ? columns : s.width;
    for (int32_t r = 0; r < s.height; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const int32_t x = sx + c, y = sy + r;
            const uint16_t p = s.pixels[r * s.width + c];
            if (x < 0 || y < 0 || x >= 240 || y >= 320 || p == colourKey) {
                continue;
            }
            if (work(x, y) != p) {
                return ::testing::AssertionFailure() << "sprite " << id << " not at (" << sx << ", "
                                                     << sy << "): pixel (" << c << ", " << r << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The w x h screen rectangle at (sx, sy) shows the part of sprite id whose
// top-left is (c0, r0).
inline ::testing::AssertionResult showsPart(SpriteId id, int32_t c0, int32_t r0, int32_t sx,
                                            int32_t sy, int32_t w, int32_t h) {
    const Sprite& s = sprite(id);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            if (work(sx + c, sy + r) != s.pixels[(r0 + r) * s.width + c0 + c]) {
                return ::testing::AssertionFailure()
                       << "sprite " << id << " part not at (" << sx + c << ", " << sy + r << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The rectangle shows the bare lane picture.
inline ::testing::AssertionResult showsLane(int32_t sx, int32_t sy, int32_t w, int32_t h) {
    const Sprite& lane = sprite(500);
    for (int32_t y = sy; y < sy + h; ++y) {
        for (int32_t x = sx; x < sx + w; ++x) {
            if (work(x, y) != lane.pixels[y * 240 + x]) {
                return ::testing::AssertionFailure()
                       << "not the lane at (" << x << ", " << y << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline bool allOf(int32_t sx, int32_t sy, int32_t w, int32_t h, uint16_t value) {
    for (int32_t y = sy; y < sy + h; ++y) {
        for (int32_t x = sx; x < sx + w; ++x) {
            if (work(x, y) != value) {
                return false;
            }
        }
    }
    return true;
}

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetGameData();
        resetMatchRecord();
        resetHighScoreTable();
        game.shell.menuOpen = false;
        game.shell.panelStep = 0;
        game.shell.redrawAll = false;
        fixtures::setUpScreen();
        fixtures::loadCatalogue();
    }
    void TearDown() override {
        freeAllSprites();
        setBitmapSource(nullptr);
        fixtures::tearDownScreen();
    }
    static void blackScreen() { fillWorkRect({0, 0, 240, 320}, 0); }
};

} // namespace viewtest
