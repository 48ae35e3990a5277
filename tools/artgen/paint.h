// Drawing helpers over Cairo: canvases, colours, fonts loaded from files, text fitting, and the
// conversion of a drawing into a picture, with or without the key colour.
#pragma once

#include "picture.h"

#include <cairo.h>
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

constexpr Colour rgb(int r, int g, int b, double a = 1.0) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

Colour mix(Colour a, Colour b, double t);

// The neutral dark colour that edges against the key are smoothed toward.
constexpr Rgb EDGE_DARK = {38, 38, 44};
constexpr Rgb KEY = {249, 57, 198};

// A drawing surface of w x h pixels, transparent at first.
class Canvas {
  public:
    Canvas(int w, int h);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    int width() const { return w_; }
    int height() const { return h_; }

    // The drawing laid over an opaque background colour.
    Picture flatten(Rgb background) const;
    // The drawing with its transparent parts in the key colour: pixels covered less than the
    // threshold become key, the others are laid over EDGE_DARK, so no edge mixes with the key.
    Picture keyed(double threshold = 0.42) const;
    // Draws a picture onto the canvas at (x, y), opaque.
    void paintPicture(const Picture& p, double x, double y);

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    int w_, h_;
};

// Changes every pixel that is not exactly the key colour but would pack to the key's RGB565
// value, so that a keyed blit never drops it.
void avoidKeyCollisions(Picture& p);

enum class Face { Sans, Bold, SerifItalic };

struct Ink {
    double x = 0, y = 0, w = 0, h = 0; // ink box relative to the pen at the baseline
    double advance = 0;
};

void setColour(cairo_t* cr, Colour c);
void setFont(cairo_t* cr, Face face, double size);
Ink measure(Face face, double size, const std::string& text);
// The largest size (in steps of 0.25, at most maxSize) at which the ink fits w x h.
double fitSize(Face face, const std::string& text, double w, double h, double maxSize);
// Text with its pen at (x, baseline).
void textAt(cairo_t* cr, Face face, double size, const std::string& text, double x,
            double baseline);
// Text with its ink box centred on (cx, cy); the baseline and start are snapped to whole pixels.
void textCentred(cairo_t* cr, Face face, double size, const std::string& text, double cx,
                 double cy);
// Words of text broken into lines no wider than width.
std::vector<std::string> wrapText(Face face, double size, const std::string& text, double width);
// Line height (ascent + descent) of a face at a size.
double lineHeight(Face face, double size);
double capHeight(Face face, double size);

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A vertical linear gradient from top colour to bottom colour over [y0, y1].
cairo_pattern_t* verticalGradient(double y0, double y1, Colour top, Colour bottom);
void fillVertical(cairo_t* cr, double y0, double y1, Colour top, Colour bottom);

// Deterministic pseudo-random numbers (splitmix64), independent of the library.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    double uniform(); // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

  private:
    std::uint64_t state_;
};

enum class Align { Left, Centre, Right };

// One line of text in the box (x, y, w, h): horizontally by its ink, vertically with its capital
// height centred on the box (descenders hang below, kept inside the box when they fit).
void label(cairo_t* cr, Face face, double size, Colour colour, const std::string& text, double x,
           double y, double w, double h, Align align = Align::Centre);
// The largest size (at most maxSize) at which every text fits its box as label() sets it.
double commonSize(Face face, const std::vector<std::string>& texts,
                  const std::vector<std::pair<double, double>>& boxes, double maxSize);

// Text in one colour, or a vertical blend of two, on black, as an indexed picture whose colour
// table holds the blends of the text colour toward black.
Picture indexedLabel(int w, int h, Face face, double size, const std::string& text, Colour top,
                     Colour bottom, double baseline);

} // namespace artgen
