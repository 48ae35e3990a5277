// The help pages: the base picture with the handheld computer, the captions, the stroke arrows
// and diagrams, the bottom bar with its "Previous" and "Next", the text pages and the credits.
#include "artwork.h"
#include "catalogue.h"

#include <algorithm>
#include <cmath>

namespace artgen {

namespace {

// Paints help pictures 635 to 648 with cairo and stores them in the caller's map. drawHelpArt at
// the end calls one builder for each picture; a builder draws on its own Canvas and returns it
// flattened onto white. The full pages and the two bar buttons share bottomBar, so a button
// matches the strip of the page it belongs to. Picture 635 shows a shrunken picture 500, which
// must already be in the map. The helpers also share the state of the cairo context: arrowHead
// leaves a path for its caller to fill, and the source colour is set before textAt is called.
constexpr Rgb WHITE = {255, 255, 255};
constexpr Colour HEADING = rgb(18, 40, 120);
constexpr Colour CAPTION = rgb(26, 72, 200);
constexpr Colour BODY = rgb(28, 30, 48);
constexpr Colour GREEN = rgb(16, 150, 44);
constexpr Colour STROKE_RED = rgb(226, 30, 36);
// The captions 644 and 645 call these two lines blue and green in words, so a change of colour
// needs a change of text as well.
constexpr Colour LINE_BLUE = rgb(30, 90, 230);
constexpr Colour LINE_GREEN = rgb(20, 170, 60);

constexpr int BAR_TOP = 222; // page rows 222..239 hold the bottom bar
// 222 + 18 = 240, so the bar ends exactly at the foot of a page; 18 is also the catalogue height
// of pictures 641 and 642.
constexpr int BAR_HEIGHT = 18;

// The bottom bar in page coordinates; draw with the context translated for a part of it.
void bottomBar(cairo_t* cr, bool withExit) {
    cairo_rectangle(cr, 0, BAR_TOP, 240, BAR_HEIGHT);
    fillVertical(cr, BAR_TOP, BAR_TOP + BAR_HEIGHT, rgb(244, 248, 255), rgb(206, 220, 244));
    cairo_rectangle(cr, 0, BAR_TOP, 240, 1);
    setColour(cr, rgb(120, 142, 196));
    cairo_fill(cr);
    if (withExit) {
        // The dividers stand just outside the two button pictures: "Previous" covers columns 0..89
        // and "Next" 151..238, so 90 and 150 stay visible between them, and "Exit" gets the 59
        // columns 91..149.
        for (int x : {90, 150}) {
            cairo_rectangle(cr, x, BAR_TOP + 3, 1, BAR_HEIGHT - 6);
            setColour(cr, rgb(130, 148, 190));
            cairo_fill(cr);
        }
        label(cr, Face::Bold, 12, GREEN, "Exit", 91, BAR_TOP + 1, 59, BAR_HEIGHT - 1);
    }
}

// Adds a triangle to the path but does not fill it. (x, y) is the middle of the base, the tip lies
// size further along (dx, dy), and the corners lie 0.75 * size to either side. The direction may
// have any length except zero, because it is divided by that length. For x = 7, direction (-1, 0)
// and size 4.5 the tip is at 2.5.
void arrowHead(cairo_t* cr, double x, double y, double dx, double dy, double size) {
    const double len = std::hypot(dx, dy);
    dx /= len;
    dy /= len;
    cairo_move_to(cr, x + dx * size, y + dy * size);
    cairo_line_to(cr, x - dy * size * 0.75, y + dx * size * 0.75);
    cairo_line_to(cr, x + dy * size * 0.75, y - dx * size * 0.75);
    cairo_close_path(cr);
}

// Cuts columns x0 to x0 + w - 1 out of the page's bar and puts an arrow and a word on them.
Picture barButton(int x0, int w, const std::string& text, bool next) {
    Canvas c(w, BAR_HEIGHT);
    cairo_t* cr = c.cr();
    cairo_save(cr);
    // Moves page point (x0, 222) to the picture's corner, so the bar is drawn at its page position
    // and only the wanted part lands on the canvas. The restore below returns to picture
    // coordinates for the arrow and the label.
    cairo_translate(cr, -x0, -BAR_TOP);
    bottomBar(cr, false);
    cairo_restore(cr);
    const double size = 12;
    const Ink ink = measure(Face::Bold, size, text);
    const double cy = BAR_HEIGHT / 2.0 + 0.5;
    setColour(cr, GREEN);
    if (next) {
        // For the 88 wide "Next", right is 82: the arrow's base is at 81, its tip at 85.5, and the
        // text is set flush right in a box ending at 74.
        const double right = w - 6;
        arrowHead(cr, right - 1, cy, 1, 0, 4.5);
        cairo_fill(cr);
        label(cr, Face::Bold, size, GREEN, text, 0, 1, right - 8, BAR_HEIGHT - 1, Align::Right);
    } else {
        arrowHead(cr, 7, cy, -1, 0, 4.5);
        cairo_fill(cr);
        label(cr, Face::Bold, size, GREEN, text, 11, 1, ink.w + 4, BAR_HEIGHT - 1, Align::Left);
    }
    return c.flatten(WHITE);
}

// A word-wrapped paragraph whose words may be bold; returns the baseline after the last line.
struct Word {
    // Holds no spaces: words drops them and paragraph puts the gaps back as it sets the line.
    std::string text;
    // Chooses both the bold face and the second colour in paragraph.
    bool bold;
};

// Lists the bold words first, then the plain ones: "Lane Oil" and "sets the" give Lane, Oil
// (bold), sets, the. An empty lead adds nothing, which makes a wholly plain paragraph.
std::vector<Word> words(const std::string& boldLead, const std::string& rest) {
    std::vector<Word> out;
    const auto split = [&](const std::string& s, bool bold) {
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t j = s.find(' ', i);
            if (j == std::string::npos) {
                j = s.size();
            }
            // Leading or doubled spaces give j == i and produce no empty word.
            if (j > i) {
                out.push_back({s.substr(i, j - i), bold});
            }
            i = j + 1;
        }
    };
    split(boldLead, true);
    split(rest, false);
    return out;
}

double paragraph(cairo_t* cr, const std::vector<Word>& ws, double x, double baseline, double width,
                 double size, double pitch, Colour colour, Colour boldColour) {
    double pen = x;
    for (const Word& w : ws) {
        const Face face = w.bold ? Face::Bold : Face::Sans;
        const double advance = measure(face, size, w.text).advance;
        // The gap is measured in the plain face after bold words too, so spacing is the same
        // throughout the line.
        const double space = measure(Face::Sans, size, " ").advance;
        // A word moves down only if something already stands on the line; one wider than the whole
        // line therefore stays where it is and leaves no empty line above it. The gap after the
        // last word is not counted, since the test comes before it is added.
        if (pen > x && pen + advance > x + width) {
            pen = x;
            baseline += pitch;
        }
        setColour(cr, w.bold ? boldColour : colour);
        textAt(cr, face, size, w.text, pen, baseline);
        pen += advance + space;
    }
    // The result is already one pitch below the last line, so callers add only the extra gap they
    // want.
    return baseline + pitch;
}

// Blue caption text on white, as large as fits its box.
Picture captionPicture(int w, int h, const std::string& text) {
    double size = 13;
    std::vector<std::string> lines;
    // Tries sizes from 13 down in quarter steps and stops at the first that fits. If none does,
    // the loop ends with size 7 and the lines wrapped for 7.25, and the caption is drawn that way.
    for (; size > 7; size -= 0.25) {
        lines = wrapText(Face::Bold, size, text, w - 2);
        const double pitch = std::round(size * 1.18);
        // Height needed: capitals of the first line, one pitch for each further line and a quarter
        // of the size for descenders. At size 13 the pitch is 15, so four lines need the capital
        // height + 45 + 3.25. The 2 taken off h leaves a pixel above and below.
        if (capHeight(Face::Bold, size) + pitch * static_cast<double>(lines.size() - 1) +
                    size * 0.25 <=
                h - 2 &&
            std::all_of(lines.begin(), lines.end(), [&](const std::string& l) {
                // Wrapping alone does not settle the width: a line whose ink is still too wide
                // sends the loop on to a smaller size.
                return measure(Face::Bold, size, l).w <= w - 2;
            })) {
            break;
        }
    }
    Canvas c(w, h);
    cairo_t* cr = c.cr();
    const double pitch = std::round(size * 1.18);
    setColour(cr, CAPTION);
    double baseline = std::round(1 + capHeight(Face::Bold, size));
    for (const std::string& l : lines) {
        textAt(cr, Face::Bold, size, l, 1, baseline);
        baseline += pitch;
    }
    return c.flatten(WHITE);
}

// Strokes the same Bézier curve twice, first as a faint shadow 0.8 pixels right and down, then in
// red on top. Round caps and joins, the width and the red source stay set in the context
// afterwards.
void redCurve(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2,
              double x3, double y3, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, x0 + 0.8, y0 + 0.8);
    cairo_curve_to(cr, x1 + 0.8, y1 + 0.8, x2 + 0.8, y2 + 0.8, x3 + 0.8, y3 + 0.8);
    setColour(cr, rgb(120, 0, 0, 0.25));
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    // The shadow's stroke cleared the path, so the curve has to be built again; the line width
    // carries over.
    cairo_move_to(cr, x0, y0);
    cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
    setColour(cr, STROKE_RED);
    cairo_stroke(cr);
}

