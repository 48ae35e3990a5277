// Checks of the committed bitmaps, icon and recordings against the catalogue: presence, file
// layout, pixel sizes, colour depth, where the key colour may appear, and the WAV layout.
#include "catalogue.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace artgen;

namespace {

// The build supplies this directory through a macro, and every path in the tests is built by
// appending to it.
const std::string DIR = ZANDREL_RESOURCES_DIR;

// A failed read is recorded but doesn't stop the test, so the caller goes on with whatever the
// vector holds. Callers must therefore assert the size before they index into it.
std::vector<std::uint8_t> load(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(readFile(path, bytes)) << path;
    return bytes;
}

// Reads the low byte first and checks no bounds, so the caller must know that at + 1 is inside the
// vector. Bytes 0x36 0x04 give 0x0436, or 1078.
std::uint32_t u16(const std::vector<std::uint8_t>& v, std::size_t at) {
    return static_cast<std::uint32_t>(v[at] | (v[at + 1] << 8));
}

// Both halves are already unsigned when they are combined, so a high half with its top bit set
// shifts without signed overflow.
std::uint32_t u32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return u16(v, at) | (u16(v, at + 2) << 16);
}

std::string bitmapPath(int id) {
    return DIR + "/bitmaps/" + std::to_string(id) + ".bmp";
}

// Checks the headers of an uncompressed bottom-up BMP of the given size and depth.
void expectBmpLayout(const std::vector<std::uint8_t>& v, int w, int h, int bits,
                     const std::string& what) {
    // The reads below reach byte 49, so a shorter file must stop here. The assertion leaves only
    // this helper; the calling test carries on.
    ASSERT_GE(v.size(), 54u) << what;
    EXPECT_EQ(v[0], 'B') << what;
    EXPECT_EQ(v[1], 'M') << what;
    EXPECT_EQ(u32(v, 2), v.size()) << what;
    // An 8-bit file has 256 palette entries of four bytes between headers and pixels, which moves
    // its pixel data from offset 54 to 1078.
    const std::uint32_t table = bits == 8 ? 1024 : 0;
    EXPECT_EQ(u32(v, 10), 54 + table) << what;
    EXPECT_EQ(u32(v, 14), 40u) << what;
    EXPECT_EQ(static_cast<std::int32_t>(u32(v, 18)), w) << what;
    EXPECT_EQ(static_cast<std::int32_t>(u32(v, 22)), h) << what; // positive: bottom-up
    EXPECT_EQ(u16(v, 26), 1u) << what;
    EXPECT_EQ(u16(v, 28), static_cast<std::uint32_t>(bits)) << what;
    EXPECT_EQ(u32(v, 30), 0u) << what; // BI_RGB
    // Each row is padded to a multiple of four bytes. Five pixels at 24 bits take 15 bytes and are
    // stored as 16; at 8 bits they take 5 and are stored as 8.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>((w * bits / 8 + 3) / 4 * 4);
    EXPECT_EQ(u32(v, 34), rowBytes * static_cast<std::uint32_t>(h)) << what;
    EXPECT_EQ(v.size(), 54 + table + rowBytes * static_cast<std::uint32_t>(h)) << what;
    if (bits == 8) {
        EXPECT_EQ(u32(v, 46), 256u) << what;
    }
}

} // namespace

TEST(Bitmaps, EveryPictureHasTheCatalogueSizeAndFormat) {
    for (int id = FIRST_BITMAP; id <= LAST_BITMAP; ++id) {
        // The dereference needs bitmapSize to hold a value for every number in the range, so the
        // catalogue's numbers must run without a gap.
        const BitmapSize size = *bitmapSize(id);
        const std::vector<std::uint8_t> v = load(bitmapPath(id));
        expectBmpLayout(v, size.width, size.height, isEightBit(id) ? 8 : 24,
                        std::to_string(id) + ".bmp");
        // The layout check looks at header fields and total size only; decoding also shows that
        // the project's own reader accepts the file.
        Picture p;
        EXPECT_TRUE(decodeBmp(v, p)) << id;
    }
}

