// Pictures drawn over the lane and on the score card: the lane-map drawer, the pin indicator,
// the labels and numbers, the frame boxes, the score glyphs, the menu button and the letters.
#include "artwork.h"
#include "catalogue.h"

#include <algorithm>
#include <cmath>

namespace artgen {

namespace {

constexpr Rgb BLACK = {0, 0, 0};
constexpr Colour WHITE_INK = rgb(255, 255, 255);

// The drawer: one miniature lane 29 x 240 pixels (screen rows 26..265), cut into three pieces.
void drawer(Bitmaps& out) {
    constexpr int W = 29, H = 240;
    Canvas c(W, H);
    cairo_t* cr = c.cr();
    // Frame: dark left edge, steel rail and shadow on the right.
    cairo_rectangle(cr, 0, 0, W, H);
    setColour(cr, rgb(26, 32, 54));
    cairo_fill(cr);
    // Gutters.
    for (double x : {1.0, 23.0}) {
        cairo_rectangle(cr, x, 0, 3, H);
        cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + 3, 0);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.42, 0.45, 0.53);
        cairo_pattern_add_color_stop_rgb(g, 0.5, 0.2, 0.22, 0.28);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.32, 0.34, 0.41);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    cairo_rectangle(cr, 26, 0, 2, H);
    cairo_pattern_t* rail = cairo_pattern_create_linear(26, 0, 28, 0);
    cairo_pattern_add_color_stop_rgb(rail, 0, 0.78, 0.82, 0.9);
    cairo_pattern_add_color_stop_rgb(rail, 1, 0.38, 0.42, 0.52);
    cairo_set_source(cr, rail);
    cairo_fill(cr);
    cairo_rectangle(cr, 28, 0, 1, H);
    setColour(cr, rgb(8, 10, 18));
    cairo_fill(cr);
    // The wood, with its boards, lit from the left.
    cairo_rectangle(cr, 4, 0, 19, H);
    cairo_pattern_t* wood = cairo_pattern_create_linear(4, 0, 23, 0);
    cairo_pattern_add_color_stop_rgb(wood, 0, 0.98, 0.86, 0.64);
    cairo_pattern_add_color_stop_rgb(wood, 1, 0.84, 0.67, 0.45);
    cairo_set_source(cr, wood);
    cairo_fill(cr);
    for (int b = 1; b < 7; ++b) {
        cairo_rectangle(cr, 4 + b * 19.0 / 7 - 0.2, 0, 0.4, H);
    }
    setColour(cr, rgb(140, 90, 46, 0.35));
    cairo_fill(cr);
    // The far end: the dark pin deck on which the pin dots are drawn.
    roundedRect(cr, 4, 0, 19, 13.5, 1.5);
    fillVertical(cr, 0, 13.5, rgb(10, 16, 44), rgb(36, 52, 110));
    cairo_rectangle(cr, 4, 13, 19, 1);
    setColour(cr, rgb(240, 220, 180, 0.8));
    cairo_fill(cr);
    // Aiming arrows near the lower end.
    for (int k = -1; k <= 1; ++k) {
        const double x = 13.5 + k * 5.5, y = 218 - 4.0 * std::abs(k);
        cairo_move_to(cr, x, y - 6);
        cairo_line_to(cr, x + 1.8, y);
        cairo_line_to(cr, x - 1.8, y);
        cairo_close_path(cr);
        setColour(cr, rgb(120, 40, 24));
        cairo_fill(cr);
    }
    const Picture whole = c.flatten(BLACK);
    const int tops[3] = {0, 39, 105};
    const int heights[3] = {39, 66, 135};
    for (int piece = 0; piece < 3; ++piece) {
        // Each piece ends in a small grip bar.
        Canvas p(W, heights[piece]);
        cairo_t* pc = p.cr();
        p.paintPicture(whole.crop(0, tops[piece], W, heights[piece]), 0, 0);
        const double y = heights[piece] - 3.0;
        roundedRect(pc, 0.5, y, W - 1.0, 3, 1.5);
        fillVertical(pc, y, y + 3, rgb(176, 190, 224), rgb(50, 62, 100));
        roundedRect(pc, 10, y + 0.8, 9, 1.4, 0.7);
        setColour(pc, rgb(20, 26, 50, 0.8));
        cairo_fill(pc);
        out[561 + piece] = p.flatten(BLACK);
    }
}

