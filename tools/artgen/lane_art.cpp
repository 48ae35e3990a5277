// The lane picture, the balls, the tumbling pins and the standing pins.
#include "artwork.h"
#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace artgen {

// ---------------------------------------------------------------------------------------------
// Lane geometry

namespace {

// Draws a bowling lane and the balls and pins on it with cairo, as numbered bitmaps and an icon.
// Straight lane edges are fitted to an integer projection; laneColumn, laneScale and laneRow then
// turn lane coordinates (lateral 0 to 165, distance along the lane) into screen pixels that follow
// it. Standing, tumbling and mirrored pins share one outline and painter, and a PinPose says how
// each lies. drawLaneArt makes the lane picture first, because the standing pins copy their floor
// from it. The wood draws on one seeded generator, so the order of its calls shapes the result.
int roundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

int widthTable(int i) {
    return laneTW(i);
}

// Screen column in which the game draws lateral position `lateral24` (24.8) on screen row sy.
int projectedColumn(int lateral24, int sy) {
    // Undoes the mapping row = 1.5 * y + 26 and drops the fraction: row 150 gives y = 82 and row
    // 319 gives 195.
    const int y = (2 * (sy - 26)) / 3;
    // 20480 is 80.0 in 24.8, the lateral position that lands on column 120 on any row. For lateral
    // 0 on row 150 the width is laneTW(117) = 43, so -880640 >> 16 gives -14, x is 66 and the
    // column is 99. The shift rounds negative products down, not toward zero.
    const int x = (((lateral24 - 20480) * widthTable(199 - y)) >> 16) + 80;
    return (3 * x) / 2;
}

// x depends on y because edges are looked up by screen row; a vertical edge is then simply a = 0.
struct Line {
    double a = 0, b = 0; // x = a * y + b
    double at(double y) const { return a * y + b; }
};

// Least-squares line through the boundaries of the game's projection on rows 150..319.
Line fitEdge(int lateral24, double boundaryOffset) {
    double n = 0, sy = 0, sx = 0, syy = 0, sxy = 0;
    for (int row = 150; row < 320; ++row) {
        // Rows are sampled at their pixel centres, so the line can later be evaluated at
        // fractional positions.
        const double y = row + 0.5;
        const double x = projectedColumn(lateral24, row) + boundaryOffset;
        n += 1;
        sy += y;
        sx += x;
        syy += y * y;
        sxy += x * y;
    }
    // The normal equations for x = a * y + b. The 170 rows all differ, so the divisor is not zero,
    // and b makes the line pass through the mean point.
    const double a = (n * sxy - sy * sx) / (n * syy - sy * sy);
    return {a, (sx - a * sy) / n};
}

const Line& leftEdge() {
    // Fitted on the first call and kept, as laneColumn asks for both edges on every call.
    static const Line l = fitEdge(0, 0.0);
    return l;
}

const Line& rightEdge() {
    // 42240 is 165.0 in 24.8, the right edge of the lane. The projection gives the last column
    // itself, so 1.0 moves the boundary to that pixel's far side: column 141 on row 150 counts as
    // 142.
    static const Line l = fitEdge(42240, 1.0);
    return l;
}

} // namespace

int laneTY(int i) {
    // The curve gives about 159.502 at index 94, which would round to 160; the exception holds
    // that entry at 159. laneRow uses the same curve unrounded and has no such exception.
    return i == 94 ? 159 : roundHalfUp(37.2 + 47025.0 / (i + 290.5));
}

int laneTW(int i) {
    // Falls by about 4.14 per index and is negative from 128 on. The edge fit asks for indices 4
    // to 117, which give widths from 511 down to 43.
    return roundHalfUp(527.38 - 4.1438 * i);
}

// Interpolates between the two fitted edges. Lateral values outside 0 to 165 extrapolate, which is
// how the gutters and the neighbouring lanes get their columns. For a fixed lateral the result is
// linear in sy, so lines along the lane are straight on the screen.
double laneColumn(double lateral, double sy) {
    const double x0 = leftEdge().at(sy);
    const double x1 = rightEdge().at(sy);
    return x0 + (x1 - x0) * lateral / 165.0;
}

// Pixels per lateral unit on a row. It also serves to invert laneColumn, where a column has to be
// turned back into a lateral position.
double laneScale(double sy) {
    return (rightEdge().at(sy) - leftEdge().at(sy)) / 165.0;
}

double laneRow(double distance) {
    // Distance 0 is index 94 of the curve in laneTY. It lands near row 265.3 and distance 420 near
    // 169.5, so farther points lie higher. The distance must stay above -384.5, where the divisor
    // reaches zero.
    return 1.5 * (37.2 + 47025.0 / (distance + 94 + 290.5)) + 26;
}

int pinBaseRow(int pinRow) {
    // Each row farther back stands one pixel higher: 165 for row 0, 162 for row 3.
    return 165 - pinRow;
}

// ---------------------------------------------------------------------------------------------
// Pins

