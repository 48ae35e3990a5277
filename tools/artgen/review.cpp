/*
 * Composes preview pictures from the finished bitmaps. contactSheet packs them onto one labelled
 * sheet, while writeMockScreens draws scenes on a single shared Screen and saves each as a PNG.
 * Later drawing covers earlier drawing, so the order of calls decides what is visible. laneScene,
 * helpPage and scoreCard repaint the whole screen first and so begin a new scene; standingPins,
 * ball and panel add to what is already there.
 */
#include "review.h"

#include "catalogue.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace artgen {

namespace {

bool isKey(const Rgb& c) {
    return c == KEY;
}

// Squares of 4 by 4 pixels alternate between two greys: (5, 2) gives 1 + 0, which is odd, and so
// the darker one.
Rgb checker(int x, int y) {
    return ((x / 4 + y / 4) % 2 == 0) ? Rgb{200, 200, 206} : Rgb{150, 150, 158};
}

// Enlarges by repeating pixels, so edges stay hard, and clips at the borders of dst. The
// checkerboard is computed from scaled coordinates inside the picture, so its squares keep their
// size at any scale and start at the picture's own corner.
void blitScaled(Picture& dst, const Picture& src, int x0, int y0, int scale, bool showKey) {
    for (int y = 0; y < src.height * scale; ++y) {
        for (int x = 0; x < src.width * scale; ++x) {
            const Rgb& c = src.at(x / scale, y / scale);
            const int dx = x0 + x, dy = y0 + y;
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) {
                continue;
            }
            dst.at(dx, dy) = (showKey && isKey(c)) ? checker(x, y) : c;
        }
    }
}

} // namespace

Picture contactSheet(const Bitmaps& bitmaps, const Picture* icon) {
    struct Cell {
        int id;
        const Picture* p;
        int scale;
    };
    std::vector<Cell> cells;
    if (icon != nullptr) {
        cells.push_back({ICON_ID, icon, 1});
    }
    for (const auto& [id, p] : bitmaps) {
        const int longest = std::max(p.width, p.height);
        // Small bitmaps are enlarged towards 64 pixels on their longer side, by whole factors from
        // 1 to 8: 20 pixels give 3, 2 pixels give 32 and are held at 8, and 240 pixels give 0 and
        // are raised to 1. The longer side must not be zero, because it is the divisor.
        cells.push_back({id, &p, std::clamp(64 / longest, 1, 8)});
    }
    constexpr int SHEET_W = 1280, PAD = 8, LABEL = 14;
    // Shelf packing in id order.
    struct Placed {
        int x, y;
    };
    std::vector<Placed> places;
    int x = PAD, y = PAD, shelf = 0;
    for (const Cell& c : cells) {
        // At least 80 pixels are reserved across, so that the label of a narrow bitmap has room
        // before the next cell.
        const int w = std::max(c.p->width * c.scale, 80), h = c.p->height * c.scale + LABEL;
        // A cell that would cross the right margin opens a new shelf below the tallest cell of the
        // current one. Resetting shelf keeps a tall cell from stretching the shelves after it.
        if (x + w + PAD > SHEET_W) {
            x = PAD;
            y += shelf + PAD;
            shelf = 0;
        }
        places.push_back({x, y});
        x += w + PAD;
        shelf = std::max(shelf, h);
    }
    // The last shelf has not been added to y yet. With no cells at all the height is 8 + 0 + 8 =
    // 16.
    const int sheetH = y + shelf + PAD;
    Canvas canvas(SHEET_W, sheetH);
    cairo_t* cr = canvas.cr();
    cairo_set_source_rgb(cr, 0.36, 0.38, 0.42);
    cairo_paint(cr);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        // The baseline lies 11 pixels into the 14-pixel label strip, which leaves 3 for
        // descenders.
        const double lx = places[i].x, ly = places[i].y + c.p->height * c.scale + 11;
        char text[48];
        // The temporary string behind c_str() lives until the end of this whole call, so the
        // pointer stays valid while snprintf reads it.
        std::snprintf(text, sizeof text, "%d  %dx%d%s", c.id, c.p->width, c.p->height,
                      c.scale > 1 ? (" x" + std::to_string(c.scale)).c_str() : "");
        setColour(cr, rgb(255, 255, 255));
        textAt(cr, Face::Sans, 9, text, lx, ly);
    }
    // Cairo's part ends with the labels. The bitmaps are copied in afterwards pixel by pixel, so
    // they are not smoothed and key pixels can still be recognised by exact comparison.
    Picture sheet = canvas.flatten({92, 96, 108});
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        blitScaled(sheet, *c.p, places[i].x, places[i].y, c.scale, true);
    }
    return sheet;
}

