/*
 * Turns Cairo drawings into Picture pixels and supplies the text, shape and random-number helpers
 * such drawings need. A caller draws on a Canvas through cr(), then calls flatten() or keyed(),
 * which flush the surface, blend its premultiplied pixels over a solid colour and move near misses
 * off the key colour. Text is set up by setFont() both when measured and when drawn, so a size
 * found with measure() holds for textAt(). The fitting functions lower a size in quarter steps
 * until the measured ink fits. Fonts load once, on first use, and one that cannot be loaded ends
 * the program.
 */
#include "paint.h"

#include "catalogue.h"

#include <algorithm>
#include <cairo-ft.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H

#ifndef ARTGEN_FONT_DIR
#define ARTGEN_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace artgen {

// Linear per channel, alpha included: t = 0 gives a and t = 1 gives b. t is not clamped, so a
// value outside 0..1 extrapolates.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// The class declares surface_ before cr_, so the surface exists when cairo_create() takes it; the
// order of those two members matters.
Canvas::Canvas(int w, int h)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr_(cairo_create(surface_)),
      w_(w), h_(h) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

namespace {

// Channels in 0..1 with alpha already multiplied in, as Cairo stores ARGB32. Laying one over a
// colour is therefore c + (1 - a) * background, with no further multiplication by a.
struct Premultiplied {
    double r, g, b, a;
};

Premultiplied readPixel(cairo_surface_t* s, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::uint32_t v = 0;
    // An ARGB32 pixel is a native-endian 32-bit word, so the shifts below hold on either byte
    // order. Rows lie stride bytes apart, which need not equal 4 * width.
    std::memcpy(&v, data + y * stride + x * 4, 4);
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0,
            (v >> 24) / 255.0};
}

std::uint8_t toByte(double v) {
    // Rounds before clamping, so a sum slightly above 1 stays at 255 instead of wrapping to 0 in
    // the cast.
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255));
}

} // namespace

Picture Canvas::flatten(Rgb bg) const {
    // Cairo may still hold drawing back; the flush completes it before the bytes are read
    // directly.
    cairo_surface_flush(surface_);
    Picture p(w_, h_);
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            const Premultiplied c = readPixel(surface_, x, y);
            // Black at alpha 0.4 over white leaves rest = 0.6, and 0 + 0.6 * 255 gives 153.
            const double rest = 1.0 - c.a;
            p.at(x, y) = {toByte(c.r + rest * bg.r / 255.0), toByte(c.g + rest * bg.g / 255.0),
                          toByte(c.b + rest * bg.b / 255.0)};
        }
    }
    // Runs on the finished bytes, because blending can itself produce a colour that packs to the
    // key's value.
    avoidKeyCollisions(p);
    return p;
}

Picture Canvas::keyed(double threshold) const {
    cairo_surface_flush(surface_);
    Picture p(w_, h_);
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            const Premultiplied c = readPixel(surface_, x, y);
            if (c.a < threshold) {
                p.at(x, y) = KEY;
                continue;
            }
            const double rest = 1.0 - c.a;
            // White at alpha 0.6 becomes 153 + 0.4 * 38 = 168 in red and green and 153 + 0.4 * 44
            // = 171 in blue, so the edge darkens and takes no tint from the key.
            p.at(x, y) = {toByte(c.r + rest * EDGE_DARK.r / 255.0),
                          toByte(c.g + rest * EDGE_DARK.g / 255.0),
                          toByte(c.b + rest * EDGE_DARK.b / 255.0)};
        }
    }
    avoidKeyCollisions(p);
    return p;
}

void Canvas::paintPicture(const Picture& p, double x, double y) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int row = 0; row < p.height; ++row) {
        for (int col = 0; col < p.width; ++col) {
            const Rgb& c = p.at(col, row);
            const std::uint32_t v = 0xFF000000u | (static_cast<std::uint32_t>(c.r) << 16) |
                                    (static_cast<std::uint32_t>(c.g) << 8) | c.b;
            std::memcpy(data + row * stride + col * 4, &v, 4);
        }
    }
    // The pixels were written behind Cairo's back; this makes it drop whatever it had cached of
    // the surface.
    cairo_surface_mark_dirty(s);
    cairo_save(cr_);
    cairo_set_source_surface(cr_, s, x, y);
    // Nearest sampling copies source pixels unblended, even if the canvas has a scale or a
    // fractional offset.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr_, x, y, p.width, p.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(s);
}

void avoidKeyCollisions(Picture& p) {
    for (Rgb& c : p.pixels) {
        // Pixels equal to KEY are transparent on purpose and stay. For the others, {250, 58, 195}
        // packs like KEY and becomes {250, 62, 195}: one step in the six green bits is enough, and
        // it cannot overflow a byte.
        if (!(c == KEY) && pack565(c.r, c.g, c.b) == KEY_565) {
            c.g = static_cast<std::uint8_t>(c.g + 4); // green 56..59 becomes 60..63
        }
    }
}

