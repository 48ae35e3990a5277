// The menu panel: its frame, the captions of its pages, the sliders, the initials keyboard, the
// prompts and the celebration banners.
#include "artwork.h"
#include "catalogue.h"

#include <algorithm>
#include <cmath>

namespace artgen {

namespace {

constexpr Colour INK = rgb(10, 12, 28);      // "black" captions
constexpr Colour ORANGE = rgb(238, 128, 16); // unavailable items
constexpr Colour FRAME_BLUE = rgb(22, 48, 128);
constexpr Colour TEXT_BLUE = rgb(18, 40, 120);
// An Rgb in bytes, unlike the Colour constants above, because flatten() takes its background in
// that form.
constexpr Rgb WHITE = {255, 255, 255};

Picture caption(int id, Face face, double size, Colour colour, const std::string& text,
                Align align = Align::Centre) {
    // The result is dereferenced unchecked, so id must be one that bitmapSize() knows. The label
    // box is the whole bitmap.
    const BitmapSize s = *bitmapSize(id);
    Canvas c(s.width, s.height);
    label(c.cr(), face, size, colour, text, 0, 0, s.width, s.height, align);
    return c.flatten(WHITE);
}

struct CaptionItem {
    int id;
    const char* text;
};

// Captions that share one type size.
void captionGroup(Bitmaps& out, Face face, double maxSize, std::initializer_list<CaptionItem> items,
                  Colour colour = INK) {
    std::vector<std::string> texts;
    std::vector<std::pair<double, double>> boxes;
    for (const CaptionItem& item : items) {
        // texts and boxes are filled in step, since commonSize() pairs them by index.
        const BitmapSize s = *bitmapSize(item.id);
        texts.emplace_back(item.text);
        boxes.emplace_back(s.width, s.height);
    }
    const double size = commonSize(face, texts, boxes, maxSize);
    for (const CaptionItem& item : items) {
        // Item 545 overrides the group's colour but still shares its size, so it matches 544,
        // which carries the same words.
        out[item.id] = caption(item.id, face, size, item.id == 545 ? ORANGE : colour, item.text);
    }
}

// The whole panel frame, 113 x 150 pixels, cut into its four pieces afterwards.
void panelFrame(Bitmaps& out) {
    constexpr int W = 113, H = 150;
    Canvas c(W, H);
    cairo_t* cr = c.cr();
    // A soft drop shadow to the lower left, then the card.
    roundedRect(cr, 0.5, 2.0, W - 1.5, H - 2.0, 10);
    // At alpha 0.65 the shadow lies above keyed()'s default threshold of 0.42, so it survives as a
    // solid dark tone; a value under 0.42 would turn it into key colour.
    setColour(cr, rgb(10, 14, 30, 0.65));
    cairo_fill(cr);
    roundedRect(cr, 1, 1, W - 2.0, H - 2.0, 10);
    // The gradient runs over the full height, but the white page and the title band cover most of
    // it, leaving the blue visible mainly as a border.
    fillVertical(cr, 0, H, rgb(44, 82, 180), FRAME_BLUE);
    // The white page.
    const double px = 4, py = 17, pw = W - 8.5, ph = H - 21.5;
    roundedRect(cr, px, py, pw, ph, 5);
    setColour(cr, rgb(255, 255, 255));
    cairo_fill(cr);
    // The title band: a brighter gloss over the frame's top with the product name.
    roundedRect(cr, 3, 2, W - 5.5, 14, 8);
    cairo_pattern_t* gloss = verticalGradient(2, 16, rgb(120, 164, 250), rgb(40, 84, 196));
    cairo_set_source(cr, gloss);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);
    cairo_rectangle(cr, 8, 3, W - 16, 1);
    setColour(cr, rgb(255, 255, 255, 0.45));
    cairo_fill(cr);
    paintBall(cr, 12, 9.5, 5);
    setColour(cr, rgb(8, 20, 70, 0.6));
    // Drawn first and one pixel right and down, as a shadow under the white copy that follows.
    textAt(cr, Face::Bold, 11.5, "Zandrel", 21, 14);
    setColour(cr, rgb(255, 255, 255));
    textAt(cr, Face::Bold, 11.5, "Zandrel", 20, 13);
    // The frame is keyed rather than flattened so that the area outside its rounded corners
    // becomes transparent. Cutting after this step keeps the pieces consistent along their seams.
    const Picture whole = c.keyed();
    // Three pieces stack in the left 23 columns and the fourth takes the other 90 of 113. Piece
    // 539 covers rows 0 to 16 and 541 starts at row 16, so they share that row; 541 ends where 540
    // begins, at 132.
    out[539] = whole.crop(0, 0, 23, 17);
    out[541] = whole.crop(0, 16, 23, 116);
    out[540] = whole.crop(0, 132, 23, 18);
    out[542] = whole.crop(23, 0, 90, 150);
}

Picture sliderTrack() {
    Canvas c(84, 5);
    cairo_t* cr = c.cr();
    roundedRect(cr, 0, 0, 84, 5, 2.5);
    fillVertical(cr, 0, 5, rgb(120, 168, 246), rgb(30, 70, 176));
    setColour(cr, rgb(255, 255, 255));
    for (int i = 1; i < 8; ++i) {
        // The 84 pixels divide into eight steps of 10.5. Rounding puts the seven marks on whole
        // columns, 11, 21, 32 and so on to 74, so each stays one sharp pixel wide.
        cairo_rectangle(cr, std::round(10.5 * i), 0, 1, 5);
    }
    // All the marks collect in one path and are filled together.
    cairo_fill(cr);
    return c.flatten(WHITE);
}

Picture sliderSegment(int i) {
    Canvas c(11, 5);
    cairo_t* cr = c.cr();
    // i runs from 0 to 7, so i / 7.0 covers the whole blend from bright red at 0 to dark red at 7.
    // The highlight, shade and left edge below are derived from this base.
    const Colour base = mix(rgb(255, 58, 46), rgb(120, 6, 14), i / 7.0);
    cairo_rectangle(cr, 0, 0, 11, 5);
    fillVertical(cr, 0, 5, mix(base, rgb(255, 255, 255), 0.35), mix(base, rgb(0, 0, 0), 0.25));
    cairo_rectangle(cr, 0, 0, 1, 5);
    setColour(cr, mix(base, rgb(0, 0, 0), 0.45));
    cairo_fill(cr);
    cairo_rectangle(cr, 1, 0, 10, 1);
    setColour(cr, rgb(255, 255, 255, 0.35));
    cairo_fill(cr);
    return c.flatten(WHITE);
}

// Key rectangles of the initials keyboard, logical units from its origin: x, y, width, height.
constexpr int KEYS[27][4] = {
    {1, 1, 7, 8},   {10, 1, 7, 8},  {18, 1, 7, 8},  {26, 1, 7, 8},  {35, 1, 6, 8},   {43, 1, 6, 8},
    {51, 1, 7, 8},  {59, 1, 7, 8},  {3, 9, 3, 8},   {9, 9, 6, 8},   {18, 9, 7, 8},   {27, 9, 6, 8},
    {34, 9, 8, 8},  {43, 9, 7, 8},  {51, 9, 8, 8},  {59, 9, 7, 8},  {0, 18, 8, 8},   {9, 17, 7, 8},
    {18, 17, 7, 8}, {26, 17, 7, 8}, {34, 17, 7, 8}, {42, 17, 8, 8}, {51, 17, 10, 8}, {1, 26, 8, 8},
    {9, 26, 8, 8},  {18, 26, 8, 8}, {26, 26, 8, 8}};

Picture keyboard() {
    Canvas c(101, 71);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The sprite's top-left pixel is logical (panel + 4, 89); a logical unit is 1.5 pixels and
    // the origin falls half a pixel left of the sprite's first column.
    const auto px = [](double logical) { return 1.5 * logical + 0.5; };
    const double size = 9.5;
    for (int k = 0; k < 27; ++k) {
        // The added 1 counts the last logical unit as part of the key. For A, {1, 1, 7, 8}, px(1)
        // = 2 and px(9) = 14, so the key spans 2.5 to 13.5 and leaves a gap before B at 16.
        const double x0 = px(KEYS[k][0]) + 0.5, x1 = px(KEYS[k][0] + KEYS[k][2] + 1) - 0.5;
        const double y0 = px(KEYS[k][1]) + 0.5, y1 = px(KEYS[k][1] + KEYS[k][3] + 1) - 1.0;
        // Each key is built in layers: a darker copy 0.6 lower as its base, the gradient face over
        // it, then an inset outline. The order matters, as each layer covers part of the one
        // before.
        roundedRect(cr, x0, y0 + 0.6, x1 - x0, y1 - y0, 2.2);
        setColour(cr, rgb(150, 160, 188));
        cairo_fill(cr);
        roundedRect(cr, x0, y0, x1 - x0, y1 - y0 - 0.2, 2.2);
        fillVertical(cr, y0, y1, rgb(255, 255, 255), rgb(212, 222, 242));
        roundedRect(cr, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1.2, 1.8);
        setColour(cr, rgb(120, 136, 176));
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        // The first 26 rows of KEYS must stay in alphabetical order, because the letter comes from
        // the index alone; row 26 is the blank key.
        if (k < 26) {
            const std::string letter(1, static_cast<char>('A' + k));
            setColour(cr, TEXT_BLUE);
            textCentred(cr, Face::Bold, size, letter, (x0 + x1) / 2, (y0 + y1) / 2 - 0.2);
        } else {
            // The blank key: a small space mark.
            const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2 + 2;
            cairo_move_to(cr, cx - 3.5, cy - 2);
            cairo_line_to(cr, cx - 3.5, cy);
            cairo_line_to(cr, cx + 3.5, cy);
            cairo_line_to(cr, cx + 3.5, cy - 2);
            setColour(cr, rgb(110, 126, 170));
            cairo_set_line_width(cr, 1.1);
            cairo_stroke(cr);
        }
    }
    // The dark field with the three letter places.
    roundedRect(cr, 1, 52, 99, 19, 3);
    fillVertical(cr, 52, 71, rgb(30, 32, 44), rgb(0, 0, 0));
    cairo_rectangle(cr, 3, 53, 95, 1);
    setColour(cr, rgb(255, 255, 255, 0.12));
    cairo_fill(cr);
    // Left edges of three underlines, each 15 wide. They end at 70.5, just inside the field and
    // the sprite, which both end at 71.
    for (int s : {24, 42, 59}) {
        cairo_rectangle(cr, s, 69, 15, 1.5);
        setColour(cr, rgb(70, 150, 255));
        cairo_fill(cr);
    }
    return c.flatten(WHITE);
}

Picture cursor() {
    Canvas c(18, 15);
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // A stroke is centred on its path, so insetting by 0.75 with a width of 1.5 makes the outline
    // cover exactly the outermost 1.5 pixels on every side.
    cairo_rectangle(cr, 0.75, 0.75, 16.5, 13.5);
    setColour(cr, rgb(255, 50, 40));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // A faint inner glow: one pixel wide around x = 2, it covers 1.5 to 2.5 and so meets the
    // outline without overlapping it.
    cairo_rectangle(cr, 2, 2, 14, 11);
    setColour(cr, rgb(255, 60, 40, 0.25));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    return c.flatten({0, 0, 0});
}

// A rectangular blue frame around a pale page; returns the inner box.
void blueFrame(cairo_t* cr, int w, int h) {
    // Painted from the outside in, each fill covering the middle of the last: the blue border, a
    // light top row, a dark line at inset 3 and the page at inset 4. A frame of 110 x 59 leaves a
    // page of 102 x 51.
    cairo_rectangle(cr, 0, 0, w, h);
    fillVertical(cr, 0, h, rgb(60, 110, 220), rgb(16, 40, 120));
    cairo_rectangle(cr, 0, 0, w, 1);
    setColour(cr, rgb(150, 190, 255));
    cairo_fill(cr);
    cairo_rectangle(cr, 3, 3, w - 6, h - 6);
    setColour(cr, rgb(12, 28, 90));
    cairo_fill(cr);
    cairo_rectangle(cr, 4, 4, w - 8, h - 8);
    fillVertical(cr, 4, h - 4, rgb(255, 255, 255), rgb(218, 228, 250));
}

void linesCentred(cairo_t* cr, Face face, double size, const std::vector<std::string>& lines,
                  double cx, double top, double pitch, Colour colour) {
    // Set once for all lines, as textAt() leaves the source colour alone.
    setColour(cr, colour);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Ink ink = measure(face, size, lines[i]);
        // top is the baseline of the first line, not the upper edge of its letters, and each
        // further baseline lies pitch lower. An empty string draws nothing but still takes up its
        // line.
        textAt(cr, face, size, lines[i], std::round(cx - ink.w / 2 - ink.x),
               std::round(top + pitch * static_cast<double>(i)));
    }
}