namespace {

// A small compositor working like the game: logical positions, keyed blits.
struct Screen {
    const Bitmaps& b;
    Picture p{240, 320};

    // Takes real screen pixels and leaves the background where the source has the key colour. The
    // limits are the constants 240 and 320 rather than the size of p, so bitmap 500, which lane()
    // copies over p, must have that size too.
    void blit(int id, int sx, int sy) {
        const Picture& s = b.at(id);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const int dx = sx + x, dy = sy + y;
                if (dx < 0 || dy < 0 || dx >= 240 || dy >= 320 || isKey(s.at(x, y))) {
                    continue;
                }
                p.at(dx, dy) = s.at(x, y);
            }
        }
    }
    // Converts logical units to pixels at 3 to 2, rounding down for positive values, and moves
    // everything 26 rows down: (23, 4) lands on pixel (34, 32). atPixel skips the scaling but
    // keeps the 26 rows.
    void sprite(int id, int x, int y) { blit(id, (3 * x) / 2, (3 * y) / 2 + 26); }
    void atPixel(int id, int x, int y) { blit(id, x, y + 26); }
    void black() { p = Picture(240, 320, {0, 0, 0}); }
    void lane() { p = b.at(500); }
    // Puts the empty lane back over a rectangle given in logical units. A rectangle that sticks
    // out of the screen anywhere is skipped whole, not clipped. Position and size are rounded
    // separately: x = 3 and w = 3 cover pixel columns 4 to 7.
    void restore(int x, int y, int w, int h) {
        const int sx = (3 * x) / 2, sy = (3 * y) / 2 + 26, sw = (3 * w) / 2, sh = (3 * h) / 2;
        if (sx < 0 || sy < 0 || sx + sw > 240 || sy + sh > 320) {
            return;
        }
        for (int yy = sy; yy < sy + sh; ++yy) {
            for (int xx = sx; xx < sx + sw; ++xx) {
                p.at(xx, yy) = b.at(500).at(xx, yy);
            }
        }
    }
};

// The drawing order of the standing pins: a pin behind another shows only when the front one
// is down.
constexpr int STANDING_ORDER[7][2] = {{6, -1}, {3, -1}, {1, 7}, {0, 4}, {2, 8}, {5, -1}, {9, -1}};

// Each row of the table is one place on the deck, front pin first, and the break lets just the
// first standing pin be drawn. With pin 2 down and pin 8 up, the row {2, 8} draws bitmap 537. Pins
// count from 0, and -1 must be ruled out before it is used as an index.
void standingPins(Screen& s, const bool pins[10]) {
    for (const auto& cell : STANDING_ORDER) {
        for (int pin : cell) {
            if (pin >= 0 && pins[pin]) {
                s.atPixel(529 + pin, STANDING_PIN_X[pin], 103);
                break;
            }
        }
    }
}

// Half width and height of the ball in logical units for each size step. ball() limits the step to
// 1 to 18, so entry 0 is just a filler.
constexpr int HALF_WIDTH[19] = {0,  32, 29, 28, 26, 24, 27, 25, 22, 20,
                                17, 16, 14, 12, 10, 8,  7,  6,  6};
constexpr int HEIGHT[19] = {0,  64, 60, 56, 53, 50, 46, 42, 39, 34,
                            31, 27, 25, 23, 19, 17, 15, 14, 13};

