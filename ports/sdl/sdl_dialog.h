// The message dialogs and the About box as the window draws them: a caption bar,
// the text word-wrapped in its box and a default OK button, laid out on the
// 240 x 320 screen and drawn at the window's scale for crisp text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "ports/sdl/sdl_text.h"

// A rectangle in screen pixels; right and bottom exclusive.
struct DialogBox {
    int32_t left, top, right, bottom;
};

struct DialogLayout {
    DialogBox frame;   // the whole box, border included
    DialogBox caption; // the caption bar
    DialogBox client;  // below the caption: the template's coordinates start here
    DialogBox ok;      // the OK button
    DialogBox text;    // the text box
    DialogBox icon;    // the program's icon (About box only; empty otherwise)
};

// Dialog units to screen pixels for the handheld's system font.
int32_t dialogUnitsToPixelsX(int32_t units);
int32_t dialogUnitsToPixelsY(int32_t units);

DialogLayout layoutDialog(const DialogTemplate& dialog);
bool insideDialogBox(const DialogBox& box, int32_t x, int32_t y);

// An ARGB picture of the program's icon; null pixels when there is none.
struct DialogIcon {
    const uint32_t* pixels;
    int32_t width;
    int32_t height;
};

// The dialog's text as drawn at a scale: the largest size at which its wrapped
// lines fit the text box, and those lines.
struct DialogText {
    int32_t pixelSize;
    std::vector<std::string> lines;
};
DialogText fitDialogText(const DialogTemplate& dialog, const DialogLayout& layout, int32_t scale);

// The line under Post your HiScore once the world board has answered about the
// player's latest game: "World board: rank 3", or its verdict with the board's
// reason ("World board: rejected: ball 1: ..."), in the letters the dialogs
// draw.
std::string boardAnswerNote(const std::string& verdict, const std::optional<int64_t>& rank,
                            const std::string& reason);

// A note as drawn at a scale: its band (the client area's width, between the
// text box and the OK button), the largest size from 9 screen pixels down to
// 7 at which it fits that width, and its text, shortened when it does not fit
// even at 7.
struct DialogNote {
    DialogBox band;
    int32_t pixelSize;
    std::string text;
};
DialogNote fitDialogNote(const std::string& note, const DialogLayout& layout, int32_t scale);

// What the dialogs and the window's other boxes draw with, in screen pixels
// on a canvas at scale pixels per screen pixel: a box filled with an opaque
// colour (0xRRGGBB); a frame of `thickness` screen pixels just inside a box;
// one line of text centred in a box; a push button, its face dark and its
// label white while the pen holds it, in a frame `frame` screen pixels thick
// (2 for a default button).
constexpr uint32_t CAPTION_BLUE = 0x0A246A;
void fillBox(TextCanvas& canvas, int32_t scale, const DialogBox& box, uint32_t colour);
void outlineBox(TextCanvas& canvas, int32_t scale, const DialogBox& box, int32_t thickness,
                uint32_t colour);
void centredText(TextCanvas& canvas, int32_t scale, const DialogBox& box, const std::string& text,
                 int32_t size, bool bold, uint32_t colour);
void drawPushButton(TextCanvas& canvas, int32_t scale, const DialogBox& box,
                    const std::string& label, bool pressed, int32_t frame);

// Draws the dialog into a canvas that covers the whole screen at scale pixels
// per screen pixel; what lies outside the dialog is left untouched.
// A note, when given, is one more line of the window's own between the text
// and the OK button (the world board's answer under Post your HiScore), as
// fitDialogNote fits it.
void drawDialog(TextCanvas& canvas, int32_t scale, const DialogTemplate& dialog,
                const DialogLayout& layout, bool okPressed, const DialogIcon& icon,
                const std::string& note = {});