Picture prompt(const char* who) {
    Canvas c(110, 59);
    cairo_t* cr = c.cr();
    blueFrame(cr, 110, 59);
    const double size = 11.5;
    const double pitch = 14;
    const std::string first = "Please enter";
    linesCentred(cr, Face::Bold, size, {first}, 55, 18, pitch, TEXT_BLUE);
    // The second line sets the player's number in red.
    const std::string lead = who[0] == 'p' ? "player " : "Player ";
    // who must begin with a seven-character lead such as "player "; from "player ONE" this takes
    // "ONE". A string shorter than seven characters would make substr() throw.
    const std::string number = std::string(who).substr(7);
    // Advances are used instead of ink widths because they include the space that ends lead, so
    // the number starts where the pen would be after it.
    const double wLead = measure(Face::Bold, size, lead).advance;
    const double wNumber = measure(Face::Bold, size, number + "'s").advance;
    // Centres the two parts as one line on 55, half the width of 110. The three baselines of the
    // prompt are 18, 32 and 46.
    double x = std::round(55 - (wLead + wNumber) / 2);
    setColour(cr, TEXT_BLUE);
    textAt(cr, Face::Bold, size, lead, x, 18 + pitch);
    setColour(cr, rgb(214, 30, 36));
    textAt(cr, Face::Bold, size, number + "'s", x + wLead, 18 + pitch);
    linesCentred(cr, Face::Bold, size, {"initials"}, 55, 18 + 2 * pitch, pitch, TEXT_BLUE);
    return c.flatten(WHITE);
}