namespace {

// The table entries must rise strictly in t from 0 to 1, since profile divides by the gap between
// neighbours.
struct ProfilePoint {
    double t, r;
};

// Half-width of a pin along its axis (t = 0 base, 1 top), as a share of the widest half-width.
constexpr std::array<ProfilePoint, 17> PROFILE = {{{0.0, 0.43},
                                                   {0.04, 0.60},
                                                   {0.12, 0.84},
                                                   {0.21, 0.97},
                                                   {0.29, 1.0},
                                                   {0.38, 0.96},
                                                   {0.48, 0.80},
                                                   {0.57, 0.56},
                                                   {0.64, 0.41},
                                                   {0.68, 0.38},
                                                   {0.74, 0.42},
                                                   {0.82, 0.51},
                                                   {0.88, 0.535},
                                                   {0.93, 0.49},
                                                   {0.965, 0.38},
                                                   {0.988, 0.22},
                                                   {1.0, 0.0}}};

double profile(double t) {
    t = std::clamp(t, 0.0, 1.0);
    std::size_t k = 0;
    // Finds the segment holding t. The bound on k stops at the last but one point, so k + 1 stays
    // valid at t = 1. For t = 0.5 the walk ends at the point 0.48, and u is 0.02 / 0.09, about
    // 0.22.
    while (k + 2 < PROFILE.size() && PROFILE[k + 1].t < t) {
        ++k;
    }
    const ProfilePoint& p1 = PROFILE[k];
    const ProfilePoint& p2 = PROFILE[k + 1];
    // At either end of the table the missing outer neighbour is replaced by the end point itself.
    const ProfilePoint& p0 = PROFILE[k > 0 ? k - 1 : 0];
    const ProfilePoint& p3 = PROFILE[std::min(k + 2, PROFILE.size() - 1)];
    const double u = (t - p1.t) / (p2.t - p1.t);
    // Catmull-Rom on r with uniform parameter.
    const double u2 = u * u, u3 = u2 * u;
    // The curve passes through the table points: u = 0 gives p1.r and u = 1 gives p2.r. At t = 0.5
    // the result is about 0.75, between 0.80 and 0.56.
    const double r =
        0.5 * ((2 * p1.r) + (-p0.r + p2.r) * u + (2 * p0.r - 5 * p1.r + 4 * p2.r - p3.r) * u2 +
               (-p0.r + 3 * p1.r - 3 * p2.r + p3.r) * u3);
    return std::max(0.0, r);
}

constexpr int PROFILE_STEPS = 64;

double profileT(int i) {
    // Denser toward the rounded top.
    const double s = static_cast<double>(i) / PROFILE_STEPS;
    // Maps 0 to 0 and PROFILE_STEPS to 1 with shrinking steps: the first covers about 0.021 of the
    // axis, the last about 0.010.
    return 1.0 - (1.0 - s) * (1.0 - s) * 0.35 - (1.0 - s) * 0.65;
}

// The outline in the pin's own frame: base at the origin, axis up (-y), length 1, width 1.
void pinOutline(cairo_t* cr) {
    // Drops any path already on the context, so the outline stands alone for the fill and the clip
    // that follow.
    cairo_new_path(cr);
    for (int i = 0; i <= PROFILE_STEPS; ++i) {
        const double t = profileT(i);
        const double x = -0.5 * profile(t);
        if (i == 0) {
            cairo_move_to(cr, x, -t);
        } else {
            cairo_line_to(cr, x, -t);
        }
    }
    // The right side runs back from top to base, so both halves make a single closed contour.
    for (int i = PROFILE_STEPS; i >= 0; --i) {
        const double t = profileT(i);
        cairo_line_to(cr, 0.5 * profile(t), -t);
    }
    cairo_close_path(cr);
}

void poseTransform(cairo_t* cr, const PinPose& p) {
    // Cairo applies the last call to a point first: the unit outline is scaled, then turned about
    // its base, then moved to (bx, by). A positive angle tips the top to the right. Neither scale
    // may be zero, because cairo rejects a matrix it cannot invert.
    cairo_translate(cr, p.bx, p.by);
    cairo_rotate(cr, p.angle);
    cairo_scale(cr, p.width, p.length * p.foreshorten);
}

// Runs across the unit width of the pin, with n stops evenly spaced, so n must be at least 2. The
// caller owns the pattern and destroys it.
cairo_pattern_t* acrossGradient(bool flip, const Colour* stops, int n) {
    cairo_pattern_t* g = cairo_pattern_create_linear(flip ? 0.5 : -0.5, 0, flip ? -0.5 : 0.5, 0);
    for (int i = 0; i < n; ++i) {
        const Colour& c = stops[i];
        cairo_pattern_add_color_stop_rgba(g, static_cast<double>(i) / (n - 1), c.r, c.g, c.b, c.a);
    }
    return g;
}

} // namespace