Picture pinDisc(int w, int h, int digit) {
    Canvas c(w, h);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const double r = std::min(w, h) / 2.0 - 0.5;
    const double cx = w / 2.0, cy = h / 2.0;
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_pattern_t* g = cairo_pattern_create_radial(cx - 0.4 * r, cy - 0.45 * r, 0.1, cx, cy, r);
    if (digit >= 0) {
        cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(g, 0.6, 0.93, 0.94, 0.97);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.68, 0.72, 0.82);
    } else {
        cairo_pattern_add_color_stop_rgb(g, 0, 0.55, 0.72, 1);
        cairo_pattern_add_color_stop_rgb(g, 0.55, 0.2, 0.38, 0.86);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.08, 0.16, 0.5);
    }
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    if (digit >= 0) {
        setColour(cr, rgb(20, 40, 120));
        textCentred(cr, Face::Bold, 9, std::to_string(digit), cx, cy);
    }
    return c.flatten(BLACK);
}

// A frame box of the score card: kind 0 first (closed on the left), 1 joining, 2 last (dark
// margin after the right edge), 3 the lone third-roll box.
Picture frameBox(int kind) {
    const int w = kind == 3 ? 21 : kind == 1 ? 38 : 40;
    Picture p(w, 39, {0, 0, 0});
    const Rgb line = {104, 124, 168};
    const Rgb inner = {14, 18, 30};
    const auto hline = [&](int x0, int x1, int y) {
        for (int x = x0; x <= x1; ++x) {
            p.at(x, y) = line;
        }
    };
    const auto vline = [&](int x, int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            p.at(x, y) = line;
        }
    };
    if (kind == 3) {
        // The small box for the third ball: closed on top, right and bottom; its left side is
        // the right edge of the box before it.
        for (int y = 1; y < 19; ++y) {
            for (int x = 0; x < 20; ++x) {
                p.at(x, y) = inner;
            }
        }
        hline(0, 20, 0);
        hline(0, 20, 19);
        vline(20, 0, 19);
        return p;
    }
    const int right = kind == 0 ? 39 : 37;
    const int smallLeft = kind == 0 ? 24 : 21;
    // A faint fill inside the small box sets it off from the frame body.
    for (int y = 1; y < 19; ++y) {
        for (int x = smallLeft + 1; x < right; ++x) {
            p.at(x, y) = inner;
        }
    }
    hline(0, right, 0);
    hline(0, right, 38);
    if (kind == 0) {
        vline(0, 0, 38);
    }
    vline(right, 0, 38);
    vline(smallLeft, 0, 19);
    hline(smallLeft, right, 19);
    if (kind == 2) {
        for (int y = 0; y < 39; ++y) {
            p.at(38, y) = {6, 8, 14};
            p.at(39, y) = {10, 12, 20};
        }
    }
    return p;
}

Picture scoreGlyph(const std::string& glyph) {
    Canvas c(11, 12);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_pattern_t* g = verticalGradient(1, 11, rgb(170, 255, 150), rgb(30, 196, 60));
    if (glyph == "x" || glyph == "/" || glyph == "-") {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 2.0);
        if (glyph == "x") {
            cairo_move_to(cr, 2.5, 2.5);
            cairo_line_to(cr, 8.5, 9.5);
            cairo_move_to(cr, 8.5, 2.5);
            cairo_line_to(cr, 2.5, 9.5);
        } else if (glyph == "/") {
            cairo_move_to(cr, 8.2, 1.5);
            cairo_line_to(cr, 2.8, 10.5);
        } else {
            cairo_set_line_width(cr, 2.0);
            cairo_move_to(cr, 2.5, 6);
            cairo_line_to(cr, 8.5, 6);
        }
        cairo_set_source(cr, g);
        cairo_stroke(cr);
    } else {
        setFont(cr, Face::Bold, 12.5);
        const Ink ink = measure(Face::Bold, 12.5, glyph);
        cairo_move_to(cr, std::round((11 - ink.w) / 2 - ink.x), 11);
        cairo_text_path(cr, glyph.c_str());
        cairo_set_source(cr, g);
        cairo_fill(cr);
    }
    cairo_pattern_destroy(g);
    return c.flatten(BLACK);
}

Picture menuButton() {
    Canvas c(45, 18);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    roundedRect(cr, 0.5, 0.5, 44, 17, 8.5);
    fillVertical(cr, 0, 18, rgb(150, 186, 255), rgb(40, 80, 196));
    roundedRect(cr, 1.5, 1.5, 42, 15, 7.5);
    fillVertical(cr, 1, 17, rgb(76, 124, 236), rgb(18, 44, 140));
    roundedRect(cr, 4, 2, 37, 6, 3);
    setColour(cr, rgb(255, 255, 255, 0.22));
    cairo_fill(cr);
    setColour(cr, rgb(0, 10, 50, 0.5));
    textCentred(cr, Face::Bold, 11.5, "menu", 23.0, 9.5);
    setColour(cr, WHITE_INK);
    textCentred(cr, Face::Bold, 11.5, "menu", 22.5, 9);
    return c.flatten(BLACK);
}