void star(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_path(cr);
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, starting at the top. Even ones lie at r and odd ones at
        // 0.45 r, so r = 10 alternates between 10 and 4.5 and gives five points.
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double rr = i % 2 == 0 ? r : r * 0.45;
        cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.4, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 0.62, 0.5);
    cairo_pattern_add_color_stop_rgb(g, 0.6, 0.9, 0.1, 0.1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.6, 0.02, 0.04);
    cairo_set_source(cr, g);
    // Keeps the path so that the outline below can stroke the same shape.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    setColour(cr, rgb(110, 0, 10, 0.8));
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

void redStroke(cairo_t* cr, double x0, double y0, double x1, double y1, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x0 + 0.8, y0 + 0.8);
    cairo_line_to(cr, x1 + 0.8, y1 + 0.8);
    setColour(cr, rgb(90, 0, 0, 0.5));
    // The width and the round cap stay set on the context, so the coloured stroke after this one
    // uses them too.
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    // The gradient follows the stroke from its start to its end, so the order of the end points
    // decides which end is lighter.
    cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 0.35, 0.3);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.78, 0.05, 0.08);
    cairo_set_source(cr, g);
    cairo_stroke(cr);
    cairo_pattern_destroy(g);
}

Picture banner(bool strike) {
    Canvas c(89, 33);
    cairo_t* cr = c.cr();
    blueFrame(cr, 89, 33);
    if (strike) {
        // Two crossed strokes make an X for a strike; the other branch draws a single slash for a
        // spare.
        redStroke(cr, 10, 9, 25, 24, 4.2);
        redStroke(cr, 25, 9, 10, 24, 4.2);
    } else {
        redStroke(cr, 11, 25, 24, 8, 4.6);
    }
    const std::string word = strike ? "Strike!" : "Spare!";
    // Both words use the same limits, 48 x 18 at no more than 15, but are fitted separately and
    // may end up at different sizes.
    const double size = fitSize(Face::Bold, word, 48, 18, 15);
    setColour(cr, rgb(8, 20, 80, 0.25));
    // The shadow is requested 0.6 to the right and down, but textCentred() rounds to whole pixels,
    // so on each axis the shift comes out as zero or one.
    textCentred(cr, Face::Bold, size, word, 58.6, 17.1);
    setColour(cr, TEXT_BLUE);
    textCentred(cr, Face::Bold, size, word, 58, 16.5);
    return c.flatten(WHITE);
}