void paintPin(cairo_t* cr, const PinPose& pose) {
    cairo_save(cr);
    poseTransform(cr, pose);
    // Beyond 90 degrees the pin's own left side faces right on the screen. Reversing the gradient
    // there keeps the light coming from the left.
    const bool flip = std::cos(pose.angle) < 0;
    const Colour white[] = {rgb(206, 210, 222), rgb(255, 255, 255), rgb(250, 250, 253),
                            rgb(226, 228, 236), rgb(150, 156, 176)};
    const Colour red[] = {rgb(176, 22, 34), rgb(236, 52, 56), rgb(222, 40, 46), rgb(184, 26, 36),
                          rgb(120, 12, 22)};
    pinOutline(cr);
    cairo_pattern_t* body = acrossGradient(flip, white, 5);
    cairo_set_source(cr, body);
    // The path is kept because it becomes the clip below. The context holds its own reference to
    // the source, so the pattern can be destroyed at once.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_clip(cr);
    // Two red neck stripes.
    cairo_pattern_t* stripe = acrossGradient(flip, red, 5);
    cairo_set_source(cr, stripe);
    // The rectangles are far wider than the pin and rely on the clip for their ends. They cover t
    // from 0.626 to 0.662 and from 0.680 to 0.716, around the narrowest part of the profile at
    // 0.68.
    cairo_rectangle(cr, -1, -0.662, 2, 0.036);
    cairo_rectangle(cr, -1, -0.716, 2, 0.036);
    cairo_fill(cr);
    cairo_pattern_destroy(stripe);
    // Soft shading toward the base and a sheen down the lit side.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, -0.35);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0.35, 0.37, 0.45, 0.35);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0.35, 0.37, 0.45, 0.0);
    cairo_set_source(cr, shade);
    cairo_rectangle(cr, -1, -0.4, 2, 0.45);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    cairo_reset_clip(cr);
    cairo_restore(cr);

    if (pose.showBase) {
        cairo_save(cr);
        cairo_translate(cr, pose.bx, pose.by);
        cairo_rotate(cr, pose.angle);
        const double rx = 0.5 * profile(0) * pose.width;
        // The round foot seen at a slant: at foreshorten 1 it is edge-on and ry is 0, at 0.38 ry
        // is about 0.92 of rx.
        const double ry = rx * std::sqrt(std::max(0.0, 1 - pose.foreshorten * pose.foreshorten));
        // The floor of 0.01 keeps the matrix invertible when the foot is edge-on.
        cairo_scale(cr, rx, std::max(ry, 0.01));
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_pattern_t* g = cairo_pattern_create_radial(-0.3, -0.3, 0.1, 0, 0, 1);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.93, 0.93, 0.95);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.62, 0.64, 0.70);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        cairo_restore(cr);
    }
}

void paintPinReflection(cairo_t* cr, const PinPose& pose, double depth, double strength) {
    cairo_save(cr);
    // The pin is painted into a group first, so that the fade acts on the finished pin and not on
    // its body, stripes and shading one by one.
    cairo_push_group(cr);
    cairo_save(cr);
    // Together with the flip this maps y to 2 * by - y: the base row stays in place and a point 10
    // pixels above it lands 10 below.
    cairo_translate(cr, 0, 2 * pose.by);
    cairo_scale(cr, 1, -1);
    paintPin(cr, pose);
    cairo_restore(cr);
    cairo_pattern_t* mirrored = cairo_pop_group(cr);
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, pose.by, 0, pose.by + depth);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, strength);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0);
    // Above the base the fade would hold its full strength, so the clip keeps the mirrored pin out
    // of that area. It also limits the reflection to one pin width on either side of bx.
    cairo_rectangle(cr, pose.bx - pose.width, pose.by, 2 * pose.width, depth);
    cairo_clip(cr);
    cairo_set_source(cr, mirrored);
    cairo_mask(cr, fade);
    cairo_pattern_destroy(fade);
    cairo_pattern_destroy(mirrored);
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------
// Ball

