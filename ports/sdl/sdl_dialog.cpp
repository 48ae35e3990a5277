/*
 * Turns a dialog template into boxes in screen pixels, then paints them on a canvas that is larger
 * by a whole-number scale. The layout is worked out without the scale, so the same boxes serve
 * both drawing and the test of where the pen is. Text and notes are fitted at canvas size,
 * shrinking until they fit or reach a smallest size. Drawing goes from back to front, each step
 * covering what lies under it, and keeps no state between calls.
 */
#include "ports/sdl/sdl_dialog.h"
#include "platform/platform.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int32_t CAPTION_HEIGHT = 16;      // a message dialog's caption bar
constexpr int32_t FULL_CAPTION_HEIGHT = 26; // the full-screen box's title band
constexpr int32_t TEXT_SIZE = 11;           // the system font, in screen pixels
constexpr int32_t SMALLEST_TEXT_SIZE = 7;
constexpr int32_t NOTE_SIZE = 9;   // the window's own line under a dialog's text
constexpr int32_t NOTE_MARGIN = 3; // between that line and the dialog's frame

constexpr uint32_t OPAQUE = 0xFF000000;
constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BUTTON_FACE = 0xD4D0C8;
constexpr uint32_t BUTTON_DOWN = 0x404040;

// Stretches the picture over its box by taking the nearest source pixel. With a 32-pixel-wide icon
// in a box 30 canvas pixels wide, column 15 reads source column 15 * 32 / 30 = 16. The division
// rounds down, so the index stays inside the picture. An empty box draws nothing.
void drawIcon(TextCanvas& canvas, int32_t scale, const DialogBox& box, const DialogIcon& icon) {
    if (!icon.pixels || icon.width <= 0 || icon.height <= 0) {
        return;
    }
    const int32_t width = (box.right - box.left) * scale;
    const int32_t height = (box.bottom - box.top) * scale;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t py = box.top * scale + y;
        if (py < 0 || py >= canvas.height) {
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            const int32_t px = box.left * scale + x;
            const uint32_t pixel =
                icon.pixels[(y * icon.height / height) * icon.width + x * icon.width / width];
            // Pixels are copied or skipped whole, with no blending: an alpha of zero leaves the
            // background showing.
            if (px >= 0 && px < canvas.width && (pixel >> 24) != 0) {
                canvas.pixels[py * canvas.width + px] = pixel;
            }
        }
    }
}

} // namespace

// Scales first and clips to the canvas afterwards, so a box hanging over an edge is cut off there.
// Colours come without alpha, which is added on writing.
void fillBox(TextCanvas& canvas, int32_t scale, const DialogBox& box, uint32_t colour) {
    const int32_t left = std::max(box.left * scale, 0);
    const int32_t top = std::max(box.top * scale, 0);
    const int32_t right = std::min(box.right * scale, canvas.width);
    const int32_t bottom = std::min(box.bottom * scale, canvas.height);
    for (int32_t y = top; y < bottom; ++y) {
        std::fill(canvas.pixels + y * canvas.width + left, canvas.pixels + y * canvas.width + right,
                  OPAQUE | colour);
    }
}

// Four filled strips that overlap at the corners, which does no harm as they share one opaque
// colour.
void outlineBox(TextCanvas& canvas, int32_t scale, const DialogBox& box, int32_t thickness,
                uint32_t colour) {
    fillBox(canvas, scale, {box.left, box.top, box.right, box.top + thickness}, colour);
    fillBox(canvas, scale, {box.left, box.bottom - thickness, box.right, box.bottom}, colour);
    fillBox(canvas, scale, {box.left, box.top, box.left + thickness, box.bottom}, colour);
    fillBox(canvas, scale, {box.right - thickness, box.top, box.right, box.bottom}, colour);
}

void centredText(TextCanvas& canvas, int32_t scale, const DialogBox& box, const std::string& text,
                 int32_t size, bool bold, uint32_t colour) {
    const int32_t width = textWidth(text, size, bold);
    // The edges are summed and scaled before halving, to keep the half pixel of an odd sum: edges
    // 3 and 8 at scale 3 give 33 / 2 = 16, where halving first would give 15.
    const int32_t x = (box.left + box.right) * scale / 2 - width / 2;
    const int32_t height = textLineHeight(size, bold);
    const int32_t top = (box.top + box.bottom) * scale / 2 - height / 2;
    textDraw(canvas, x, top + textAscent(size, bold), text, size, bold, colour);
}