// The pen stroke as an arrow drawn upward: strong = false bends it slightly, true strongly.
Picture strokeArrow(int w, int h, bool strong) {
    Canvas c(w, h);
    cairo_t* cr = c.cr();
    const double x0 = 6, y0 = h - 4.0, x3 = w - 6.5, y3 = 9;
    // The strong bend keeps both control points near the left edge, so the line climbs almost
    // straight and turns right only near the top. For 21 x 64 they are (5.5, 24.3) and (6, 13)
    // with the end at (14.5, 9).
    const double c1x = strong ? 5.5 : 6.5, c1y = strong ? h * 0.38 : h * 0.45;
    const double c2x = strong ? 6.0 : x0 + (x3 - x0) * 0.45, c2y = strong ? 13.0 : 16.0 + h * 0.1;
    redCurve(cr, x0, y0, c1x, c1y, c2x, c2y, x3, y3, 3.2);
    setColour(cr, STROKE_RED);
    // A Bézier curve arrives along the line from its second control point to its end, so this
    // difference turns the head the way the stroke is going.
    arrowHead(cr, x3, y3, x3 - c2x, y3 - c2y, 5.0);
    cairo_fill(cr);
    return c.flatten(WHITE);
}

Picture strokeDiagram() {
    Canvas c(45, 96);
    cairo_t* cr = c.cr();
    // The blue line along the start of the stroke, the green one along its end.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 5, 93);
    cairo_line_to(cr, 7, 38);
    setColour(cr, LINE_BLUE);
    cairo_stroke(cr);
    cairo_move_to(cr, 20, 27);
    cairo_line_to(cr, 43, 5);
    setColour(cr, LINE_GREEN);
    cairo_stroke(cr);
    // Drawn after the two straight lines, so the red stroke lies over them wherever they meet.
    redCurve(cr, 11, 92, 12, 60, 15, 36, 36, 14, 3.4);
    setColour(cr, STROKE_RED);
    arrowHead(cr, 37, 13, 1, -0.9, 5);
    cairo_fill(cr);
    return c.flatten(WHITE);
}

