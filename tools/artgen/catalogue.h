// The bitmap catalogue of the game: every picture's number, pixel size and file format.
#pragma once

#include <optional>

namespace artgen {

constexpr int FIRST_BITMAP = 500;
constexpr int LAST_BITMAP = 686;
constexpr int BITMAP_COUNT = LAST_BITMAP - FIRST_BITMAP + 1; // 187
constexpr int ICON_ID = 101;
constexpr int ICON_SIZE = 64;

constexpr int FIRST_SOUND = 132;
constexpr int LAST_SOUND = 138;

// The key colour: transparent areas of the balls, pins and menu frame.
constexpr unsigned char KEY_R = 249, KEY_G = 57, KEY_B = 198;
// The key colour packed as RGB565, the form the game compares.
constexpr unsigned short KEY_565 = 0xF9D8;

struct BitmapSize {
    int width;
    int height;
};

// Pixel size of bitmap id (FIRST_BITMAP..LAST_BITMAP); nullopt outside the range.
std::optional<BitmapSize> bitmapSize(int id);

// True for the pictures stored as 8-bit with a 256-entry colour table (584..595, 615, 634).
bool isEightBit(int id);

// True for the pictures that carry the key colour (502..542).
bool carriesKey(int id);

// Number of sample bytes of recording id (132..138); 0 outside the range.
int soundSampleBytes(int id);

inline unsigned short pack565(unsigned r, unsigned g, unsigned b) {
    return static_cast<unsigned short>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

} // namespace artgen