Picture highScoreBanner() {
    Canvas c(212, 32);
    cairo_t* cr = c.cr();
    blueFrame(cr, 212, 32);
    // The stars mirror each other about the centre: 19 + 193 = 212, the full width. Text up to 150
    // wide around 106 spans 31 to 181 and stays between them.
    star(cr, 19, 16.5, 10);
    star(cr, 193, 16.5, 10);
    const double size = fitSize(Face::Bold, "New High Score!", 150, 20, 17);
    setColour(cr, rgb(8, 20, 80, 0.25));
    textCentred(cr, Face::Bold, size, "New High Score!", 106.6, 16.6);
    setColour(cr, TEXT_BLUE);
    textCentred(cr, Face::Bold, size, "New High Score!", 106, 16);
    return c.flatten(WHITE);
}

Picture textPanel(int w, int h, const std::vector<std::string>& lines, double size, double pitch) {
    Canvas c(w, h);
    cairo_t* cr = c.cr();
    blueFrame(cr, w, h);
    const double cap = capHeight(Face::Bold, size);
    // Height from the top of the first line's capitals to the last baseline. lines must not be
    // empty, because size() - 1 is unsigned and would wrap to a huge number.
    const double block = pitch * static_cast<double>(lines.size() - 1) + cap;
    // Adding cap turns the top of the block into its first baseline. With five lines, pitch 14 and
    // a cap of 8, the block is 64 high; in a height of 87 the first baseline rounds to 20 and the
    // last is 76.
    linesCentred(cr, Face::Bold, size, lines, w / 2.0, std::round((h - block) / 2 + cap), pitch,
                 TEXT_BLUE);
    return c.flatten(WHITE);
}