// The handheld computer showing the game, with the pen stroke on its screen.
void handheld(cairo_t* cr, const Picture& lane) {
    const double x = 8, y = 6, w = 92, h = 144;
    // Shadow, body, bezel.
    roundedRect(cr, x + 2, y + 3, w, h, 12);
    setColour(cr, rgb(20, 30, 60, 0.25));
    cairo_fill(cr);
    roundedRect(cr, x, y, w, h, 12);
    cairo_pattern_t* body = cairo_pattern_create_linear(x, y, x + w, y + h);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.86, 0.89, 0.96);
    cairo_pattern_add_color_stop_rgb(body, 0.5, 0.62, 0.67, 0.79);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.38, 0.42, 0.54);
    cairo_set_source(cr, body);
    // Keeps the outline in the path, so the stroke below can draw the edge of the same shape.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    setColour(cr, rgb(40, 48, 76));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    roundedRect(cr, x + 5, y + 12, w - 10, 108, 4);
    setColour(cr, rgb(20, 24, 40));
    cairo_fill(cr);
    // The speaker slot.
    roundedRect(cr, x + 36, y + 5, 20, 2.5, 1.2);
    setColour(cr, rgb(50, 58, 86));
    cairo_fill(cr);
    // The screen: the lane picture scaled down.
    const double sx = x + 9, sy = y + 16, sw = w - 18, sh = sw * 4 / 3;
    // cairo paints from surfaces, so the lane picture is first put on a canvas of its own size.
    Canvas screen(lane.width, lane.height);
    screen.paintPicture(lane, 0, 0);
    cairo_save(cr);
    cairo_rectangle(cr, sx, sy, sw, sh);
    cairo_clip(cr);
    cairo_translate(cr, sx, sy);
    cairo_scale(cr, sw / lane.width, sh / lane.height);
    cairo_surface_t* s = cairo_get_target(screen.cr());
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    // Standing pins and the ball, as the game would show them.
    cairo_restore(cr);
    // The restore above dropped the scaling together with the clip. The clip is set again, but
    // pins and stroke are now placed in page pixels through k, so line widths are not shrunk.
    cairo_save(cr);
    cairo_rectangle(cr, sx, sy, sw, sh);
    cairo_clip(cr);
    const double k = sw / 240.0;
    // Back row first, so that nearer pins cover those behind them.
    for (int row = 3; row >= 0; --row) {
        for (int p = 0; p < 10; ++p) {
            if (RACK_ROW[p] != row) {
                continue;
            }
            PinPose pose;
            // The 5 goes from the sprite's column to the middle of its 10 pixel width: the head
            // pin gives 117 + 5 = 122, which lands at 17 + 122 * k = 54.6 on the page.
            pose.bx = sx + (STANDING_PIN_X[p] + 5) * k;
            pose.by = sy + (pinBaseRow(row) + 1) * k;
            // Every pin's axis ends at the same screen row, so a nearer row, whose base lies
            // lower, gets a longer pin.
            pose.length = (pinBaseRow(row) + 1 - PIN_TOP_ROW) * k;
            pose.width = 9.6 * k;
            paintPin(cr, pose);
        }
    }
    // The pen stroke drawn up the lane, and the stylus at its end.
    const auto at = [&](double px, double py) { return std::pair{sx + px * k, sy + py * k}; };
    const auto [ax, ay] = at(112, 300);
    const auto [bx, by] = at(110, 250);
    const auto [c1x, c1y] = at(116, 215);
    const auto [ex, ey] = at(138, 190);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, ax, ay);
    cairo_curve_to(cr, bx, by, c1x, c1y, ex, ey);
    setColour(cr, STROKE_RED);
    cairo_set_line_width(cr, 2.2);
    cairo_stroke(cr);
    // Painted after the stroke, with its centre 8 lane rows above the stroke's start and a radius
    // of 9, so it covers that end.
    paintBall(cr, sx + 112 * k, sy + 292 * k, 9 * k);
    cairo_restore(cr);
    // Glass sheen.
    cairo_move_to(cr, sx, sy);
    cairo_line_to(cr, sx + sw * 0.55, sy);
    cairo_line_to(cr, sx, sy + sh * 0.4);
    cairo_close_path(cr);
    setColour(cr, rgb(255, 255, 255, 0.08));
    cairo_fill(cr);
    // The hardware buttons under the screen.
    const double by0 = y + h - 14;
    for (const double cx : {x + 13, x + w - 13}) {
        cairo_arc(cr, cx, by0, 6, 0, 2 * M_PI);
        fillVertical(cr, by0 - 6, by0 + 6, rgb(120, 130, 160), rgb(50, 58, 86));
    }
    cairo_arc(cr, x + w / 2, by0, 9, 0, 2 * M_PI);
    fillVertical(cr, by0 - 9, by0 + 9, rgb(150, 160, 190), rgb(56, 64, 96));
    cairo_arc(cr, x + w / 2, by0, 4, 0, 2 * M_PI);
    setColour(cr, rgb(200, 206, 224));
    cairo_fill(cr);
}