// The initials stand this many pixels apart on the score card and the
// high-score pages.
constexpr int LETTER_PITCH = 15;

// A capital letter stretched to fill its whole box, white on black. A box
// wider than the pitch (W's) keeps its last columns background, so that the
// letter never touches the next one.
Picture letter(char ch, int boxW, int h) {
    const int w = std::min(boxW, LETTER_PITCH);
    Canvas c(boxW, h);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const std::string text(1, ch);
    const double size = 15;
    const Ink ink = measure(Face::Bold, size, text);
    // Q and J reach below the baseline: they fill the box with their whole ink.
    const bool deep = ch == 'Q' || ch == 'J';
    const double inkH = deep ? ink.h : capHeight(Face::Bold, size);
    const double sx = w / ink.w, sy = h / inkH;
    cairo_save(cr);
    cairo_scale(cr, sx, sy);
    setFont(cr, Face::Bold, size);
    cairo_move_to(cr, -ink.x, deep ? -ink.y : inkH);
    cairo_text_path(cr, text.c_str());
    cairo_restore(cr);
    setColour(cr, WHITE_INK);
    cairo_fill(cr);
    return c.flatten(BLACK);
}

Picture textOnBlack(int w, int h, Face face, double size, Colour colour,
                    const std::vector<std::string>& lines, double firstBaseline, double pitch) {
    Canvas c(w, h);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    setColour(cr, colour);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Ink ink = measure(face, size, lines[i]);
        textAt(cr, face, size, lines[i], std::round((w - ink.w) / 2 - ink.x),
               firstBaseline + pitch * static_cast<double>(i));
    }
    return c.flatten(BLACK);
}

} // namespace

void drawScoreArt(Bitmaps& out) {
    drawer(out);
    for (int i = 0; i < 10; ++i) {
        const BitmapSize numbered = *bitmapSize(564 + i);
        const BitmapSize plain = *bitmapSize(574 + i);
        out[564 + i] = pinDisc(numbered.width, numbered.height, (i + 1) % 10);
        out[574 + i] = pinDisc(plain.width, plain.height, -1);
    }
    // Labels and numbers beside each other on the lane share one size and baseline.
    const double size = 11.5;
    const double baseline = 10;
    out[584] = indexedLabel(42, 12, Face::Bold, size, "Frame", WHITE_INK, WHITE_INK, baseline);
    out[634] = indexedLabel(38, 14, Face::Bold, size, "Player", WHITE_INK, WHITE_INK, baseline);
    for (int n = 1; n <= 11; ++n) {
        const BitmapSize s = *bitmapSize(584 + n);
        const std::string text = std::to_string(n);
        // The same type as "Frame"; the foot of a "1" may lose a fraction of a pixel at the edges.
        const double fit = fitSize(Face::Bold, text, s.width + 1.6, 12, size);
        out[584 + n] =
            indexedLabel(s.width, s.height, Face::Bold, fit, text, WHITE_INK, WHITE_INK, baseline);
    }
    for (int kind = 0; kind < 4; ++kind) {
        out[596 + kind] = frameBox(kind);
    }
    out[600] = textOnBlack(57, 26, Face::Bold, 10.5, WHITE_INK, {"return to", "game"}, 10, 12);
    const char* glyphs[13] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x", "/", "-"};
    for (int i = 0; i < 13; ++i) {
        out[601 + i] = scoreGlyph(glyphs[i]);
    }
    out[614] = menuButton();
    out[615] =
        indexedLabel(86, 20, Face::Bold, 17, "continue", rgb(236, 255, 130), rgb(130, 214, 24), 15);
    const Rgb dot[4] = {{255, 255, 255}, {236, 238, 246}, {214, 218, 232}, {150, 156, 182}};
    for (int i = 0; i < 10; ++i) {
        Picture p(2, 2);
        for (int k = 0; k < 4; ++k) {
            p.at(k % 2, k / 2) = dot[k];
        }
        out[624 + i] = p;
    }
    for (int l = 0; l < 26; ++l) {
        const BitmapSize s = *bitmapSize(650 + l);
        out[650 + l] = letter(static_cast<char>('A' + l), s.width, s.height);
    }
    out[685] = textOnBlack(96, 11, Face::Bold, 10, WHITE_INK, {"High Score Code"}, 9, 0);
    out[686] =
        textOnBlack(96, 14, Face::Bold, 10.5, rgb(255, 150, 30), {"Throw Difficulty"}, 10.5, 0);
}

} // namespace artgen