Picture opponentPrompt() {
    // Has no frame, only ink on white. The baselines 10, 22 and 34 fit three lines into 38 rows.
    Canvas c(86, 38);
    linesCentred(c.cr(), Face::Bold, 10.5, {"Please choose", "opponent", "difficulty"}, 43, 10, 12,
                 INK);
    return c.flatten(WHITE);
}

} // namespace

// Stores each picture in out under its bitmap id, replacing an entry already there. Captions
// passed to one captionGroup() call share a size, while those made by caption() directly are drawn
// at the size given, with no fitting.
void drawPanelArt(Bitmaps& out) {
    panelFrame(out);
    captionGroup(out, Face::Bold, 14,
                 {{543, "New Game"},
                  {544, "Back to Game"},
                  {545, "Back to Game"},
                  {546, "High Scores"},
                  {547, "Options"},
                  {548, "Help"}});
    out[551] = caption(551, Face::Bold, 11, INK, "Cancel");
    out[552] = caption(552, Face::Bold, 11, INK, "Ok");
    // These three are set at one fixed size and aligned left, so their first letters start at the
    // same inset.
    for (int id : {549, 550, 554}) {
        out[id] = caption(id, Face::Bold, 10.5, INK,
                          id == 549   ? "Volume"
                          : id == 550 ? "Animation"
                                      : "Lane Oil",
                          Align::Left);
    }
    out[684] = caption(684, Face::SerifItalic, 11, INK, "Throw Difficulty", Align::Left);
    out[553] = sliderTrack();
    captionGroup(out, Face::Bold, 13,
                 {{555, "One Player"},
                  {556, "Two Player"},
                  {558, "vs Human"},
                  {559, "vs Computer"},
                  {560, "Settings"}});
    // Made on its own because it needs three lines, while captionGroup() sets one line per bitmap.
    out[557] = opponentPrompt();
    for (int i = 0; i < 8; ++i) {
        // Ids 616 to 623, from the brightest segment to the darkest.
        out[616 + i] = sliderSegment(i);
    }
    out[649] = keyboard();
    out[676] = cursor();
    out[677] = prompt("player ONE");
    // The case of the first letter carries over: this prompt reads "Player", the one before it
    // "player".
    out[678] = prompt("Player TWO");
    out[679] =
        textPanel(118, 87, {"Game Over", "", "Tap the menu", "button for a", "new game"}, 11.5, 14);
    out[680] = textPanel(113, 19, {"Tap to continue"}, 10.5, 12);
    out[681] = banner(false);
    out[682] = banner(true);
    out[683] = highScoreBanner();
}

} // namespace artgen
