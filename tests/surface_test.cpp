/*
 * Checks the surface drawing calls: buffer layout, colour conversion, clipped and keyed blits,
 * plots, fills, copies and restores. The fixture selects a platform binding whose display layout
 * the test picks, so the same drawing can run row by row and on a layout where x steps backwards
 * through memory. Tests then allocate a buffer, draw, and read pixels back by address arithmetic
 * instead of through the calls under test. useDisplay has to come before the allocation, and a
 * target with pixels is destroyed before the next layout. The copy and restore tests use the
 * global surfaces, which constructSurfaces sets up after useDisplay.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/sprites.h"
#include "platform/surface.h"

namespace {

// Kept at file scope because the binding's display hook is a function without arguments and has no
// fixture to read the layout from.
DisplayProperties displayUnderTest;
DisplayProperties displayProperties() {
    return displayUnderTest;
}

const DisplayProperties PACKED = {240, 320, 2, 480, 16, kfDirect565};
// The pitches are bytes: one x step goes back 640, a line of 320 pixels, and one y step goes on 2.
// Pixel (0, 0) therefore lies 239 * 320 = 76480 pixels into the memory.
const DisplayProperties ROTATED = {240, 320, -640, 2, 16, kfDirect565};

// Surfaces built from a display layout of the test's choosing.
class Surfaces : public ::testing::Test {
  protected:
    // Copies the current binding and replaces only its display hook, so the other hooks stay as
    // they were. The layout and the binding must be in place before constructSurface, which takes
    // the pitches from them.
    void useDisplay(const DisplayProperties& d) {
        displayUnderTest = d;
        binding = *currentPlatformBinding();
        binding.displayProperties = displayProperties;
        selectPlatformBinding(&binding);
        constructSurface(target);
    }
    void TearDown() override {
        // Also runs after tests that destroyed target themselves, so destroySurface has to accept
        // a surface without pixels.
        destroySurface(target);
        selectPlatformBinding(nullptr);
    }

    // The pixel at (x, y) by the address rule, independent of the blit.
    uint16_t at(int32_t x, int32_t y) const {
        // No bounds check: target must have pixels, x must be 0..239 and y 0..319. The index may
        // be negative; on ROTATED (2, 5) is 2 * -320 + 5 = -635.
        return target.origin[x * target.xPitch + y * target.yPitch];
    }

    // A w x h sprite whose pixel (x, y) holds 100 * y + x + 1.
    Sprite* numbered(int32_t w, int32_t h) {
        // The storage is shared, so another call overwrites the sprite returned before. Counting
        // from 1 keeps the pixels different from 0, which painted relies on.
        pixels.assign(static_cast<size_t>(w * h), 0);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                pixels[static_cast<size_t>(y * w + x)] = static_cast<uint16_t>(100 * y + x + 1);
            }
        }
        sprite = {pixels.data(), w, h};
        return &sprite;
    }

    // How many pixels of the surface are not 0.
    int32_t painted() const {
        int32_t n = 0;
        for (int32_t y = 0; y < 320; ++y) {
            for (int32_t x = 0; x < 240; ++x) {
                n += at(x, y) != 0 ? 1 : 0;
            }
        }
        return n;
    }

    PlatformBinding binding{};
    Surface target{};
    std::vector<uint16_t> pixels;
    Sprite sprite{};
};

TEST_F(Surfaces, PitchesAndOffsetsFollowTheDisplayLayout) {
    struct Case {
        DisplayProperties display;
        // These count pixels, not bytes. The offsets are the lowest and highest index from origin
        // that a visible pixel has: 239 + 319 * 240 = 76799 on PACKED, 239 * -320 = -76480 and 319
        // on ROTATED. The origin sits -lowOffset pixels into the buffer.
        int32_t xPitch, yPitch, lowOffset, highOffset, originIndex;
    };
    const Case cases[] = {
        {PACKED, 1, 240, 0, 76799, 0},
        {ROTATED, -320, 1, -76480, 319, 76480},
    };
    for (const Case& c : cases) {
        useDisplay(c.display);
        EXPECT_EQ(target.xPitch, c.xPitch);
        EXPECT_EQ(target.yPitch, c.yPitch);
        EXPECT_EQ(target.lowOffset, c.lowOffset);
        EXPECT_EQ(target.highOffset, c.highOffset);
        ASSERT_TRUE(allocateBuffer(target));
        EXPECT_EQ(target.origin - target.buffer, c.originIndex);
        EXPECT_FALSE(allocateBuffer(target)) << "a surface with pixels keeps them";
        destroySurface(target);
    }
}

TEST_F(Surfaces, OnlySixteenBitDisplaysGetPixels) {
    useDisplay({240, 320, 3, 720, 24, 0});
    EXPECT_FALSE(allocateBuffer(target));
    EXPECT_EQ(target.origin, nullptr);
    EXPECT_EQ(colourToPixel(target, 0xFFFFFF), 0);
}

TEST_F(Surfaces, ColourConversionKeepsFiveBitsOfEachComponent) {
    struct Case {
        uint32_t format, colour;
        uint16_t pixel;
    };
    // Red is the lowest byte of a colour: 0x0000FF becomes 0xF800, the top five bits of a 565
    // pixel. White in 565 is 31 << 11 | 31 << 6 | 31 = 0xFFDF. Format 0 gives pixel 0.
    const Case cases[] = {
        {kfDirect565, 0xFFFFFF, 0xFFDF}, // green keeps five bits: bit 5 stays 0
        {kfDirect565, 0x000000, 0x0000}, {kfDirect565, KEY_COLOUR, 0xF9D8},
        {kfDirect565, 0x0000FF, 0xF800}, {kfDirect555, 0xFFFFFF, 0x7FFF},
        {kfDirect555, 0x00FF00, 0x03E0}, {0, 0xFFFFFF, 0},
    };
    for (const Case& c : cases) {
        useDisplay({240, 320, 2, 480, 16, c.format});
        EXPECT_EQ(colourToPixel(target, c.colour), c.pixel) << std::hex << c.colour;
    }
}

TEST_F(Surfaces, BlitsClipAtTheEdgesOnBothLayouts) {
    for (const DisplayProperties& d : {PACKED, ROTATED}) {
        useDisplay(d);
        ASSERT_TRUE(allocateBuffer(target));

        // Nothing of a blit at x 240 or 241 is visible, and it is not refused.
        EXPECT_TRUE(blitOpaque(target, 240, 0, 10, 10, numbered(10, 10), 0, 0));
        EXPECT_TRUE(blitOpaque(target, 241, 0, 10, 10, numbered(10, 10), 0, 0));
        // On PACKED x 240 has the address of column 0 one row down, so an unclipped blit would
        // show up here.
        EXPECT_EQ(painted(), 0);

        // At x -5, source columns 5..9 land in columns 0..4.
        EXPECT_TRUE(blitOpaque(target, -5, 100, 10, 2, numbered(10, 2), 0, 0));
        // Source (5, 0) holds 6 and source (9, 1) holds 100 + 9 + 1 = 110; column 5 is just past
        // the sprite's right edge.
        EXPECT_EQ(at(0, 100), 6);
        EXPECT_EQ(at(4, 101), 110);
        EXPECT_EQ(at(5, 100), 0);

        // A 20-row sprite at y 310 shows its first 10 rows.
        EXPECT_TRUE(blitOpaque(target, 230, 310, 3, 20, numbered(3, 20), 0, 0));
        EXPECT_EQ(at(230, 310), 1);
        EXPECT_EQ(at(232, 319), 903);
        // 5 visible columns by 2 rows, then 3 columns by 10 rows.
        EXPECT_EQ(painted(), 10 + 30);
        destroySurface(target);
    }
}

TEST_F(Surfaces, SourceRectangleMustLieInsideTheSprite) {
    useDisplay(PACKED);
    ASSERT_TRUE(allocateBuffer(target));
    Sprite* s = numbered(8, 8);
    struct Case {
        int32_t w, h, srcX, srcY;
    };
    // The first two reach 3 + 6 = 9, past the right side and the bottom of the 8 x 8 sprite; the
    // rest have an empty or negative size or a negative offset. A bad source refuses the whole
    // blit, whereas the destination only clips.
    const Case refused[] = {{6, 4, 3, 0},  {4, 6, 0, 3},  {0, 4, 0, 0},
                            {4, -1, 0, 0}, {4, 4, -1, 0}, {4, 4, 0, -1}};
    for (const Case& c : refused) {
        EXPECT_FALSE(blitOpaque(target, 10, 10, c.w, c.h, s, c.srcX, c.srcY));
    }
    EXPECT_EQ(painted(), 0) << "a refused blit draws nothing, even where it would fit";
    EXPECT_FALSE(blitOpaque(target, 0, 0, 1, 1, nullptr, 0, 0));
    Sprite empty = {nullptr, 8, 8};
    EXPECT_FALSE(blitOpaque(target, 0, 0, 1, 1, &empty, 0, 0));

    // A source offset selects the part copied.
    EXPECT_TRUE(blitOpaque(target, 0, 0, 2, 2, s, 3, 4));
    EXPECT_EQ(at(0, 0), 404);
    EXPECT_EQ(at(1, 1), 505);
}

TEST_F(Surfaces, KeyedBlitsSkipTheKeyAndNoKeyDrawsEverything) {
    for (const DisplayProperties& d : {PACKED, ROTATED}) {
        useDisplay(d);
        ASSERT_TRUE(allocateBuffer(target));
        blitOpaque(target, 0, 0, 3, 1, numbered(3, 1), 0, 0); // 1 2 3 underneath
        Sprite* s = numbered(3, 1);
        // assign may move the vector's storage, so the sprite's pointer is taken again below.
        pixels.assign({7, 0xF9D8, 9});
        s->pixels = pixels.data();
        EXPECT_TRUE(blitKeyed(target, 0, 0, 3, 1, s, 0xF9D8, 0, 0));
        EXPECT_EQ(at(0, 0), 7);
        EXPECT_EQ(at(1, 0), 2);
        EXPECT_EQ(at(2, 0), 9);
        EXPECT_TRUE(blitKeyed(target, 0, 0, 3, 1, s, NO_KEY, 0, 0));
        EXPECT_EQ(at(1, 0), 0xF9D8);
        destroySurface(target);
    }
}

// Sprites of every width from 1 to 21 (whole groups of eight and the rest),
// keyed pixels scattered through them, blitted at both edges and inside, on
// both layouts: the screen ends as a pixel-by-pixel model of the rule says.
TEST_F(Surfaces, KeyedBlitsOfEveryWidthMatchThePixelRule) {
    constexpr uint16_t KEY = 0xF9D8;
    for (const DisplayProperties& d : {PACKED, ROTATED}) {
        useDisplay(d);
        ASSERT_TRUE(allocateBuffer(target));
        std::vector<uint16_t> model(240 * 320);
        for (int32_t y = 0; y < 320; ++y) {
            for (int32_t x = 0; x < 240; ++x) {
                model[static_cast<size_t>(y * 240 + x)] = static_cast<uint16_t>(x ^ (y << 5));
                plot(target, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                     static_cast<uint32_t>(x ^ (y << 5)));
            }
        }
        // The fixed seed restarts for each layout, so both get the same sprites on every run.
        uint32_t seed = 12345;
        for (int32_t w = 1; w <= 21; ++w) {
            // The first cuts up to three columns off the left, the last up to two off the right,
            // and 100 + w shifts the start column with the width. Narrow sprites fall wholly
            // outside, such as w 2 at x 240, and blitKeyed must still return true.
            for (const int32_t x : {-3, 0, 100 + w, 240 - w + 2}) {
                // Sprites of different widths never overlap, and the last rows are 210 and 211, so
                // the model needs to clip x only.
                const int32_t y = 10 * w;
                std::vector<uint16_t> art(static_cast<size_t>(w * 2));
                for (uint16_t& p : art) {
                    seed = seed * 1103515245u + 12345u;
                    // About one pixel in three becomes the key. Another may equal it by chance;
                    // the model compares values, so it skips that one too.
                    p = (seed >> 16) % 3 == 0 ? KEY : static_cast<uint16_t>(seed >> 8);
                }
                Sprite s = {art.data(), w, 2};
                EXPECT_TRUE(blitKeyed(target, x, y, w, 2, &s, KEY, 0, 0));
                for (int32_t r = 0; r < 2; ++r) {
                    for (int32_t c = 0; c < w; ++c) {
                        const uint16_t p = art[static_cast<size_t>(r * w + c)];
                        if (x + c >= 0 && x + c < 240 && p != KEY) {
                            model[static_cast<size_t>((y + r) * 240 + x + c)] = p;
                        }
                    }
                }
            }
        }
        for (int32_t y = 0; y < 320; ++y) {
            for (int32_t x = 0; x < 240; ++x) {
                ASSERT_EQ(at(x, y), model[static_cast<size_t>(y * 240 + x)]) << x << ", " << y;
            }
        }
        destroySurface(target);
    }
}

TEST_F(Surfaces, PlotRefusesPointsOffTheSurface) {
    useDisplay(ROTATED);
    EXPECT_FALSE(plot(target, 0, 0, 5)) << "no pixels yet";
    ASSERT_TRUE(allocateBuffer(target));
    EXPECT_FALSE(plot(target, static_cast<uint32_t>(-1), 0, 5));
    EXPECT_FALSE(plot(target, 240, 0, 5));
    // On ROTATED y 320 at x 0 is offset 320, one past highOffset, so accepting it would write
    // outside the buffer.
    EXPECT_FALSE(plot(target, 0, 320, 5));
    EXPECT_TRUE(plot(target, 239, 319, 0x12345));
    // plot keeps the low 16 bits of the value.
    EXPECT_EQ(at(239, 319), 0x2345);
    EXPECT_EQ(painted(), 1);
}

TEST_F(Surfaces, CopyMovesTheWholePictureAndFillCoversItsRectangle) {
    useDisplay(ROTATED);
    constructSurfaces();
    EXPECT_FALSE(copyFrom(displaySurface, workBuffer)) << "the source has no buffer";
    ASSERT_TRUE(allocateBuffer(workBuffer));
    EXPECT_FALSE(copyFrom(displaySurface, workBuffer)) << "the display is not attached";

    fillWorkRect({0, 0, 240, 320}, 0xFFFFFF);
    // Right and bottom are exclusive: this paints (10, 20) and (11, 20) and nothing else.
    fillWorkRect({10, 20, 12, 21}, KEY_COLOUR);
    fillWorkRect({50, 50, 40, 60}, 0x000000); // inverted: writes nothing
    std::vector<uint16_t> frame(76800, 0);
    // attach takes the address of pixel (0, 0), not the start of the memory. With x running
    // backwards that is 76480 pixels in, and column 239 starts at frame[0].
    attach(displaySurface, frame.data() + 76480);
    ASSERT_TRUE(copyFrom(displaySurface, workBuffer));
    auto shown = [&](int32_t x, int32_t y) { return frame[76480 + x * -320 + y]; };
    EXPECT_EQ(shown(0, 0), 0xFFDF);
    EXPECT_EQ(shown(239, 319), 0xFFDF);
    EXPECT_EQ(shown(10, 20), 0xF9D8);
    EXPECT_EQ(shown(11, 20), 0xF9D8);
    EXPECT_EQ(shown(12, 20), 0xFFDF);
    EXPECT_EQ(shown(10, 21), 0xFFDF);
    EXPECT_EQ(shown(50, 50), 0xFFDF);

    attach(displaySurface, nullptr);
    EXPECT_FALSE(copyFrom(displaySurface, workBuffer));
    destroySurfaces();
}

// After a copy, restoreFrom copies back only what the drawing calls wrote, or
// the whole frame when anything else wrote either surface since: each case
// draws, then the work buffer must equal the background again, on both layouts.
TEST_F(Surfaces, RestoreGivesTheCopysPixelsWhateverWasWrittenSince) {
    const auto differences = [] {
        int32_t n = 0;
        for (uint32_t y = 0; y < 320; ++y) {
            for (uint32_t x = 0; x < 240; ++x) {
                const int32_t i = static_cast<int32_t>(x) * workBuffer.xPitch +
                                  static_cast<int32_t>(y) * workBuffer.yPitch;
                n += workBuffer.origin[i] != backgroundBuffer.origin[i] ? 1 : 0;
            }
        }
        return n;
    };
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing: they reach the surfaces as
        // globals and get the sprite as their argument.
        void (*write)(Sprite*);
    };
    const Case cases[] = {
        {"plots",
         [](Sprite*) {
             plot(workBuffer, 0, 0, 1);
             plot(workBuffer, 239, 319, 1);
         }},
        {"blits clipped at every edge",
         [](Sprite* s) {
             blitOpaque(workBuffer, -5, -5, 10, 10, s, 0, 0);
             blitKeyed(workBuffer, 235, 315, 10, 10, s, 7, 0, 0);
         }},
        {"a fill",
         [](Sprite*) {
             fillWorkRect({100, 200, 140, 202}, 0xFFFFFF);
         }},
        {"a whole fill",
         [](Sprite*) {
             fillWorkRect({0, 0, 240, 320}, 0);
         }},
        {"a write of the work buffer's own",
         [](Sprite*) {
             workBuffer.origin[50 * workBuffer.xPitch + 60 * workBuffer.yPitch] ^= 1;
             surfaceWritten(workBuffer);
         }},
        {"a plot on the background", [](Sprite*) { plot(backgroundBuffer, 3, 4, 0xABCD); }},
        {"a blit on the background and one on the work buffer",
         [](Sprite* s) {
             // The two areas lie apart: the restore must bring in the background's new pixels and
             // also remove the work buffer's own blit.
             blitOpaque(backgroundBuffer, 200, 10, 10, 10, s, 0, 0);
             blitOpaque(workBuffer, 10, 200, 10, 10, s, 0, 0);
         }},
        {"a write of the background's own",
         [](Sprite*) {
             backgroundBuffer.origin[7 * backgroundBuffer.yPitch] ^= 1;
             surfaceWritten(backgroundBuffer);
         }},
        {"another copy into the work buffer",
         [](Sprite*) {
             // Static because displaySurface stays attached to it after the lambda returns.
             // Subtracting lowOffset puts the lowest pixel at block[0]: the origin is block on
             // PACKED and block + 76480 on ROTATED.
             static uint16_t block[240 * 320];
             attach(displaySurface, block - displaySurface.lowOffset);
             // The destination comes first: this refreshes the work buffer, and the next call
             // copies it out to the display.
             copyFrom(workBuffer, backgroundBuffer);
             copyFrom(displaySurface, workBuffer);
             blitOpaque(backgroundBuffer, 0, 0, 1, 1, nullptr, 0, 0); // refused: no write
             plot(workBuffer, 1, 1, 0x1111);
         }},
    };
    for (const DisplayProperties& d : {PACKED, ROTATED}) {
        useDisplay(d);
        constructSurfaces();
        ASSERT_TRUE(allocateBuffer(backgroundBuffer));
        ASSERT_TRUE(allocateBuffer(workBuffer));
        for (uint32_t y = 0; y < 320; ++y) {
            for (uint32_t x = 0; x < 240; ++x) {
                plot(backgroundBuffer, x, y, x * 7 + y * 13);
            }
        }
        ASSERT_TRUE(copyFrom(workBuffer, backgroundBuffer));
        // The cases share the surfaces: each ends with both buffers equal, which is where the next
        // one starts, even after the background itself was changed.
        for (const Case& c : cases) {
            c.write(numbered(10, 10));
            // Without a difference the check after the restore would pass and prove nothing.
            ASSERT_GT(differences(), 0) << c.what << ": nothing to restore";
            ASSERT_TRUE(restoreFrom(workBuffer, backgroundBuffer)) << c.what;
            EXPECT_EQ(differences(), 0) << c.what << ", layout " << d.cbxPitch;
        }
        // Only what was drawn is copied: a write made behind the calls' back
        // stays until it is declared.
        uint16_t& hidden = workBuffer.origin[120 * workBuffer.xPitch + 160 * workBuffer.yPitch];
        hidden ^= 1;
        // The background holds 0 at (0, 0), so this changes no value; it only gives the restore a
        // written area away from hidden, which stays the one difference.
        plot(workBuffer, 0, 0, 0);
        restoreFrom(workBuffer, backgroundBuffer);
        EXPECT_EQ(differences(), 1);
        surfaceWritten(workBuffer);
        restoreFrom(workBuffer, backgroundBuffer);
        EXPECT_EQ(differences(), 0);
        // The tests' switch copies the whole frame.
        hidden ^= 1;
        restoreWholeFrames(true);
        restoreFrom(workBuffer, backgroundBuffer);
        // The switch outlives this test, so it is turned off again.
        restoreWholeFrames(false);
        EXPECT_EQ(differences(), 0);
        destroySurfaces();
    }
}

} // namespace