// Draws the ball on a finished lane scene. Positions are held in 1/256 units, so 20480 is 80
// units, the middle of the lane: a lateral value of 80 gives x = 80 at any distance, and others
// are scaled by laneTW.
void ball(Screen& s, int distanceUnits, int lateralUnits) {
    const int distance = distanceUnits * 256, lateral = lateralUnits * 256;
    const int y = laneTY((distance >> 8) + 94);
    const int x = (((lateral - 20480) * laneTW(199 - y)) >> 16) + 80;
    // Picks the picture by distance, one step for 29 units: 170 gives 264 / 29 = 9, so bitmap 510
    // with half width 20 and height 34, while 428 gives step 18, the last.
    const int k = std::clamp(((distance >> 8) + 94) / 29, 1, 18);
    const int hw = HALF_WIDTH[k], h = HEIGHT[k];
    if (y - h < 106) {
        // Five stacked strips follow a round outline: for half width 20 they are 34, 38, 40, 38
        // and 34 units wide. They must come before the sprite, or they could wipe out parts of the
        // ball.
        s.restore(x - hw + 3, y - 1, 2 * hw - 6, 3);
        s.restore(x - hw + 1, y + 2, 2 * hw - 2, 2);
        s.restore(x - hw, y + 4, 2 * hw, h - 10);
        s.restore(x - hw + 1, y + h - 7, 2 * hw - 2, 3);
        s.restore(x - hw + 3, y + h - 5, 2 * hw - 6, 4);
    }
    s.sprite(501 + k, x - hw, y - h + 4);
}

void laneScene(Screen& s, const bool pins[10], bool twoPlayers) {
    s.lane();
    standingPins(s, pins);
    // The score strip with a few frames played.
    s.atPixel(596, 28, 0);
    s.atPixel(597, 68, 0);
    s.atPixel(597, 106, 0);
    s.atPixel(598, 144, 0);
    const int marks[8] = {7, 11, 99, 10, 8, 1, 9, 12};
    const int mx[8] = {23, 36, 49, 61, 74, 86, 99, 111};
    for (int i = 0; i < 8; ++i) {
        // Marks come in pairs, one pair a frame, and count from bitmap 601: 0 to 9 are digits, 10
        // is the x, 11 the slash and 12 the dash. 99 leaves the first box of a strike empty and
        // may stand only at even positions, since elsewhere it would be taken as a bitmap number.
        if (!(i % 2 == 0 && marks[i] == 99)) {
            s.sprite(601 + marks[i], mx[i], 4);
        }
    }
    const int totals[4] = {20, 39, 48, 57};
    const int tx[4] = {21, 47, 72, 97};
    for (int j = 0; j < 4; ++j) {
        const int n = totals[j];
        // Digits sit in three columns 8 units apart and leading zeros are left out, so numbers
        // line up on the right: 39 leaves the first column empty.
        if (n >= 100) {
            s.sprite(601 + n / 100, tx[j], 16);
        }
        if (n >= 10) {
            s.sprite(601 + (n / 10) % 10, tx[j] + 8, 16);
        }
        s.sprite(601 + n % 10, tx[j] + 16, 16);
    }
    s.sprite(584, 20, 28);
    s.sprite(588, 52, 28);
    if (twoPlayers) {
        s.sprite(634, 80, 28);
        s.sprite(586, 116, 28);
    }
    s.sprite(614, 130, 47);
    const int disc[10][2] = {{137, 25}, {133, 17}, {142, 17}, {128, 10}, {137, 10},
                             {146, 10}, {124, 2},  {133, 2},  {142, 2},  {150, 2}};
    for (int i = 0; i < 10; ++i) {
        // A standing pin gets its numbered disc, a fallen one the plain disc.
        s.sprite(pins[i] ? 564 + i : 574 + i, disc[i][0], disc[i][1]);
    }
    // The three drawer pieces join without a gap: 26 and 70 logical units are pixel rows 39 and
    // 105, where the pieces were cut. The dots and the path go on top and so must follow.
    s.sprite(563, 0, 70);
    s.sprite(562, 0, 26);
    s.sprite(561, 0, 0);
    const int dot[10][2] = {{8, 7},  {7, 5}, {10, 5}, {5, 3},  {8, 3},
                            {12, 3}, {4, 1}, {7, 1},  {10, 1}, {13, 1}};
    for (int i : {6, 7, 8, 9, 3, 4, 5, 1, 2, 0}) {
        if (pins[i]) {
            s.sprite(624 + i, dot[i][0], dot[i][1]);
        }
    }
    // A gently hooking path in the drawer.
    for (int row = 60; row <= 265; ++row) {
        // u falls from 1 at row 60 to 0 at row 265, so the path bends from x = 15 at the far end
        // to x = 12 at the near end. These are real pixels, written without the 26-row shift.
        const double u = (265.0 - row) / 205.0;
        const int x = static_cast<int>(std::lround(12 + 3 * u * u));
        s.p.at(x, row) = {0, 0, 0};
    }
}