Picture basePicture(const Picture& lane) {
    Canvas c(240, 240);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    handheld(cr, lane);
    setColour(cr, HEADING);
    textAt(cr, Face::Bold, 15, "Throwing the", 110, 26);
    textAt(cr, Face::Bold, 15, "ball is easy!", 110, 45);
    cairo_rectangle(cr, 110, 54, 118, 2);
    cairo_pattern_t* g = cairo_pattern_create_linear(110, 0, 228, 0);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.1, 0.3, 0.85, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.1, 0.3, 0.85, 0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    bottomBar(cr, true);
    return c.flatten(WHITE);
}

void pageHeading(cairo_t* cr, const std::string& text, double baseline) {
    setColour(cr, HEADING);
    textAt(cr, Face::Bold, 14, text, 10, baseline);
    const double w = measure(Face::Bold, 14, text).advance;
    // The rule runs 30 pixels past the text, and its gradient fades to nothing over that same
    // length.
    cairo_rectangle(cr, 10, baseline + 4, w + 30, 1.5);
    cairo_pattern_t* g = cairo_pattern_create_linear(10, 0, 10 + w + 30, 0);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.1, 0.3, 0.85, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.1, 0.3, 0.85, 0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// Each section is a heading with its paragraphs, and each paragraph a bold lead, which may be
// empty, with the plain text after it.
Picture textPage(
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>&
        sections) {
    Canvas c(240, 240);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    double baseline = 22;
    const double size = 11, pitch = 14;
    for (const auto& [heading, paragraphs] : sections) {
        pageHeading(cr, heading, baseline);
        baseline += 22;
        for (const auto& [lead, rest] : paragraphs) {
            // With the pitch inside the returned value, the next paragraph starts 19 rows below
            // the last line: a first paragraph of one line at 44 puts the second at 63.
            baseline =
                paragraph(cr, words(lead, rest), 12, baseline, 218, size, pitch, BODY, HEADING) + 5;
        }
        baseline += 6;
    }
    // Drawn last, so it covers whatever reaches row 222. Nothing above shrinks or cuts the text;
    // the sections passed in have to be short enough.
    bottomBar(cr, true);
    return c.flatten(WHITE);
}

Picture creditsPage() {
    Canvas c(240, 240);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A band with the ball rolling into a small rack.
    cairo_rectangle(cr, 0, 0, 240, 70);
    fillVertical(cr, 0, 70, rgb(34, 66, 150), rgb(10, 28, 86));
    for (int row = 3; row >= 0; --row) {
        for (int i = 0; i <= row; ++i) {
            PinPose pose;
            // Row r holds r + 1 pins, 9 pixels apart and centred on column 200. Row 3 spans 186.5
            // to 213.5 and is painted first, so the front pin, 9 rows lower, ends up on top.
            pose.bx = 200 + (i - row / 2.0) * 9.0;
            pose.by = 40 + (3 - row) * 3.0;
            pose.length = 26;
            pose.width = 8;
            paintPin(cr, pose);
        }
    }
    paintBall(cr, 162, 42, 10);
    // The title is set twice: this faint black copy, one pixel right and down, is the shadow under
    // the white one.
    setColour(cr, rgb(0, 0, 0, 0.35));
    textAt(cr, Face::Bold, 30, "Zandrel", 13, 45);
    setColour(cr, rgb(255, 255, 255));
    textAt(cr, Face::Bold, 30, "Zandrel", 12, 44);
    setColour(cr, rgb(190, 210, 255));
    textAt(cr, Face::Sans, 11, "Version 1.0", 14, 61);
    double baseline = 90;
    setColour(cr, HEADING);
    textAt(cr, Face::Bold, 12, "Ten-pin bowling for the pen.", 12, baseline);
    baseline += 24;
    pageHeading(cr, "Credits", baseline);
    baseline += 20;
    const std::pair<std::string, std::string> lines[] = {
        {"Game:", "the Zandrel project."},
        {"Pictures and sounds:", "drawn and synthesised by the project's own generator."},
        {"Type:", "DejaVu Sans and DejaVu Serif."},
    };
    for (const auto& [lead, rest] : lines) {
        baseline = paragraph(cr, words(lead, rest), 12, baseline, 218, 10.5, 13, BODY, HEADING) + 4;
    }
    setColour(cr, rgb(110, 120, 150));
    // Sits at row 214, just above the bar, unless the credits run longer and push it down.
    textAt(cr, Face::Sans, 10, "Thanks for playing!", 12, std::max(baseline + 2, 214.0));
    bottomBar(cr, true);
    return c.flatten(WHITE);
}

} // namespace