TEST(Bitmaps, TheEightBitPicturesAreTheFourteenTextPictures) {
    int eight = 0;
    for (int id = FIRST_BITMAP; id <= LAST_BITMAP; ++id) {
        // Only the catalogue's flag is counted here. That the files really have this depth is
        // established by the layout test, which uses the same flag.
        eight += isEightBit(id) ? 1 : 0;
    }
    EXPECT_EQ(eight, 14);
}

TEST(Bitmaps, AllSpritesTogetherTakeTheKnownPixelMemory) {
    long bytes = 0;
    for (int id = FIRST_BITMAP; id <= LAST_BITMAP; ++id) {
        const BitmapSize s = *bitmapSize(id);
        // Two bytes a pixel is the cost on a 16-bit display, whatever depth the file has. Changing
        // the area of a single picture is enough to shift the total.
        bytes += 2L * s.width * s.height;
    }
    EXPECT_EQ(bytes, 1085350);
}

TEST(Bitmaps, TheKeyColourAppearsOnlyInTheBallsPinsAndPanelFrame) {
    for (int id = FIRST_BITMAP; id <= LAST_BITMAP; ++id) {
        Picture p;
        ASSERT_TRUE(decodeBmp(load(bitmapPath(id)), p)) << id;
        int exact = 0, collisions = 0;
        for (const Rgb& c : p.pixels) {
            // The 5-6-5 format keeps fewer bits per channel, so a colour close to the key can fold
            // onto it and be treated as the key. Exact key pixels are counted apart, since they
            // are legitimate in some pictures.
            const bool isKey = c.r == KEY_R && c.g == KEY_G && c.b == KEY_B;
            exact += isKey ? 1 : 0;
            collisions += !isKey && pack565(c.r, c.g, c.b) == KEY_565 ? 1 : 0;
        }
        // No other colour may turn into the colour key on a 16-bit display.
        EXPECT_EQ(collisions, 0) << id;
        if (carriesKey(id)) {
            EXPECT_GT(exact, 0) << id << " should show the key colour";
        } else {
            EXPECT_EQ(exact, 0) << id << " must not contain the key colour";
        }
    }
}

TEST(Bitmaps, TheBallsAndPinsStandOnTheKeyAtTheirCorners) {
    for (int id = 502; id <= 528; ++id) {
        Picture p;
        ASSERT_TRUE(decodeBmp(load(bitmapPath(id)), p)) << id;
        // The comparison is exact: a corner pixel that is merely close to the key colour fails.
        const Rgb key = {KEY_R, KEY_G, KEY_B};
        EXPECT_EQ(p.at(0, 0), key) << id;
        EXPECT_EQ(p.at(p.width - 1, 0), key) << id;
    }
}

// The initials on the score card and the high-score pages stand 15 pixels
// apart: every letter keeps its ink in its first 15 columns, so that no two
// run into one shape ("WI").
TEST(Bitmaps, EveryLetterLeavesItsNeighbourAGap) {
    constexpr int PITCH = 15;
    const Rgb black = {0, 0, 0};
    // Numbers 650 to 675 stand for A to Z, so 672 is reported as 'W' in the messages below.
    for (int id = 650; id <= 675; ++id) {
        Picture p;
        ASSERT_TRUE(decodeBmp(load(bitmapPath(id)), p)) << id;
        int ink = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                // From column 15 on, a pixel must be exactly black. Further left, any other colour
                // counts as ink, however dark.
                if (x >= PITCH) {
                    EXPECT_EQ(p.at(x, y), black)
                        << char('A' + id - 650) << " at " << x << ", " << y;
                } else {
                    ink += p.at(x, y) == black ? 0 : 1;
                }
            }
        }
        // Guards against meeting the gap rule by blanking the letter: there must be more ink than
        // one full-height stroke a pixel wide.
        EXPECT_GT(ink, p.height) << char('A' + id - 650) << " has lost its ink";
    }
}