void panel(Screen& s, int page) {
    const int X = 85;
    s.sprite(539, X, 60);
    s.sprite(541, X, 71);
    s.sprite(540, X, 148);
    s.sprite(542, X + 15, 60);
    // Lays value segments, 7 units apart, over the empty bar. Their bitmaps start at 616 and the
    // pin dots at 624, so value must not exceed 8.
    const auto slider = [&](int y, int value) {
        s.sprite(553, X + 10, y);
        for (int i = 0; i < value; ++i) {
            s.sprite(616 + i, X + 10 + 7 * i, y);
        }
    };
    switch (page) {
    case 1:
        s.sprite(543, X + 15, 90);
        s.sprite(544, X + 5, 104);
        s.sprite(546, X + 14, 117);
        s.sprite(547, X + 32, 130);
        s.sprite(548, X + 47, 144);
        break;
    case 2:
        s.sprite(552, X + 58, 146);
        s.sprite(549, X + 4, 86);
        slider(95, 8);
        s.sprite(550, X + 4, 101);
        slider(109, 5);
        s.sprite(554, X + 4, 116);
        slider(124, 3);
        s.sprite(684, X + 4, 131);
        slider(140, 6);
        break;
    case 3:
        s.sprite(551, X + 9, 147);
        s.sprite(555, X + 10, 89);
        s.sprite(559, X + 10, 104);
        s.sprite(558, X + 10, 119);
        break;
    case 4:
        s.sprite(552, X + 58, 146);
        s.sprite(551, X + 9, 147);
        s.sprite(557, X + 10, 89);
        slider(123, 4);
        break;
    case 5: {
        s.sprite(649, X + 4, 89);
        s.sprite(677, 9, 98);
        // Lies one unit up and left of the second letter, so it is drawn before the letters and
        // stays behind that one.
        s.sprite(676, 116, 125);
        s.sprite(650 + ('Z' - 'A'), 105, 126);
        s.sprite(650 + ('W' - 'A'), 117, 126);
        s.sprite(650 + ('Q' - 'A'), 128, 126);
        s.sprite(551, X + 9, 147);
        s.sprite(552, X + 58, 146);
        break;
    }
    default:
        break;
    }
}

// Bitmap 641 is left out on page 1 and 642 on the last page. The default branch is page 8, and
// would also serve any number outside 1 to 7.
void helpPage(Screen& s, int page) {
    s.black();
    switch (page) {
    case 1:
        s.sprite(635, 0, 0);
        s.sprite(636, 85, 70);
        s.sprite(642, 101, 148);
        break;
    case 2:
        s.sprite(635, 0, 0);
        s.sprite(637, 85, 70);
        s.sprite(639, 30, 103);
        s.sprite(642, 101, 148);
        s.sprite(641, 0, 148);
        break;
    case 3:
        s.sprite(635, 0, 0);
        s.sprite(638, 85, 70);
        s.sprite(640, 30, 103);
        s.sprite(642, 101, 148);
        s.sprite(641, 0, 148);
        break;
    case 4:
    case 5:
        s.sprite(635, 0, 0);
        s.sprite(page == 4 ? 644 : 645, 110, 70);
        s.sprite(643, 75, 70);
        s.sprite(642, 101, 148);
        s.sprite(641, 0, 148);
        break;
    case 6:
    case 7:
        s.sprite(page == 6 ? 646 : 647, 0, 0);
        s.sprite(641, 0, 148);
        s.sprite(642, 101, 148);
        break;
    default:
        s.sprite(648, 0, 0);
        s.sprite(641, 0, 148);
        break;
    }
}