void drawPushButton(TextCanvas& canvas, int32_t scale, const DialogBox& box,
                    const std::string& label, bool pressed, int32_t frame) {
    fillBox(canvas, scale, box, pressed ? BUTTON_DOWN : BUTTON_FACE);
    outlineBox(canvas, scale, box, frame, BLACK);
    centredText(canvas, scale, box, label, 10 * scale, true, pressed ? WHITE : BLACK);
}

// Rounds down: 140 units become 210 pixels, 5 units become 7.
int32_t dialogUnitsToPixelsX(int32_t units) {
    return units * 3 / 2;
}
int32_t dialogUnitsToPixelsY(int32_t units) {
    return units * 13 / 8;
}

// The right and bottom edges are outside, so boxes that touch share no pixel and an empty box
// holds none.
bool insideDialogBox(const DialogBox& box, int32_t x, int32_t y) {
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

DialogLayout layoutDialog(const DialogTemplate& dialog) {
    // Zeroed, so a message dialog keeps an empty icon box and drawDialog paints no icon for it.
    DialogLayout layout{};
    // Reads the client box at the time of the call, so each branch must set that box before
    // placing anything with this.
    auto inClient = [&layout](int32_t x, int32_t y, int32_t w, int32_t h) {
        const int32_t left = layout.client.left + dialogUnitsToPixelsX(x);
        const int32_t top = layout.client.top + dialogUnitsToPixelsY(y);
        return DialogBox{left, top, left + dialogUnitsToPixelsX(w), top + dialogUnitsToPixelsY(h)};
    };
    if (dialog.fullScreen) {
        layout.frame = {0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT};
        layout.caption = {0, 0, DISPLAY_WIDTH, FULL_CAPTION_HEIGHT};
        layout.client = {0, FULL_CAPTION_HEIGHT, DISPLAY_WIDTH, DISPLAY_HEIGHT};
        // The done button sits at the right end of the title band.
        layout.ok = {DISPLAY_WIDTH - 38, 4, DISPLAY_WIDTH - 4, FULL_CAPTION_HEIGHT - 4};
        layout.icon = inClient(11, 17, 20, 20);
    } else {
        // The extra 2 is one pixel of border on each side. A template 140 by 80 units gives 212 by
        // 148 pixels, placed at 14, 86 on the 240 x 320 screen, and leaves a client area of
        // exactly 210 by 130.
        const int32_t width = std::min(dialogUnitsToPixelsX(dialog.width) + 2, DISPLAY_WIDTH);
        const int32_t height =
            std::min(dialogUnitsToPixelsY(dialog.height) + CAPTION_HEIGHT + 2, DISPLAY_HEIGHT);
        const int32_t left = (DISPLAY_WIDTH - width) / 2;
        const int32_t top = (DISPLAY_HEIGHT - height) / 2;
        layout.frame = {left, top, left + width, top + height};
        layout.caption = {left + 1, top + 1, left + width - 1, top + 1 + CAPTION_HEIGHT};
        layout.client = {left + 1, layout.caption.bottom, left + width - 1, top + height - 1};
        layout.ok = inClient(dialog.okX, dialog.okY, dialog.okWidth, dialog.okHeight);
    }
    layout.text = inClient(dialog.textX, dialog.textY, dialog.textWidth, dialog.textHeight);
    return layout;
}

std::string boardAnswerNote(const std::string& verdict, const std::optional<int64_t>& rank,
                            const std::string& reason) {
    // A rank takes precedence: the verdict and reason are then left out.
    if (rank) {
        return "World board: rank " + std::to_string(*rank);
    }
    return "World board: " + latin1OfUtf8(verdict) +
           (reason.empty() ? std::string() : ": " + latin1OfUtf8(reason));
}

DialogNote fitDialogNote(const std::string& note, const DialogLayout& layout, int32_t scale) {
    DialogNote fitted{{layout.client.left + NOTE_MARGIN, layout.text.bottom,
                       layout.client.right - NOTE_MARGIN, layout.ok.top},
                      NOTE_SIZE * scale,
                      note};
    const int32_t width = (fitted.band.right - fitted.band.left) * scale;
    // Shrinks by single canvas pixels, not screen pixels, so at scale 3 the sizes run from 27 down
    // to 21 and the text stays as large as it can.
    while (fitted.pixelSize > SMALLEST_TEXT_SIZE * scale &&
           textWidth(note, fitted.pixelSize, true) > width) {
        --fitted.pixelSize;
    }
    fitted.text = fitText(note, width, fitted.pixelSize, true);
    return fitted;
}

DialogText fitDialogText(const DialogTemplate& dialog, const DialogLayout& layout, int32_t scale) {
    DialogText text{TEXT_SIZE * scale, {}};
    if (!dialog.text) {
        return text;
    }
    const int32_t boxWidth = (layout.text.right - layout.text.left) * scale;
    const int32_t boxHeight = (layout.text.bottom - layout.text.top) * scale;
    // Checks the width of each line as well as the total height, so a line still too wide after
    // wrapping also makes the text shrink.
    auto fits = [&] {
        return static_cast<int32_t>(text.lines.size()) * textLineHeight(text.pixelSize, false) <=
                   boxHeight &&
               std::none_of(text.lines.begin(), text.lines.end(), [&](const std::string& line) {
                   return textWidth(line, text.pixelSize, false) > boxWidth;
               });
    };
    text.lines = wrapText(dialog.text, boxWidth, text.pixelSize, false);
    // Each size needs a fresh wrap, since smaller letters move the line breaks. At the smallest
    // size the lines are returned whether they fit or not.
    while (text.pixelSize > SMALLEST_TEXT_SIZE * scale && !fits()) {
        --text.pixelSize;
        text.lines = wrapText(dialog.text, boxWidth, text.pixelSize, false);
    }
    return text;
}

void drawDialog(TextCanvas& canvas, int32_t scale, const DialogTemplate& dialog,
                const DialogLayout& layout, bool okPressed, const DialogIcon& icon,
                const std::string& note) {
    // Painted first, since it covers the whole frame; the border, caption, button and text go on
    // top.
    fillBox(canvas, scale, layout.frame, WHITE);
    if (!dialog.fullScreen) {
        outlineBox(canvas, scale, layout.frame, 1, BLACK);
    }
    fillBox(canvas, scale, layout.caption, CAPTION_BLUE);
    const int32_t captionSize = (dialog.fullScreen ? 12 : 10) * scale;
    if (dialog.caption) {
        const int32_t height = textLineHeight(captionSize, true);
        // Centres the line's height in the bar; the ascent added below turns its top into the
        // baseline that textDraw takes.
        const int32_t top = (layout.caption.top + layout.caption.bottom) * scale / 2 - height / 2;
        textDraw(canvas, (layout.caption.left + 4) * scale, top + textAscent(captionSize, true),
                 dialog.caption, captionSize, true, WHITE);
    }

    // The default push button: a heavier frame; dark while the pen holds it.
    drawPushButton(canvas, scale, layout.ok, "OK", okPressed, dialog.fullScreen ? 1 : 2);

    drawIcon(canvas, scale, layout.icon, icon);
    if (!note.empty()) {
        const DialogNote fitted = fitDialogNote(note, layout, scale);
        centredText(canvas, scale, fitted.band, fitted.text, fitted.pixelSize, true, BLACK);
    }

    // Tested only now, so a dialog without text still gets its caption, button and note.
    if (!dialog.text) {
        return;
    }
    const DialogText text = fitDialogText(dialog, layout, scale);
    const int32_t size = text.pixelSize;
    const int32_t boxWidth = (layout.text.right - layout.text.left) * scale;
    const int32_t lineHeight = textLineHeight(size, false);
    int32_t top = layout.text.top * scale;
    for (const std::string& line : text.lines) {
        const int32_t width = textWidth(line, size, false);
        // Full-screen text starts at the left edge of its box; in a message dialog each line is
        // centred by its own width.
        const int32_t x = dialog.fullScreen ? layout.text.left * scale
                                            : layout.text.left * scale + (boxWidth - width) / 2;
        textDraw(canvas, x, top + textAscent(size, false), line, size, false, BLACK);
        top += lineHeight;
    }
}