void paintBall(cairo_t* cr, double cx, double cy, double r) {
    cairo_save(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    // The inner circle is set up and to the left of the centre, which puts the brightest part of
    // the ball there.
    cairo_pattern_t* body =
        cairo_pattern_create_radial(cx - 0.38 * r, cy - 0.42 * r, 0.05 * r, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(body, 0.0, 0.47, 0.62, 0.98);
    cairo_pattern_add_color_stop_rgb(body, 0.30, 0.17, 0.31, 0.78);
    cairo_pattern_add_color_stop_rgb(body, 0.72, 0.06, 0.13, 0.45);
    cairo_pattern_add_color_stop_rgb(body, 1.0, 0.02, 0.05, 0.22);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    // The bounce and rim lights are laid on with cairo_paint, which covers everything; this clip
    // is what confines them to the ball.
    cairo_clip(cr);
    // Warm light thrown back from the lane along the lower edge.
    cairo_pattern_t* bounce = cairo_pattern_create_radial(cx + 0.1 * r, cy + 1.25 * r, 0.2 * r, cx,
                                                          cy + 0.9 * r, 1.0 * r);
    cairo_pattern_add_color_stop_rgba(bounce, 0, 0.85, 0.68, 0.45, 0.0);
    cairo_pattern_add_color_stop_rgba(bounce, 0.55, 0.85, 0.68, 0.45, 0.30);
    cairo_pattern_add_color_stop_rgba(bounce, 1, 0.85, 0.68, 0.45, 0.0);
    cairo_set_source(cr, bounce);
    cairo_paint(cr);
    cairo_pattern_destroy(bounce);
    // Rim light on the lower right.
    cairo_pattern_t* rim = cairo_pattern_create_radial(cx - 0.25 * r, cy - 0.25 * r, 0.8 * r,
                                                       cx - 0.1 * r, cy - 0.1 * r, 1.1 * r);
    cairo_pattern_add_color_stop_rgba(rim, 0, 0.4, 0.55, 1.0, 0.0);
    cairo_pattern_add_color_stop_rgba(rim, 0.8, 0.4, 0.55, 1.0, 0.28);
    cairo_pattern_add_color_stop_rgba(rim, 1, 0.4, 0.55, 1.0, 0.0);
    cairo_set_source(cr, rim);
    cairo_paint(cr);
    cairo_pattern_destroy(rim);
    cairo_reset_clip(cr);
    // Specular highlight from the upper left.
    const double hx = cx - 0.4 * r, hy = cy - 0.45 * r;
    cairo_pattern_t* spot = cairo_pattern_create_radial(hx, hy, 0, hx, hy, 0.34 * r);
    cairo_pattern_add_color_stop_rgba(spot, 0, 1, 1, 1, 0.95);
    cairo_pattern_add_color_stop_rgba(spot, 0.35, 1, 1, 1, 0.55);
    cairo_pattern_add_color_stop_rgba(spot, 1, 1, 1, 1, 0);
    cairo_set_source(cr, spot);
    cairo_arc(cr, hx, hy, 0.34 * r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(spot);
    cairo_restore(cr);
}

namespace {

Picture ballSprite(int w, int h) {
    Canvas c(w, h);
    cairo_t* cr = c.cr();
    const double ry = std::max(1.1, 0.05 * h);
    // The radius is the largest that fits the width and leaves room for the shadow below. With w =
    // 40 and h = 42, ry is 2.1 and r is min(19.5, 19.45) = 19.45.
    const double r = std::min((w - 1.0) / 2, (h - 1.0 - ry) / 2);
    const double cx = w / 2.0;
    // Puts the bottom of the ball 0.35 * ry below the shadow's centre line, so the ball overlaps
    // its shadow instead of floating over it.
    const double cy = h - 0.6 - ry - r + 0.35 * ry;
    // Contact shadow: a flat oval of darkened wood under the ball.
    cairo_save(cr);
    cairo_translate(cr, cx + 0.06 * r, h - 0.6 - ry);
    cairo_scale(cr, 0.62 * r, ry);
    // Cairo's path survives cairo_restore, so the oval keeps its flattened shape while the
    // gradient below is set up in plain pixels.
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_pattern_t* shadow = cairo_pattern_create_radial(cx, h - ry, 0, cx, h - ry, 0.62 * r);
    cairo_pattern_add_color_stop_rgb(shadow, 0, 0.42, 0.32, 0.23);
    cairo_pattern_add_color_stop_rgb(shadow, 1, 0.62, 0.49, 0.35);
    cairo_set_source(cr, shadow);
    cairo_fill(cr);
    cairo_pattern_destroy(shadow);
    paintBall(cr, cx, cy, r);
    return c.keyed();
}

// With foreshorten at 0 or less, the tilt is angleLow and angleHigh plays no part; otherwise
// foreshorten is fixed and the tilt is searched.
struct Attitude {
    double angleLow, angleHigh; // degrees; the tilt that best fills the box is chosen in here
    double foreshorten;         // 0: chosen so that the pin fills the box at angleLow
    bool showBase;
};

// Measures a pin of length 1 with its base at the origin, then scales and centres it. The angle is
// in radians, and w and h must exceed 1. An upright pin in a 20 by 50 box gets s = min(19 / 0.318,
// 49) = 49, a width of about 15.6 and its base at (10, 49.5).
PinPose fitPinIntoBox(double angle, double foreshorten, bool showBase, int w, int h) {
    PinPose unit;
    unit.length = 1;
    unit.width = 0.318;
    unit.angle = angle;
    unit.foreshorten = foreshorten;
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (int i = 0; i <= PROFILE_STEPS; ++i) {
        const double t = profileT(i);
        for (int side = -1; side <= 1; side += 2) {
            const double lx = side * 0.5 * profile(t) * unit.width;
            const double ly = -t * foreshorten;
            // The same scale and rotation as in poseTransform. The two must agree, or the painted
            // pin would not match the box measured here.
            const double x = lx * std::cos(angle) - ly * std::sin(angle);
            const double y = lx * std::sin(angle) + ly * std::cos(angle);
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (showBase) {
        const double rx = 0.5 * profile(0) * unit.width;
        // A square of half-side rx holds the foot at any tilt, because its shorter radius is at
        // most rx.
        x0 = std::min(x0, -rx);
        x1 = std::max(x1, rx);
        y0 = std::min(y0, -rx);
        y1 = std::max(y1, rx);
    }
    // The tighter side decides the scale. Taking one pixel off each dimension leaves half a pixel
    // of margin per edge for smoothing.
    const double s = std::min((w - 1.0) / (x1 - x0), (h - 1.0) / (y1 - y0));
    PinPose p = unit;
    p.length = s;
    p.width = unit.width * s;
    p.showBase = showBase;
    // Moves the middle of the measured bounds to the middle of the box; the base itself may end up
    // anywhere in it.
    p.bx = w / 2.0 - s * (x0 + x1) / 2;
    p.by = h / 2.0 - s * (y0 + y1) / 2;
    return p;
}

double boxAspect(double angle, double foreshorten) {
    // Fitting into a very wide and a very tall box gives the height and the width at unit scale.
    const PinPose wide = fitPinIntoBox(angle, foreshorten, false, 100000, 1000);
    const PinPose tall = fitPinIntoBox(angle, foreshorten, false, 1000, 100000);
    // The wide box is limited by height, giving 999 / height, and the tall one by width, giving
    // 999 / width. Their quotient is width / height, about 0.318 for an upright pin. The foot is
    // not measured here.
    return wide.length / tall.length;
}

Picture tumblingPin(int w, int h, const Attitude& a) {
    const double target = static_cast<double>(w) / h;
    double best = a.angleLow, bestError = 1e9;
    double f = a.foreshorten;
    if (f <= 0) {
        double bestF = 1.0;
        // Tries foreshortenings from 0.2 upward in steps of 0.01 at the fixed tilt and keeps the
        // one whose width-to-height ratio is nearest to the box's.
        for (double cand = 0.2; cand <= 1.0; cand += 0.01) {
            const double e = std::fabs(boxAspect(a.angleLow * M_PI / 180, cand) - target);
            if (e < bestError) {
                bestError = e;
                bestF = cand;
            }
        }
        f = bestF;
    } else {
        // Both ends of the range are tried, in half-degree steps, so equal limits still give one
        // candidate. On a tie the first stays.
        for (double deg = a.angleLow; deg <= a.angleHigh; deg += 0.5) {
            const double e = std::fabs(boxAspect(deg * M_PI / 180, f) - target);
            if (e < bestError) {
                bestError = e;
                best = deg;
            }
        }
    }
    Canvas c(w, h);
    paintPin(c.cr(), fitPinIntoBox(best * M_PI / 180, f, a.showBase, w, h));
    return c.keyed();
}

PinPose standingPose(int pin, double cx) {
    PinPose p;
    p.bx = cx;
    // The 1.0 places the base on the lower edge of its pixel row. The length then reaches up to
    // PIN_TOP_ROW, so pins of all rows end at the same height.
    p.by = pinBaseRow(RACK_ROW[pin]) + 1.0;
    p.length = p.by - PIN_TOP_ROW;
    // Nearer rows are slightly wider: 9.6 for row 3 and about 10.46 for row 0.
    p.width = 9.6 * (1.0 + 0.03 * (3 - RACK_ROW[pin]));
    return p;
}

constexpr double REFLECTION_DEPTH = 24;
constexpr double REFLECTION_STRENGTH = 0.24;

// Builds one upright pin with the floor beneath it. The lane picture must be finished, since its
// pixels are copied into the lower rows.
Picture standingPin(int pin, const Picture& lane) {
    const BitmapSize size = *bitmapSize(529 + pin);
    const int x0 = STANDING_PIN_X[pin];
    PinPose pose = standingPose(pin, size.width / 2.0);
    // standingPose works in screen rows; this moves the pose into the bitmap, whose top row is
    // PIN_TOP_ROW.
    pose.by -= PIN_TOP_ROW;
    // Leaves at least 0.2 pixels free on either side, so that the pin's widest part is not cut
    // off.
    pose.width = std::min(pose.width, size.width - 0.4);
    Canvas body(size.width, size.height);
    paintPin(body.cr(), pose);
    Picture out = body.keyed();
    // Below the base: the polished deck of the lane picture with the pin mirrored in it.
    Canvas deck(size.width, size.height);
    // The crop starts where the bitmap belongs on the screen, at (x0, PIN_TOP_ROW), so the copied
    // floor continues the lane around it without a seam.
    deck.paintPicture(lane.crop(x0, PIN_TOP_ROW, size.width, size.height), 0, 0);
    paintPinReflection(deck.cr(), pose, REFLECTION_DEPTH, REFLECTION_STRENGTH);
    const Picture strip = deck.flatten({0, 0, 0});
    // From the base row down, every pixel comes from the floor strip, replacing what body.keyed()
    // gave for those rows.
    for (int y = static_cast<int>(pose.by); y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            out.at(x, y) = strip.at(x, y);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The lane picture

constexpr double LANE_PITCH = 235;   // lateral distance from one lane to the next
constexpr double GUTTER = 28;        // width of a gutter
// One lane of 165, two gutters of 28 and one capping of 14 add up to the pitch of 235. Change one
// of these and the pitch must follow, or gaps or overlaps appear between the lanes.
constexpr double CAPPING = 14;       // the divider between two gutters
constexpr double BOARD = 165.0 / 39; // one of the lane's 39 boards

// Adds a closed strip to the path; the caller colours and fills it. Four corners are enough, as
// lines of constant lateral are straight on the screen.
void lanePolygon(cairo_t* cr, double l0, double l1, double yTop, double yBottom) {
    cairo_move_to(cr, laneColumn(l0, yTop), yTop);
    cairo_line_to(cr, laneColumn(l1, yTop), yTop);
    cairo_line_to(cr, laneColumn(l1, yBottom), yBottom);
    cairo_line_to(cr, laneColumn(l0, yBottom), yBottom);
    cairo_close_path(cr);
}

// A polygon given in lane coordinates (lateral, distance).
void laneShape(cairo_t* cr, const std::vector<std::pair<double, double>>& points) {
    bool first = true;
    for (const auto& [lateral, distance] : points) {
        // The row comes first, because the column for a lateral position depends on it.
        const double y = laneRow(distance);
        const double x = laneColumn(lateral, y);
        if (first) {
            cairo_move_to(cr, x, y);
            first = false;
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
}

// The rows of the lane on the screen run from its far end down past the bottom edge.
constexpr double LANE_BOTTOM = 321;

void drawGutter(cairo_t* cr, double inner, double outer, double top) {
    // From the lane edge (inner) to the outer lip: dark channel, lighter curved wall, bright lip.
    const Colour bands[] = {rgb(16, 18, 24), rgb(30, 33, 42),  rgb(44, 48, 60),   rgb(54, 58, 72),
                            rgb(66, 71, 88), rgb(92, 98, 116), rgb(138, 144, 162)};
    const int n = 7;
    for (int i = 0; i < n; ++i) {
        // Bands are counted from the lane outward. For a left gutter outer is smaller than inner,
        // so a and b come out swapped and are sorted below. With inner 0 and outer -28, band 0
        // covers -4 to 0.
        const double a = inner + (outer - inner) * i / n;
        const double b = inner + (outer - inner) * (i + 1) / n;
        lanePolygon(cr, std::min(a, b), std::max(a, b), top, LANE_BOTTOM);
        setColour(cr, bands[i]);
        cairo_fill(cr);
    }
}

void drawCapping(cairo_t* cr, double l0, double l1, double top) {
    lanePolygon(cr, l0, l1, top, LANE_BOTTOM);
    setColour(cr, rgb(150, 156, 172));
    cairo_fill(cr);
    // The left 30 percent is lightened and the right 20 percent darkened over the grey base, which
    // gives the flat strip a rounded look lit from the left.
    lanePolygon(cr, l0, l0 + (l1 - l0) * 0.3, top, LANE_BOTTOM);
    setColour(cr, rgb(206, 210, 222));
    cairo_fill(cr);
    lanePolygon(cr, l1 - (l1 - l0) * 0.2, l1, top, LANE_BOTTOM);
    setColour(cr, rgb(96, 102, 118));
    cairo_fill(cr);
}

// Paints one lane from the wood up: boards, grain, seams, sheen, deck light and far edge, each
// over the last. It takes its random values in a fixed order from the shared generator, so an
// added or moved draw changes all the wood that follows, including later lanes.
void drawLaneBed(cairo_t* cr, double offset, Random& random) {
    const double top = LANE_END_ROW;
    // Wood: each board a slightly different tint of maple.
    for (int j = 0; j < 39; ++j) {
        const double tint = random.range(-0.045, 0.045);
        const double warm = random.range(-0.02, 0.02);
        lanePolygon(cr, offset + j * BOARD, offset + (j + 1) * BOARD, top, LANE_BOTTOM);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, LANE_BOTTOM);
        // warm raises red and lowers blue by the same amount. With tint 0.045 and warm 0.02 the
        // factors are 1.065, 1.045 and 1.025; the clamp holds bright stops within cairo's range.
        const auto stop = [&](double at, Colour c) {
            cairo_pattern_add_color_stop_rgb(g, at, std::clamp(c.r * (1 + tint + warm), 0.0, 1.0),
                                             std::clamp(c.g * (1 + tint), 0.0, 1.0),
                                             std::clamp(c.b * (1 + tint - warm), 0.0, 1.0));
        };
        stop(0.0, rgb(246, 214, 160));
        stop(0.08, rgb(232, 190, 132));
        stop(0.45, rgb(222, 176, 118));
        stop(1.0, rgb(238, 198, 142));
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    // Grain: faint streaks along the boards.
    for (int j = 0; j < 39; ++j) {
        const int streaks = 5;
        for (int s = 0; s < streaks; ++s) {
            // The start stays within 0.15 to 0.85 of a board and the streak is at most 0.35 wide,
            // so it does not cross a seam.
            const double l = offset + (j + random.range(0.15, 0.85)) * BOARD;
            const double w = random.range(0.12, 0.35);
            const double d0 = random.range(-140, 420);
            const double d1 = d0 + random.range(40, 260);
            const bool dark = random.uniform() < 0.7;
            laneShape(cr, {{l, d0}, {l + w, d0}, {l + w, d1}, {l, d1}});
            setColour(cr, dark ? rgb(150, 96, 50, random.range(0.08, 0.16))
                               : rgb(255, 240, 210, random.range(0.10, 0.2)));
            cairo_fill(cr);
        }
    }
    // Seams between the boards.
    for (int j = 1; j < 39; ++j) {
        const double l = offset + j * BOARD;
        lanePolygon(cr, l - 0.22, l + 0.22, top, LANE_BOTTOM);
        setColour(cr, rgb(130, 82, 40, 0.42));
        cairo_fill(cr);
    }
    // The polished sheen of the oiled lane: a soft light band down the middle.
    for (int k = 1; k <= 7; ++k) {
        // The seven bands share the centre line offset + 61.5 and widen from 2 to 122 units. All
        // of them overlap in the middle, where seven layers of 0.028 add up to about 0.18, fading
        // stepwise outward.
        const double half = 10.0 * k;
        lanePolygon(cr, offset + 82.5 - half - 12, offset + 82.5 + half - 30, top, LANE_BOTTOM);
        setColour(cr, rgb(255, 250, 235, 0.028));
        cairo_fill(cr);
    }
    // The brightly lit pin deck at the far end.
    lanePolygon(cr, offset, offset + 165, top, laneRow(420));
    // The light ends at zero on the polygon's lower edge, near row 169.5, so no line shows where
    // it stops.
    cairo_pattern_t* deck = cairo_pattern_create_linear(0, top, 0, laneRow(420));
    cairo_pattern_add_color_stop_rgba(deck, 0, 1, 0.97, 0.9, 0.34);
    cairo_pattern_add_color_stop_rgba(deck, 1, 1, 0.97, 0.9, 0.0);
    cairo_set_source(cr, deck);
    cairo_fill(cr);
    cairo_pattern_destroy(deck);
    // The far edge of the deck.
    lanePolygon(cr, offset - GUTTER, offset + 165 + GUTTER, top, top + 0.8);
    setColour(cr, rgb(60, 42, 28, 0.9));
    cairo_fill(cr);
}

void drawArrowsAndDots(cairo_t* cr, double offset) {
    // Seven aiming arrows in a V, the middle one farthest down the lane; the outer ones still
    // inside the screen.
    for (int k = -3; k <= 3; ++k) {
        // The lane's middle is 19.5 boards from its edge, so steps of five boards put each arrow
        // on the middle of a board: the 5th, 10th and so on up to the 35th.
        const double l = offset + 82.5 + k * 5 * BOARD;
        // The middle tip is at distance 96 and the outermost at 72, all 28 long.
        const double tip = 96 - 8.0 * std::abs(k);
        const double back = tip - 28;
        const double half = 0.48 * BOARD;
        // The third point lies 5 units ahead of the tail corners and cuts the notch in the back of
        // the arrow.
        laneShape(cr, {{l, tip}, {l + half, back}, {l, back + 5}, {l - half, back}});
        setColour(cr, rgb(92, 36, 22));
        cairo_fill_preserve(cr);
        setColour(cr, rgb(60, 20, 12, 0.8));
        cairo_set_line_width(cr, 0.6);
        cairo_stroke(cr);
        // A glint on the upper-left face.
        laneShape(cr, {{l, tip - 3}, {l - half * 0.55, back + 6}, {l - half * 0.25, back + 7}});
        setColour(cr, rgb(220, 140, 110, 0.55));
        cairo_fill(cr);
    }
    // The row of guide dots nearer the bowler.
    const int boards[] = {3, 5, 8, 11, 14};
    for (int side = 0; side < 2; ++side) {
        for (int b : boards) {
            // The middle of board b, counted from the left edge on one side and from the right on
            // the other, which makes the ten dots symmetrical.
            const double l = offset + (side == 0 ? (b - 0.5) * BOARD : 165 - (b - 0.5) * BOARD);
            const double y = laneRow(-52);
            const double x = laneColumn(l, y);
            const double rx = 0.42 * BOARD * laneScale(y);
            cairo_save(cr);
            cairo_translate(cr, x, y);
            // The radius grows with the lane's scale on this row, and the height is cut to 0.38 of
            // it so that the dot appears to lie flat.
            cairo_scale(cr, rx, rx * 0.38);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            setColour(cr, rgb(96, 40, 24));
            cairo_fill(cr);
        }
    }
}

void drawTitleBand(cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 240, 26);
    fillVertical(cr, 0, 26, rgb(34, 66, 150), rgb(10, 28, 86));
    cairo_rectangle(cr, 0, 0, 240, 1);
    setColour(cr, rgb(96, 132, 214));
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 25, 240, 1);
    setColour(cr, rgb(4, 10, 40));
    cairo_fill(cr);
    // A small ball beside the name.
    paintBall(cr, 12.5, 13, 7.5);
    // The dark copy is drawn first, one pixel right and down, so the white letters cover all but
    // their shadow.
    setColour(cr, rgb(0, 0, 0, 0.35));
    textAt(cr, Face::Bold, 16, "Zandrel", 25, 20);
    setColour(cr, rgb(255, 255, 255));
    textAt(cr, Face::Bold, 16, "Zandrel", 24, 19);
    // The close button: a round red button with a white cross.
    const double cx = 227, cy = 13, r = 10;
    cairo_arc(cr, cx, cy + 0.6, r + 0.6, 0, 2 * M_PI);
    setColour(cr, rgb(2, 8, 30, 0.8));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_pattern_t* g = cairo_pattern_create_radial(cx - 3, cy - 4, 1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.55, 0.5);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.86, 0.16, 0.14);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.55, 0.04, 0.05);
    cairo_set_source(cr, g);
    // Keeps the circle for the white ring stroked around it.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    setColour(cr, rgb(255, 255, 255, 0.85));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2.6);
    setColour(cr, rgb(255, 255, 255));
    cairo_move_to(cr, cx - 4.2, cy - 4.2);
    cairo_line_to(cr, cx + 4.2, cy + 4.2);
    cairo_move_to(cr, cx + 4.2, cy - 4.2);
    cairo_line_to(cr, cx - 4.2, cy + 4.2);
    cairo_stroke(cr);
}

// Paints back to front on black: floor, dimming, light, neighbouring racks, title band. The middle
// lane gets no pins here, since its pins are separate bitmaps.
Picture lanePicture() {
    Canvas c(240, 320);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    Random random(0x5A4E44524F4C); // fixed seed
    const double top = LANE_END_ROW;
    // Each pass adds one capping, to the right of its lane. The left lane's capping ends at -235 +
    // 165 + 28 + 14 = -28, exactly where the middle lane's left gutter begins.
    for (double offset : {-LANE_PITCH, 0.0, LANE_PITCH}) {
        drawGutter(cr, offset, offset - GUTTER, top);
        drawGutter(cr, offset + 165, offset + 165 + GUTTER, top);
        drawCapping(cr, offset + 165 + GUTTER, offset + 165 + GUTTER + CAPPING, top);
        drawLaneBed(cr, offset, random);
        drawArrowsAndDots(cr, offset);
    }
    // The neighbouring lanes lie in the half light.
    for (double offset : {-LANE_PITCH, LANE_PITCH}) {
        lanePolygon(cr, offset - GUTTER, offset + 165 + GUTTER, top, LANE_BOTTOM);
        setColour(cr, rgb(0, 0, 0, 0.3));
        cairo_fill(cr);
    }
    // Light from the upper left over the whole floor.
    cairo_rectangle(cr, 0, top, 240, 320 - top);
    cairo_pattern_t* light = cairo_pattern_create_linear(0, top, 240, 320);
    cairo_pattern_add_color_stop_rgba(light, 0, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(light, 0.5, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(light, 1, 0, 0, 0, 0.12);
    cairo_set_source(cr, light);
    cairo_fill(cr);
    cairo_pattern_destroy(light);
    // The racks of the neighbouring lanes, back row first.
    for (double offset : {-LANE_PITCH, LANE_PITCH}) {
        // Going from row 3 to row 0 lets nearer pins cover those behind them.
        for (int row = 3; row >= 0; --row) {
            for (int pin = 0; pin < 10; ++pin) {
                if (RACK_ROW[pin] != row) {
                    continue;
                }
                // STANDING_PIN_X holds left edges, so half the bitmap's width is needed to find
                // the pin's centre.
                const double width = pin == 6 || pin == 8 || pin == 9 ? 9 : 10;
                const double cx = STANDING_PIN_X[pin] + width / 2;
                PinPose pose = standingPose(pin, cx);
                // Inverts laneColumn on the pin's base row. The lateral position can then be
                // shifted by a whole lane and projected again, which keeps the perspective right.
                const double lateral = (cx - laneColumn(0, pose.by)) / laneScale(pose.by);
                pose.bx = laneColumn(lateral + offset, pose.by);
                // A pin is at most about 10.5 pixels wide, so beyond 8 pixels outside the picture
                // nothing of it would show.
                if (pose.bx < -8 || pose.bx > 248) {
                    continue;
                }
                paintPinReflection(cr, pose, REFLECTION_DEPTH, REFLECTION_STRENGTH * 0.8);
                paintPin(cr, pose);
                // Dimmed like their lanes.
                cairo_push_group(cr);
                // This second painting serves as a mask: its alpha limits the black veil to the
                // pin's own shape, leaving the floor around it untouched.
                paintPin(cr, pose);
                cairo_pattern_t* shape = cairo_pop_group(cr);
                setColour(cr, rgb(0, 0, 0, 0.22));
                cairo_mask(cr, shape);
                cairo_pattern_destroy(shape);
            }
        }
    }
    drawTitleBand(cr);
    return c.flatten({0, 0, 0});
}

} // namespace

// Fills ids 500 to 538: the lane, a single white pixel, 19 balls, 8 tumbling pins and 10 standing
// pins.
void drawLaneArt(Bitmaps& out) {
    out[500] = lanePicture();
    out[501] = Picture(1, 1, {255, 255, 255});
    for (int id = 502; id <= 520; ++id) {
        const BitmapSize s = *bitmapSize(id);
        out[id] = ballSprite(s.width, s.height);
    }
    const std::array<Attitude, 8> attitudes = {{{25, 70, 1.0, false},
                                                {5, 25, 1.0, false},
                                                {160, 180, 1.0, false},
                                                {-50, -15, 1.0, false},
                                                {135, 135, 0.38, true},
                                                {120, 160, 1.0, false},
                                                {185, 215, 1.0, false},
                                                {-95, -95, 0.0, false}}};
    // The attitudes follow the bitmap ids from 521. The fifth has equal limits and so a fixed tilt
    // of 135 degrees; the last has foreshorten 0, so its shortening is searched at -95 degrees.
    for (int i = 0; i < 8; ++i) {
        const BitmapSize s = *bitmapSize(521 + i);
        out[521 + i] = tumblingPin(s.width, s.height, attitudes[static_cast<std::size_t>(i)]);
    }
    for (int pin = 0; pin < 10; ++pin) {
        // Reads the finished lane at 500, so this loop must come after it.
        out[529 + pin] = standingPin(pin, out[500]);
    }
}

// The coordinates are absolute, so drawing at another size takes a scale on the context
// beforehand. The ball is painted last and covers part of the pin.
void paintIconDesign(cairo_t* cr) {
    PinPose pin;
    pin.bx = 43;
    pin.by = 60;
    pin.length = 52;
    pin.width = 18;
    pin.angle = 0.12;
    paintPin(cr, pin);
    paintBall(cr, 24, 40, 21);
}

Picture drawIcon() {
    Canvas c(ICON_SIZE, ICON_SIZE);
    paintIconDesign(c.cr());
    return c.keyed();
}

} // namespace artgen