void scoreCard(Screen& s) {
    s.black();
    s.atPixel(600, 178, 3);
    s.atPixel(634, 4, 40);
    s.atPixel(585, 50, 39);
    s.atPixel(634, 4, 143);
    s.atPixel(586, 50, 142);
    // Two cards of two rows each, 102 pixels apart. The upper row holds six frames, the lower row
    // four and the lone third-roll box at x = 157.
    for (int y : {57, 96, 159, 198}) {
        s.atPixel(596, 3, y);
        for (int x : {43, 81, 119}) {
            s.atPixel(597, x, y);
        }
    }
    for (int y : {57, 159}) {
        s.atPixel(597, 157, y);
        s.atPixel(598, 195, y);
    }
    for (int y : {96, 198}) {
        s.atPixel(599, 157, y);
    }
    const int initials[2][3] = {{0, 1, 2}, {12, 16, 22}};
    for (int p = 0; p < 2; ++p) {
        for (int l = 0; l < 3; ++l) {
            // Letters count from A at bitmap 650, and 10 logical units give the 15-pixel spacing
            // of the initials.
            s.sprite(650 + initials[p][l], 58 + 10 * l, p == 0 ? 26 : 94);
        }
    }
    const int markX[12] = {6, 19, 32, 44, 57, 69, 82, 94, 107, 119, 132, 144};
    const int marks[22] = {9, 11, 99, 10, 7,  2, 8, 12, 0,  11, 6,
                           3, 99, 10, 9,  11, 5, 4, 10, 10, 99, 10};
    // 68 logical units are the 102 pixels between the two cards, so both show the same marks and
    // totals.
    for (int dy : {0, 68}) {
        for (int k = 0; k < 12; ++k) {
            if (!(k % 2 == 0 && marks[k] == 99)) {
                s.sprite(601 + marks[k], markX[k], 41 + dy);
            }
        }
        for (int k = 12; k < 20; ++k) {
            if (!(k % 2 == 0 && marks[k] == 99)) {
                s.sprite(601 + marks[k], markX[k - 12], 67 + dy);
            }
        }
        // The third roll of the last frame has a single box, so it is drawn outside the paired
        // loops; marks[20] just fills up the pair and is not read.
        s.sprite(601 + marks[21], 107, 67 + dy);
        const int totals[10] = {20, 39, 48, 57, 70, 79, 99, 114, 123, 153};
        const int tx[6] = {4, 30, 55, 80, 105, 130};
        for (int f = 0; f < 10; ++f) {
            // Frames 0 to 5 go in the upper row and 6 to 9 start again from the left below: frame
            // 7 uses tx[1] = 30 and puts 114 at 30, 38 and 46.
            const int y = f < 6 ? 53 + dy : 79 + dy;
            const int xx = tx[f < 6 ? f : f - 6];
            const int n = totals[f];
            if (n >= 100) {
                s.sprite(601 + n / 100, xx, y);
            }
            if (n >= 10) {
                s.sprite(601 + (n / 10) % 10, xx + 8, y);
            }
            s.sprite(601 + n % 10, xx + 16, y);
        }
    }
    s.sprite(584, 2, 2);
    s.sprite(594, 32, 2);
}

bool save(const Picture& p, const std::string& path) {
    // Twice the size, for looking at.
    Picture big(p.width * 2, p.height * 2);
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            big.at(x, y) = p.at(x / 2, y / 2);
        }
    }
    return writePng(path, big);
}

} // namespace

// Returns false if at least one picture could not be saved, but still tries the others, because &=
// does not stop at the first failure. A directory that cannot be created throws instead.
bool writeMockScreens(const Bitmaps& bitmaps, const std::string& dir) {
    std::filesystem::create_directories(dir);
    bool ok = true;
    Screen s{bitmaps};
    const bool all[10] = {true, true, true, true, true, true, true, true, true, true};
    laneScene(s, all, true);
    ball(s, 170, 60);
    ok &= save(s.p, dir + "/lane.png");
    laneScene(s, all, false);
    ball(s, 428, 80);
    ok &= save(s.p, dir + "/lane-end.png");
    const bool some[10] = {false, true, false, true, false, true, true, false, true, true};
    laneScene(s, some, false);
    s.sprite(615, 54, 56);
    ok &= save(s.p, dir + "/lane-continue.png");
    for (int page = 1; page <= 5; ++page) {
        // Repainted for each page, since the panel of the page before would otherwise remain
        // underneath.
        laneScene(s, all, false);
        panel(s, page);
        ok &= save(s.p, dir + "/menu-" + std::to_string(page) + ".png");
    }
    for (int page = 1; page <= 8; ++page) {
        helpPage(s, page);
        ok &= save(s.p, dir + "/help-" + std::to_string(page) + ".png");
    }
    scoreCard(s);
    ok &= save(s.p, dir + "/scorecard.png");
    laneScene(s, all, false);
    s.sprite(682, 52, 68);
    s.sprite(683, 13, 100);
    s.sprite(681, 52, 130);
    ok &= save(s.p, dir + "/banners.png");
    return ok;
}

} // namespace artgen
