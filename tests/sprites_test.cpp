/*
 * Checks the path a picture takes from BMP bytes to the screen: the bytes decode to a
 * LoadedBitmap, which becomes a 16-bit Sprite or the background picture, and blits then draw from
 * those. Expected pixels are worked out here from small colour functions of row and column, so a
 * swapped axis, a flipped row or a wrong channel shows up as a wrong value. Whole-table tests fill
 * tableFiles first, then install tableSource, and only then load. The sprite table, the bitmap
 * source and the screen buffers are shared by the process, so the fixture sets up and clears them
 * around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sprites.h"
#include "platform/surface.h"
#include "sprite_fixtures.h"

namespace {

using fixtures::bmp24;
using fixtures::bmp8;

// Green keeps only five bits, placed at bits 6 to 10, so bit 5 stays 0. White is therefore 0xF800
// + 0x07C0 + 0x001F = 0xFFDF, not 0xFFFF.
uint16_t rgb565(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 3) << 6 | (blue >> 3));
}

// A small picture of many colours: a different one in every pixel.
fixtures::Colour mixed(int32_t r, int32_t c) {
    // Red is the lowest byte, then green, then blue. Up to row and column 17 nothing wraps (17 *
    // 15 = 255); beyond that the masks keep each channel within its byte.
    return static_cast<uint32_t>((r * 15) & 0xFF) | static_cast<uint32_t>((c * 15) & 0xFF) << 8 |
           static_cast<uint32_t>(((r + c) * 7) & 0xFF) << 16;
}

// Several callers pass a temporary vector, so the bitmap must not depend on the file bytes after
// this call.
LoadedBitmap* decode(const std::vector<uint8_t>& file) {
    return loadBitmapFromBytes(file.data(), static_cast<uint32_t>(file.size()));
}

class Sprites : public ::testing::Test {
  protected:
    void SetUp() override { fixtures::setUpScreen(); }
    void TearDown() override {
        // Sprites and source go before the screen does. Resetting the source keeps a later test
        // from reading the files this one left in tableFiles.
        freeAllSprites();
        setBitmapSource(nullptr);
        fixtures::tearDownScreen();
    }
};

TEST_F(Sprites, SeventeenSquareCopyHasPaddedBottomUpRowsAndSpriteHasNoGaps) {
    const auto file = bmp24(17, 17, mixed);
    LoadedBitmap* bitmap = decode(file);
    ASSERT_NE(bitmap, nullptr);
    int32_t w = 0, h = 0;
    uint8_t* bits = renderToDib(bitmap, w, h);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(w, 17);
    EXPECT_EQ(h, 17);
    // Rows 20 pixels (60 bytes) apart, the picture's top row stored last, blue first.
    const uint8_t* top = bits + 16 * 60;
    // Row 0, column 5 holds blue 35, green 75 and red 0. Three different values make a swapped
    // channel visible.
    EXPECT_EQ(top[3 * 5 + 0], (0 + 5) * 7);
    EXPECT_EQ(top[3 * 5 + 1], 5 * 15);
    EXPECT_EQ(top[3 * 5 + 2], 0);
    const uint8_t* bottom = bits;
    // The first stored row is picture row 16, so its red is 240; with the rows stored top-down it
    // would be 0.
    EXPECT_EQ(bottom[3 * 16 + 2], 16 * 15);
    freeDib(bits);

    Sprite* sprite = createSprite(workBuffer, bitmap);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->pixels, nullptr);
    EXPECT_EQ(sprite->width, 17);
    EXPECT_EQ(sprite->height, 17);
    for (int32_t r = 0; r < 17; ++r) {
        for (int32_t c = 0; c < 17; ++c) {
            const uint32_t k = mixed(r, c);
            // The index r * 17 + c has no padding term and starts at the top row, unlike the DIB
            // above.
            ASSERT_EQ(sprite->pixels[r * 17 + c], rgb565(k & 0xFF, (k >> 8) & 0xFF, k >> 16))
                << r << "," << c;
        }
    }
    freeSprite(sprite);
    deleteBitmap(bitmap);
}

TEST_F(Sprites, EightBitPictureGivesTheSamePixelsAsItsTwentyFourBitTwin) {
    const auto colour = [](int32_t r, int32_t c) {
        // Every third diagonal is the key colour. Taking c % 4 limits the rest to 7 * 4 colours,
        // so the palette needs at most 29 entries. A width of 13 also makes the two files pad
        // their rows differently: 3 bytes at 8 bits, 1 byte at 24.
        return (r + c) % 3 == 0 ? KEY_COLOUR : mixed(r, c % 4);
    };
    LoadedBitmap* eight = decode(bmp8(13, 7, colour));
    LoadedBitmap* full = decode(bmp24(13, 7, colour));
    ASSERT_NE(eight, nullptr);
    ASSERT_NE(full, nullptr);
    Sprite* a = createSprite(workBuffer, eight);
    Sprite* b = createSprite(workBuffer, full);
    ASSERT_TRUE(a && a->pixels && b && b->pixels);
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, 13 * 7 * 2), 0);
    EXPECT_EQ(a->pixels[0], 0xF9D8); // the key colour becomes the colour key
    // mixed(0, 1) is red 0, green 15, blue 7, which packs to 0x0040.
    EXPECT_EQ(a->pixels[1], rgb565(0, 15, 7));
    freeSprite(a);
    freeSprite(b);
    deleteBitmap(eight);
    deleteBitmap(full);
}

TEST_F(Sprites, KeyPixelsAreSkippedByKeyedBlits) {
    // Left half key colour, right half white; the top row red, to tell rows apart.
    const auto colour = [](int32_t r, int32_t c) -> fixtures::Colour {
        return c < 2 ? KEY_COLOUR : (r == 0 ? 0x0000FF : 0xFFFFFF);
    };
    LoadedBitmap* bitmap = decode(bmp24(4, 3, colour));
    Sprite* sprite = createSprite(workBuffer, bitmap);
    ASSERT_TRUE(sprite && sprite->pixels);
    // The zero fill gives skipped pixels a known value: a key pixel that was drawn would no longer
    // read 0.
    fillWorkRect({0, 0, 240, 320}, 0);
    blitKeyed(workBuffer, 10, 20, 4, 3, sprite, colourKey, 0, 0);
    EXPECT_EQ(fixtures::pixelAt(workBuffer, 10, 20), 0);
    EXPECT_EQ(fixtures::pixelAt(workBuffer, 11, 22), 0);
    EXPECT_EQ(fixtures::pixelAt(workBuffer, 12, 20), 0xF800);
    EXPECT_EQ(fixtures::pixelAt(workBuffer, 13, 22), 0xFFDF);
    freeSprite(sprite);
    deleteBitmap(bitmap);
}

TEST_F(Sprites, NothingToConvertGivesNoPixels) {
    const uint8_t bits[12] = {};
    // Each call spoils just one argument, so each refusal is tested by itself.
    EXPECT_EQ(convertDibRows(workBuffer, 1, 1, nullptr), nullptr);
    EXPECT_EQ(convertDibRows(workBuffer, 0, 1, bits), nullptr);
    EXPECT_EQ(convertDibRows(workBuffer, 1, 0, bits), nullptr);
    // Surface is copied by value, so changing the depth here leaves workBuffer at 16 bits for the
    // calls that still use it.
    Surface eightBit = workBuffer;
    eightBit.properties.cBPP = 8;
    EXPECT_EQ(convertDibRows(eightBit, 1, 1, bits), nullptr);
    EXPECT_EQ(createSprite(workBuffer, nullptr), nullptr);

    // On a display that is not 16-bit the sprite exists without pixels.
    LoadedBitmap* bitmap = decode(bmp24(3, 3, mixed));
    Sprite* sprite = createSprite(eightBit, bitmap);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->pixels, nullptr);
    EXPECT_EQ(sprite->width, 3);
    freeSprite(sprite);
    deleteBitmap(bitmap);
}

TEST_F(Sprites, DamagedOrMissingFilesDecodeToNothing) {
    auto file = bmp24(5, 5, mixed);
    EXPECT_EQ(loadBitmapFromBytes(nullptr, 10), nullptr);
    // Twenty bytes end inside the BMP headers, before any pixel data.
    EXPECT_EQ(loadBitmapFromBytes(file.data(), 20), nullptr); // cut short
    file[0] = 'X';
    EXPECT_EQ(decode(file), nullptr);
}

// A file cut anywhere in its pixel rows, or its colour table, shows nothing
// rather than a picture finished in black.
TEST_F(Sprites, FilesCutShortInTheirPixelsDecodeToNothing) {
    const auto full = bmp24(5, 5, mixed);
    const auto eight = bmp8(4, 3, mixed);
    // The uncut file must decode first; otherwise the refusals below could come from a bad fixture
    // rather than from the cut.
    LoadedBitmap* whole = decode(full);
    ASSERT_NE(whole, nullptr);
    deleteBitmap(whole);
    const struct {
        const std::vector<uint8_t>& file;
        size_t cut;
    } cases[] = {
        {full, 1},   // the last byte of the top row's padding
        {full, 40},  // inside the rows
        {eight, 1},  // the last row of indices
        {eight, 20}, // inside the colour table
    };
    for (const auto& c : cases) {
        // The pixel rows of the 8-bit file take 3 * 4 = 12 bytes, so cutting 20 removes them all
        // and the last 8 bytes of the colour table.
        const std::vector<uint8_t> cut(c.file.begin(), c.file.end() - static_cast<long>(c.cut));
        LoadedBitmap* bitmap = decode(cut);
        EXPECT_EQ(bitmap, nullptr) << "cut by " << c.cut;
        deleteBitmap(bitmap);
    }
}

// Held outside the tests because tableSource has no other way to reach it. It survives from test
// to test, so each user assigns it afresh.
std::vector<std::vector<uint8_t>> tableFiles;

ResourceBytes tableSource(int32_t id) {
    // An id below FIRST_SPRITE gives a negative difference, which wraps to a huge size_t, so the
    // one comparison below rejects ids on both sides of the table.
    const size_t i = static_cast<size_t>(id - FIRST_SPRITE);
    if (i >= tableFiles.size() || tableFiles[i].empty()) {
        return {nullptr, 0};
    }
    // The result points into tableFiles, so it holds only until that entry is changed.
    return {tableFiles[i].data(), static_cast<uint32_t>(tableFiles[i].size())};
}

TEST_F(Sprites, LoadAllSpritesFillsTheTableAndLeavesMissingOnesEmpty) {
    tableFiles.assign(SPRITE_COUNT, {});
    tableFiles[501 - FIRST_SPRITE] = bmp24(1, 1, [](int32_t, int32_t) { return 0xFFFFFFu; });
    tableFiles[641 - FIRST_SPRITE] = bmp24(90, 18, mixed);
    // Not empty, so tableSource does hand it over and the refusal has to come from the decoder.
    tableFiles[600 - FIRST_SPRITE] = {'B', 'M', 0, 0}; // damaged
    setBitmapSource(tableSource);
    loadAllSprites();
    ASSERT_NE(spriteTable[1], nullptr);
    EXPECT_EQ(spriteTable[1]->pixels[0], 0xFFDF);
    ASSERT_NE(spriteTable[141], nullptr);
    EXPECT_EQ(spriteWidths[141], 90);
    EXPECT_EQ(spriteHeights[141], 18);
    const uint32_t k = mixed(17, 89);
    // The very last pixel: red 255, green 1335 & 0xFF = 55 and blue 742 & 0xFF = 230 pack to
    // 0xF99C.
    EXPECT_EQ(spriteTable[141]->pixels[17 * 90 + 89], rgb565(k & 0xFF, (k >> 8) & 0xFF, k >> 16));
    EXPECT_EQ(spriteTable[100], nullptr);
    EXPECT_EQ(spriteTable[0], nullptr);
    // Loading again (a second start in the same process) replaces the table.
    loadAllSprites();
    EXPECT_NE(spriteTable[1], nullptr);
}

TEST_F(Sprites, LoadBackgroundPaintsTheLanePictureAndKeepsItsBlock) {
    tableFiles.assign(SPRITE_COUNT, {});
    tableFiles[0] = bmp24(240, 320, [](int32_t r, int32_t c) {
        return static_cast<uint32_t>(c) | static_cast<uint32_t>(r & 0xFF) << 8;
    });
    setBitmapSource(tableSource);
    ASSERT_TRUE(loadBackground());
    // Remembered to show that a second load paints into the same block instead of allocating
    // another.
    const uint16_t* block = backgroundBuffer.buffer;
    EXPECT_EQ(fixtures::pixelAt(backgroundBuffer, 0, 0), 0);
    EXPECT_EQ(fixtures::pixelAt(backgroundBuffer, 239, 0), rgb565(239, 0, 0));
    EXPECT_EQ(fixtures::pixelAt(backgroundBuffer, 8, 319), rgb565(8, 319 & 0xFF, 0));

    // Spoils one pixel and copies it into the work buffer, so both hold 0x1234 where the picture
    // has 0. The reload must repair the background, and the restore must then carry that repair
    // over.
    plot(backgroundBuffer, 5, 0, 0x1234);
    ASSERT_TRUE(copyFrom(workBuffer, backgroundBuffer)); // the fixture's work buffer
    ASSERT_TRUE(loadBackground());
    EXPECT_EQ(backgroundBuffer.buffer, block);
    EXPECT_EQ(fixtures::pixelAt(backgroundBuffer, 5, 0), rgb565(5, 0, 0));
    // The painting is a write of the background's: a copy made before it is
    // restored whole.
    ASSERT_TRUE(restoreFrom(workBuffer, backgroundBuffer));
    EXPECT_EQ(fixtures::pixelAt(workBuffer, 5, 0), rgb565(5, 0, 0));
}

TEST_F(Sprites, LoadBackgroundOnARotatedDisplayGivesTheSamePicture) {
    tableFiles.assign(SPRITE_COUNT, {});
    tableFiles[0] = bmp24(240, 320, mixed);
    setBitmapSource(tableSource);
    ASSERT_TRUE(loadBackground());
    std::vector<uint16_t> packed;
    for (int32_t y = 0; y < 320; ++y) {
        for (int32_t x = 0; x < 240; ++x) {
            // Read through pixelAt in row order, so the list does not depend on how the buffer
            // lies in memory.
            packed.push_back(fixtures::pixelAt(backgroundBuffer, x, y));
        }
    }
    // One step in x now moves back 640 bytes and one step in y moves 2, so each screen column is a
    // run of 320 pixels in memory.
    fixtures::setUpScreen(-640, 2);
    ASSERT_TRUE(loadBackground());
    for (int32_t y = 0; y < 320; ++y) {
        for (int32_t x = 0; x < 240; ++x) {
            ASSERT_EQ(fixtures::pixelAt(backgroundBuffer, x, y), packed[size_t(y * 240 + x)]);
        }
    }
    fixtures::setUpScreen();
}

// A rebuild copies the table's converted lane picture; it never copies one
// converted for another pixel format, and the pixels are those of converting.
TEST_F(Sprites, RebuildFromTheTableGivesTheConvertedPictureInTheCurrentFormat) {
    tableFiles.assign(SPRITE_COUNT, {});
    tableFiles[0] = bmp24(240, 320, mixed);
    setBitmapSource(tableSource);
    // Converts the lane picture for the screen in force now; the screens set up below must not be
    // given pixels in the wrong format.
    loadAllSprites();
    for (const int32_t cbxPitch : {2, -640}) {
        fixtures::setUpScreen(cbxPitch, cbxPitch == 2 ? 480 : 2);
        ASSERT_TRUE(loadBackground());
        ASSERT_TRUE(loadBackground()); // the rebuild's
        for (const auto& [x, y] : {std::pair{0, 0}, {239, 0}, {17, 203}, {239, 319}}) {
            const uint32_t k = mixed(y, x);
            EXPECT_EQ(fixtures::pixelAt(backgroundBuffer, x, y),
                      rgb565(k & 0xFF, (k >> 8) & 0xFF, k >> 16))
                << x << ", " << y;
        }
    }
    fixtures::setUpScreen(2, 480, kfDirect555);
    ASSERT_TRUE(loadBackground());
    // Red 229, green 255 and blue 4 give 0x73E0 in 5-5-5. A stale 5-6-5 copy would read 0xE7C0.
    const uint32_t k = mixed(203, 17);
    EXPECT_EQ(fixtures::pixelAt(backgroundBuffer, 17, 203),
              ((k & 0xFF) >> 3) << 10 | (((k >> 8) & 0xFF) >> 3) << 5 | (k >> 16) >> 3);
    fixtures::setUpScreen();
}

// The build decodes every bitmap of resources/ itself: each built-in picture
// holds exactly the colours the BMP decoder reads from the file.
TEST_F(Sprites, BuiltInPicturesHoldTheColoursOfTheirFiles) {
    int32_t pictures = 0;
    for (int32_t id = FIRST_SPRITE; id <= LAST_SPRITE; ++id) {
        std::ifstream in(std::string(ZANDREL_SOURCE_DIR) + "/resources/bitmaps/" +
                             std::to_string(id) + ".bmp",
                         std::ios::binary);
        // A file that does not exist reads as an empty vector, which is expected to decode to
        // null.
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        LoadedBitmap* decoded = decode(file);
        const Picture built = findPicture(id);
        // Both sides must agree on whether the picture exists. Both being absent passes here,
        // which is why the pictures are counted and checked at the end.
        ASSERT_EQ(decoded == nullptr, built.pixels == nullptr) << id;
        if (decoded == nullptr) {
            continue;
        }
        ++pictures;
        ASSERT_EQ(built.width, decoded->width) << id;
        ASSERT_EQ(built.height, decoded->height) << id;
        for (int32_t i = 0; i < built.width * built.height; ++i) {
            // Built-in pixels are three bytes each, blue first, with no row padding, so one
            // running index serves both pictures.
            const uint8_t* p = built.pixels + 3 * i;
            ASSERT_EQ(static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[0]) << 16,
                      decoded->colours[i])
                << id << " pixel " << i;
        }
        deleteBitmap(decoded);
    }
    EXPECT_EQ(pictures, SPRITE_COUNT);
}

TEST_F(Sprites, MissingLanePictureRefusesAndLeavesTheBackground) {
    // Every entry is empty, so the source answers null for the lane picture too.
    tableFiles.assign(SPRITE_COUNT, {});
    setBitmapSource(tableSource);
    EXPECT_FALSE(loadBackground());
    EXPECT_NE(backgroundBuffer.buffer, nullptr);
}

} // namespace