TEST(Icon, IsSixtyFourSquareTwentyFourBitOnTheKeyColour) {
    const std::vector<std::uint8_t> v = load(DIR + "/icon/101.bmp");
    expectBmpLayout(v, ICON_SIZE, ICON_SIZE, 24, "101.bmp");
    Picture p;
    ASSERT_TRUE(decodeBmp(v, p));
    const Rgb key = {KEY_R, KEY_G, KEY_B};
    // Pixels 0 and 63 are opposite corners of a 64-pixel square. They are literals, so they have
    // to change together with ICON_SIZE.
    EXPECT_EQ(p.at(0, 0), key);
    EXPECT_EQ(p.at(63, 63), key);
}

TEST(Sounds, EveryRecordingHasTheCanonicalHeaderAndItsLength) {
    std::size_t total = 0;
    for (int id = FIRST_SOUND; id <= LAST_SOUND; ++id) {
        const std::string what = std::to_string(id) + ".wav";
        const std::vector<std::uint8_t> v = load(DIR + "/sounds/" + what);
        const auto n = static_cast<std::uint32_t>(soundSampleBytes(id));
        // Must come before the field reads, which reach byte 43. The size is exact, so even a
        // padding byte after an odd number of samples would fail.
        ASSERT_EQ(v.size(), 44 + n) << what;
        total += v.size();
        EXPECT_EQ(std::string(v.begin(), v.begin() + 4), "RIFF") << what;
        // The RIFF length leaves out the tag and the length field itself, eight bytes together.
        EXPECT_EQ(u32(v, 4), v.size() - 8) << what;
        EXPECT_EQ(std::string(v.begin() + 8, v.begin() + 16), "WAVEfmt ") << what;
        EXPECT_EQ(u32(v, 16), 16u) << what;
        EXPECT_EQ(u16(v, 20), 1u) << what;     // PCM
        EXPECT_EQ(u16(v, 22), 1u) << what;     // mono
        EXPECT_EQ(u32(v, 24), 11025u) << what; // samples per second
        EXPECT_EQ(u32(v, 28), 11025u) << what; // bytes per second
        EXPECT_EQ(u16(v, 32), 1u) << what;     // block alignment
        EXPECT_EQ(u16(v, 34), 8u) << what;     // bits per sample
        EXPECT_EQ(std::string(v.begin() + 36, v.begin() + 40), "data") << what;
        EXPECT_EQ(u32(v, 40), n) << what;
    }
    // The sum includes the 44 header bytes of each file.
    EXPECT_EQ(total, 63685u);
}

TEST(Sounds, EveryRecordingStartsAndEndsInSilenceAndNeverReachesFullScale) {
    for (int id = FIRST_SOUND; id <= LAST_SOUND; ++id) {
        const std::vector<std::uint8_t> v = load(DIR + "/sounds/" + std::to_string(id) + ".wav");
        ASSERT_GT(v.size(), 44u);
        // Samples are unsigned with silence at 128, so loudness is the distance from 128 on either
        // side. A peak of 0.86 in the generator comes to 109 steps, which clears the 90 asked for
        // below. The size assertion above guarantees an element for both iterators.
        const auto [low, high] = std::minmax_element(v.begin() + 44, v.end());
        EXPECT_GT(*low, 0) << id;
        EXPECT_LT(*high, 255) << id;
        // Loud enough to be heard: the peak is within a few dB of full scale.
        EXPECT_GT(std::max(128 - *low, *high - 128), 90) << id;
        // Byte 44 is the first sample. Starting and ending exactly on the silent level avoids a
        // click when playback begins or stops.
        EXPECT_EQ(v[44], 128) << id;
        EXPECT_EQ(v.back(), 128) << id;
    }
}
