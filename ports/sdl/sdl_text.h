// Text for the window's own drawings ("Loading..." and the dialogs): DejaVu Sans
// through FreeType, drawn into 32-bit ARGB pictures at the window's real scale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 32-bit ARGB picture (0xAARRGGBB), rows of width pixels.
struct TextCanvas {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
};

// Loads the regular and bold faces; false when neither can be loaded (the
// window then runs without text).
bool textOpen();
void textClose();
bool textAvailable();

int32_t textWidth(const std::string& text, int32_t pixelSize, bool bold);
int32_t textLineHeight(int32_t pixelSize, bool bold);
int32_t textAscent(int32_t pixelSize, bool bold);
// Draws one line with its baseline at y, blending the colour (0xRRGGBB) over
// what is there.
void textDraw(TextCanvas& canvas, int32_t x, int32_t baseline, const std::string& text,
              int32_t pixelSize, bool bold, uint32_t colour);
// Breaks the text into lines no wider than maxWidth at its blanks; blanks inside
// a line are kept as they stand, those at a break are dropped.
std::vector<std::string> wrapText(const std::string& text, int32_t maxWidth, int32_t pixelSize,
                                  bool bold);
// A word with no blanks in it (a link) broken into lines no wider than
// maxWidth: each line ends after its last '/', '?', '&' or '=' in the second
// half of what fits, or else after the last letter that fits (one at
// least); the lines together are the word, letter for letter.
std::vector<std::string> breakWord(const std::string& word, int32_t maxWidth, int32_t pixelSize,
                                   bool bold);
// The line as it fits maxWidth: whole when it does, else cut after its last
// word that leaves room for "..." (after a letter when no word does), the
// blanks and the ':' ',' ';' before the cut dropped.
std::string fitText(const std::string& text, int32_t maxWidth, int32_t pixelSize, bool bold);
// The lines are drawn a byte a letter, the byte being the letter's code
// (Latin-1): UTF-8 text from elsewhere in those letters, a character beyond
// them shown as '?', a control character or a broken sequence as a blank.
std::string latin1OfUtf8(const std::string& text);