namespace {

struct Fonts {
    FT_Library library = nullptr;
    // Indexed by the value of Face, so the loading order in fonts() must follow the order of that
    // enum.
    cairo_font_face_t* faces[3] = {nullptr, nullptr, nullptr};
    cairo_t* measure = nullptr;
};

cairo_font_face_t* loadFace(FT_Library library, const char* file) {
    const std::string path = std::string(ARTGEN_FONT_DIR) + "/" + file;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "artgen: cannot load the font %s\n", path.c_str());
        std::exit(2);
    }
    // The face lives as long as the program; it is never released.
    return cairo_ft_font_face_create_for_ft_face(face, 0);
}

Fonts& fonts() {
    // Built on the first call and kept until exit. The 4 x 4 surface only backs a context for
    // measuring; nothing is drawn on it.
    static Fonts f = [] {
        Fonts made;
        FT_Init_FreeType(&made.library);
        made.faces[0] = loadFace(made.library, "DejaVuSans.ttf");
        made.faces[1] = loadFace(made.library, "DejaVuSans-Bold.ttf");
        made.faces[2] = loadFace(made.library, "DejaVuSerif-Italic.ttf");
        static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        made.measure = cairo_create(s);
        return made;
    }();
    return f;
}

} // namespace

void setColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void setFont(cairo_t* cr, Face face, double size) {
    cairo_set_font_face(cr, fonts().faces[static_cast<int>(face)]);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* o = cairo_font_options_create();
    // Grey text has equal coverage in all three channels, which indexedLabel() relies on when it
    // reads only red.
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    // Keeps advances and extents unrounded, so measured widths change smoothly as the fitting
    // loops lower the size.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

Ink measure(Face face, double size, const std::string& text) {
    cairo_t* cr = fonts().measure;
    // The measuring context is shared, so the font has to be set anew for each measurement.
    setFont(cr, face, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return {e.x_bearing, e.y_bearing, e.width, e.height, e.x_advance};
}

double fitSize(Face face, const std::string& text, double w, double h, double maxSize) {
    for (double size = maxSize; size > 4.0; size -= 0.25) {
        const Ink ink = measure(face, size, text);
        if (ink.w <= w && ink.h <= h) {
            return size;
        }
    }
    // The floor is returned whether or not the ink fits at this size.
    return 4.0;
}

void textAt(cairo_t* cr, Face face, double size, const std::string& text, double x,
            double baseline) {
    setFont(cr, face, size);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
    // cairo_show_text() leaves a current point after the last glyph; clearing it keeps a following
    // arc or line from being joined to the text.
    cairo_new_path(cr);
}

void textCentred(cairo_t* cr, Face face, double size, const std::string& text, double cx,
                 double cy) {
    const Ink ink = measure(face, size, text);
    // Subtracting the bearing places the ink, not the pen: with cx = 50, ink.w = 20 and ink.x = 1
    // the pen is at 39 and the ink spans 40 to 60.
    const double x = std::round(cx - ink.w / 2 - ink.x);
    const double baseline = std::round(cy - ink.h / 2 - ink.y);
    textAt(cr, face, size, text, x, baseline);
}

std::vector<std::string> wrapText(Face face, double size, const std::string& text, double width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find(' ', i);
        if (j == std::string::npos) {
            j = text.size();
        }
        const std::string word = text.substr(i, j - i);
        const std::string candidate = line.empty() ? word : line + " " + word;
        // Compares advance, not ink. The first word of a line is taken without a test, so a word
        // wider than width gets a line to itself.
        if (!line.empty() && measure(face, size, candidate).advance > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        i = j + 1;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

double lineHeight(Face face, double size) {
    cairo_t* cr = fonts().measure;
    setFont(cr, face, size);
    cairo_font_extents_t e;
    cairo_font_extents(cr, &e);
    return e.ascent + e.descent;
}

double capHeight(Face face, double size) {
    return -measure(face, size, "H").y;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius over half the shorter side would make the corner arcs overlap.
    r = std::min({r, w / 2, h / 2});
    // Without a new sub-path, Cairo would draw a line from the current point to the first arc. The
    // arcs are joined by straight edges, and the caller fills or strokes the path.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

cairo_pattern_t* verticalGradient(double y0, double y1, Colour top, Colour bottom) {
    // The caller owns the pattern and must destroy it. Above y0 and below y1 the end colours
    // continue.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(g, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(g, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    return g;
}

void fillVertical(cairo_t* cr, double y0, double y1, Colour top, Colour bottom) {
    cairo_pattern_t* g = verticalGradient(y0, y1, top, bottom);
    // Fills and clears the current path. The context keeps its own reference, so the pattern can
    // be released here, but it stays the source until another colour is set.
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Random::uniform() {
    // The top 53 bits divided by 2^53: each value is an exact double and the largest is still
    // below 1.
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

namespace {

bool hasDescender(const std::string& text) {
    return text.find_first_of("gjpqyQ,()") != std::string::npos;
}

double labelBaseline(Face face, double size, const std::string& text, double y, double h) {
    const double cap = capHeight(face, size);
    // With y = 0, h = 12 and cap = 8 the baseline is 10, leaving 2 pixels above and below the
    // capitals.
    double baseline = std::round(y + (h + cap) / 2);
    if (hasDescender(text)) {
        const Ink ink = measure(face, size, text);
        const double below = ink.y + ink.h; // ink below the baseline
        // Continuing that case, ink reaching 3 below the baseline lifts it to floor(9.25) = 9. The
        // 0.25 lets ink overhang the box by up to a quarter pixel rather than move the text a
        // whole one.
        baseline = std::min(baseline, std::floor(y + h - below + 0.25));
    }
    return baseline;
}

} // namespace

void label(cairo_t* cr, Face face, double size, Colour colour, const std::string& text, double x,
           double y, double w, double h, Align align) {
    const Ink ink = measure(face, size, text);
    double pen = 0;
    switch (align) {
    case Align::Left:
        // Left and right alignment keep one pixel between the ink and the box edge, before the pen
        // is rounded.
        pen = x + 1 - ink.x;
        break;
    case Align::Centre:
        pen = x + (w - ink.w) / 2 - ink.x;
        break;
    case Align::Right:
        pen = x + w - 1 - ink.w - ink.x;
        break;
    }
    setColour(cr, colour);
    textAt(cr, face, size, text, std::round(pen), labelBaseline(face, size, text, y, h));
}

double commonSize(Face face, const std::vector<std::string>& texts,
                  const std::vector<std::pair<double, double>>& boxes, double maxSize) {
    double size = maxSize;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto [w, h] = boxes[i];
        // The size carries over from one text to the next and only falls, so the most demanding
        // text decides it. Each text needs a box at the same index.
        for (; size > 4; size -= 0.25) {
            const Ink ink = measure(face, size, texts[i]);
            const double baseline = labelBaseline(face, size, texts[i], 0, h);
            // Uses label()'s own baseline. The 2 covers its one-pixel margins, and 0.3 tolerates
            // the quarter-pixel overhang that labelBaseline() permits.
            if (ink.w <= w - 2 && baseline + ink.y >= 0 && baseline + ink.y + ink.h <= h + 0.3) {
                break;
            }
        }
    }
    return size;
}

Picture indexedLabel(int w, int h, Face face, double size, const std::string& text, Colour top,
                     Colour bottom, double baseline) {
    Canvas c(w, h);
    const Ink ink = measure(face, size, text);
    setColour(c.cr(), rgb(255, 255, 255));
    textAt(c.cr(), face, size, text, std::round((w - ink.w) / 2 - ink.x), baseline);
    // White on black turns each channel into the text's coverage, 0 to 255.
    const Picture mask = c.flatten({0, 0, 0});
    const bool oneColour = top.r == bottom.r && top.g == bottom.g && top.b == bottom.b;
    Picture p(w, h);
    p.indexed = true;
    p.indices.resize(static_cast<std::size_t>(w * h));
    // Both layouts fill 256 entries, so an index fits a byte: 256 shades of one colour, or 16
    // bands down the height with 16 shades each.
    const int shades = oneColour ? 256 : 16;
    const int bands = oneColour ? 1 : 16;
    for (int band = 0; band < bands; ++band) {
        const Colour c0 = mix(top, bottom, bands == 1 ? 0.0 : band / (bands - 1.0));
        for (int s = 0; s < shades; ++s) {
            const double a = s / (shades - 1.0);
            p.palette[static_cast<std::size_t>(band * shades + s)] = {
                static_cast<std::uint8_t>(std::lround(c0.r * a * 255)),
                static_cast<std::uint8_t>(std::lround(c0.g * a * 255)),
                static_cast<std::uint8_t>(std::lround(c0.b * a * 255))};
        }
    }
    for (int y = 0; y < h; ++y) {
        const int band = bands == 1 ? 0 : std::clamp((y * bands) / h, 0, bands - 1);
        for (int x = 0; x < w; ++x) {
            const int level = mask.at(x, y).r;
            const int s = static_cast<int>(std::lround(level * (shades - 1) / 255.0));
            // With h = 32, row 20 falls in band 10; level 128 rounds to shade 8 of 0..15, giving
            // index 10 * 16 + 8 = 168.
            const auto index = static_cast<std::uint8_t>(band * shades + s);
            p.indices[static_cast<std::size_t>(y * w + x)] = index;
            p.at(x, y) = p.palette[index];
        }
    }
    return p;
}

} // namespace artgen