void drawHelpArt(Bitmaps& out) {
    // at() throws if picture 500 is not in the map, so drawLaneArt has to run before this. The
    // sizes passed below repeat the catalogue's entries by hand, and a change to one needs the
    // same change in the other.
    out[635] = basePicture(out.at(500));
    out[636] = captionPicture(
        102, 102,
        "Start near the bottom of the lane, at the spot where you want the ball to start from.");
    out[637] = captionPicture(
        103, 102,
        "Draw a line towards the pins, curving the line to put spin on the ball if you need it.");
    out[638] = captionPicture(109, 72, "The more curve you use, the more spin is put on the ball.");
    out[639] = strokeArrow(26, 48, false);
    out[640] = strokeArrow(21, 64, true);
    out[641] = barButton(0, 90, "Previous", false);
    out[642] = barButton(151, 88, "Next", true);
    out[643] = strokeDiagram();
    out[644] =
        captionPicture(63, 96, "The start of your curved throw sets the direction (blue line)");
    out[645] = captionPicture(72, 96,
                              "The last part of a curved throw puts spin on the ball (green line)");
    out[646] = textPage(
        {{"Options Menu:",
          {{"Animation", "sets the speed of the game's animations, such as the ball travelling "
                         "down the lane."},
           {"Lane Oil", "sets the length of the oiled part of the lane, from about 20 to about 40 "
                        "feet. The ball begins to hook where the oil ends."},
           {"Throw Difficulty", "controls how your pen stroke is turned into the throw."}}}});
    out[647] = textPage(
        {{"Options Menu:",
          {{"", "The higher the throw difficulty, the more accurate your stroke must be, the "
                "longer the line must be drawn, and fast strokes are not allowed."}}},
         {"Score Display:",
          {{"", "Tapping the score display shows the entire score sheet. Tap the sheet again to "
                "return to the lane."}}}});
    out[648] = creditsPage();
}

} // namespace artgen
