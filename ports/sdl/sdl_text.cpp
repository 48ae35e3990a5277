/*
 * Measures, draws and breaks lines of single-byte text with two DejaVu Sans faces loaded through
 * FreeType. textOpen has to succeed first: until a face is loaded, widths are 0 and drawing does
 * nothing. Measuring and drawing both pick a face with faceFor and then walk the glyphs with
 * forEachGlyph, so a drawn line takes the same pen steps as a measured one. The line-breaking
 * functions rest on textWidth alone. The FreeType handles, and the size last set on a face, are
 * state shared by all these calls.
 */
#include "ports/sdl/sdl_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace {

constexpr const char* REGULAR_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Non-null also means that textOpen has already run, whether or not a font was found.
FT_Library library = nullptr;
FT_Face regular = nullptr;
FT_Face boldFace = nullptr;

// Falls back to the other weight when the wanted one did not load, and gives null only when
// neither did. The size is set on the shared face at each call, so the metrics read from it hold
// only until the next call.
FT_Face faceFor(int32_t pixelSize, bool bold) {
    FT_Face face = bold && boldFace ? boldFace : regular ? regular : boldFace;
    if (face) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(pixelSize, 1)));
    }
    return face;
}

// Weighted mean for a coverage of 0 to 255; the 127 rounds to nearest instead of down. Under 100,
// over 200, coverage 64: (19100 + 12800 + 127) / 255 = 125.
int32_t blend(int32_t under, int32_t over, int32_t coverage) {
    return (under * (255 - coverage) + over * coverage + 127) / 255;
}

// Walks the glyphs of a line with kerning: visit(penX, slot) sees each glyph
// that loaded, penX in 1/64 pixels from the start; returns the line's advance.
template <typename Visit>
int64_t forEachGlyph(FT_Face face, const std::string& text, FT_Int32 loadFlags, Visit visit) {
    int64_t penX = 0;
    FT_UInt previous = 0;
    // Each byte is taken as a character code, which suits Latin-1 because its codes equal the
    // first 256 of Unicode. UTF-8 has to pass through latin1OfUtf8 first.
    for (unsigned char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        // Glyph 0 is the font's missing glyph, and also marks the start of the line; neither is
        // kerned.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            penX += kern.x;
        }
        previous = glyph;
        if (FT_Load_Glyph(face, glyph, loadFlags) != 0) {
            continue;
        }
        visit(penX, face->glyph);
        penX += face->glyph->advance.x;
    }
    return penX;
}

} // namespace

// One font is enough for success. If neither loads, the library stays open and later calls return
// false without trying the files again, until textClose resets it.
bool textOpen() {
    if (library) {
        return textAvailable();
    }
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return false;
    }
    if (FT_New_Face(library, REGULAR_FONT, 0, &regular) != 0) {
        regular = nullptr;
    }
    if (FT_New_Face(library, BOLD_FONT, 0, &boldFace) != 0) {
        boldFace = nullptr;
    }
    return textAvailable();
}

// The faces go before the library that owns them. Clearing the handles lets textOpen start afresh
// and makes a second close harmless.
void textClose() {
    if (regular) {
        FT_Done_Face(regular);
    }
    if (boldFace) {
        FT_Done_Face(boldFace);
    }
    if (library) {
        FT_Done_FreeType(library);
    }
    regular = boldFace = nullptr;
    library = nullptr;
}

bool textAvailable() {
    return regular != nullptr || boldFace != nullptr;
}

int32_t textWidth(const std::string& text, int32_t pixelSize, bool bold) {
    FT_Face face = faceFor(pixelSize, bold);
    if (!face) {
        return 0;
    }
    const int64_t width = forEachGlyph(face, text, FT_LOAD_DEFAULT, [](int64_t, FT_GlyphSlot) {});
    // Rounds 1/64 pixels up, so a partly used pixel counts: 65 becomes 128 >> 6 = 2.
    return static_cast<int32_t>((width + 63) >> 6);
}

int32_t textLineHeight(int32_t pixelSize, bool bold) {
    FT_Face face = faceFor(pixelSize, bold);
    return face ? static_cast<int32_t>((face->size->metrics.height + 63) >> 6) : pixelSize;
}

int32_t textAscent(int32_t pixelSize, bool bold) {
    FT_Face face = faceFor(pixelSize, bold);
    return face ? static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6) : pixelSize;
}

// Pixels are alpha, red, green, blue from the top byte down, in rows of canvas.width. The top byte
// of colour is ignored.
void textDraw(TextCanvas& canvas, int32_t x, int32_t baseline, const std::string& text,
              int32_t pixelSize, bool bold, uint32_t colour) {
    FT_Face face = faceFor(pixelSize, bold);
    if (!face || !canvas.pixels) {
        return;
    }
    const auto red = static_cast<int32_t>((colour >> 16) & 0xFF);
    const auto green = static_cast<int32_t>((colour >> 8) & 0xFF);
    const auto blue = static_cast<int32_t>(colour & 0xFF);
    const int64_t startX = static_cast<int64_t>(x) << 6;
    forEachGlyph(face, text, FT_LOAD_RENDER, [&](int64_t penX, FT_GlyphSlot slot) {
        const FT_Bitmap& bitmap = slot->bitmap;
        // The 32 rounds the pen to the nearest pixel: x = 10 and penX = 100 give (640 + 100 + 32)
        // >> 6 = 12.
        const auto left = static_cast<int32_t>((startX + penX + 32) >> 6) + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline, while canvas rows count downwards.
        const int32_t top = baseline - slot->bitmap_top;
        for (int32_t row = 0; row < static_cast<int32_t>(bitmap.rows); ++row) {
            const int32_t py = top + row;
            if (py < 0 || py >= canvas.height) {
                continue;
            }
            const unsigned char* source = bitmap.buffer + row * bitmap.pitch;
            for (int32_t column = 0; column < static_cast<int32_t>(bitmap.width); ++column) {
                const int32_t px = left + column;
                const int32_t coverage = source[column];
                if (px < 0 || px >= canvas.width || coverage == 0) {
                    continue;
                }
                uint32_t& pixel = canvas.pixels[py * canvas.width + px];
                const auto r = blend(static_cast<int32_t>((pixel >> 16) & 0xFF), red, coverage);
                const auto g = blend(static_cast<int32_t>((pixel >> 8) & 0xFF), green, coverage);
                const auto b = blend(static_cast<int32_t>(pixel & 0xFF), blue, coverage);
                // Keeps the stronger alpha: an opaque pixel stays opaque, and a clear one takes
                // the glyph's coverage.
                const uint32_t alpha =
                    std::max((pixel >> 24) & 0xFF, static_cast<uint32_t>(coverage));
                pixel = alpha << 24 | static_cast<uint32_t>(r) << 16 |
                        static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
            }
        }
    });
}

// Blanks inside a line are kept, but those at a break or at either end of the text are dropped. A
// word wider than maxWidth gets a line of its own, uncut.
std::vector<std::string> wrapText(const std::string& text, int32_t maxWidth, int32_t pixelSize,
                                  bool bold) {
    // Words with the blanks that precede them.
    struct Word {
        std::string blanks;
        std::string letters;
    };
    std::vector<Word> words;
    size_t i = 0;
    while (i < text.size()) {
        Word word;
        while (i < text.size() && text[i] == ' ') {
            word.blanks += text[i++];
        }
        while (i < text.size() && text[i] != ' ') {
            word.letters += text[i++];
        }
        if (!word.letters.empty()) {
            words.push_back(word);
        }
    }
    std::vector<std::string> lines;
    std::string line;
    for (const Word& word : words) {
        if (line.empty()) {
            line = word.letters;
            continue;
        }
        std::string longer = line + word.blanks + word.letters;
        // The joined line is measured afresh, since kerning and rounding make the sum of separate
        // widths inexact.
        if (textWidth(longer, pixelSize, bold) <= maxWidth) {
            line = longer;
        } else {
            lines.push_back(line);
            line = word.letters;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> breakWord(const std::string& word, int32_t maxWidth, int32_t pixelSize,
                                   bool bold) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < word.size()) {
        // The longest run from start that fits, at least one letter.
        size_t end = start + 1;
        while (end < word.size() &&
               textWidth(word.substr(start, end + 1 - start), pixelSize, bold) <= maxWidth) {
            ++end;
        }
        // A mark in the first half of the run would leave a short line.
        if (end < word.size()) {
            // The line ends just after the mark. For a run from 0 to 10, a mark at 5 moves the end
            // to 6, while one at 4 is passed over. A mark found before start fails the same test.
            const size_t mark = word.find_last_of("/?&=", end - 1);
            if (mark != std::string::npos && mark >= start + (end - start) / 2) {
                end = mark + 1;
            }
        }
        lines.push_back(word.substr(start, end - start));
        start = end;
    }
    return lines;
}

// When not even the mark fits, the result is still the mark alone.
std::string fitText(const std::string& text, int32_t maxWidth, int32_t pixelSize, bool bold) {
    if (textWidth(text, pixelSize, bold) <= maxWidth) {
        return text;
    }
    const std::string mark = "...";
    const auto trimmedEnd = [](std::string line) {
        while (!line.empty() && std::string(" :,;").find(line.back()) != std::string::npos) {
            line.pop_back();
        }
        return line;
    };
    // The longest start that fits with the mark after it: the widths grow
    // with the length.
    size_t low = 0;
    size_t high = text.size();
    while (low < high) {
        // Rounding up keeps the search moving: with low 3 and high 4, rounding down would try 3
        // for ever.
        const size_t middle = (low + high + 1) / 2;
        if (textWidth(trimmedEnd(text.substr(0, middle)) + mark, pixelSize, bold) <= maxWidth) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    std::string start = text.substr(0, low);
    // Cut at a word's end: the start ends where a blank follows it.
    if (low < text.size() && text[low] != ' ') {
        const size_t blank = start.rfind(' ');
        if (blank != std::string::npos && !trimmedEnd(start.substr(0, blank)).empty()) {
            start.resize(blank);
        }
    }
    return trimmedEnd(start) + mark;
}

std::string latin1OfUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80    ? 1
                              : lead >= 0xF0 ? 4
                              : lead >= 0xE0 ? 3
                              : lead >= 0xC0 ? 2
                                             : 0;
        // Masks off the length bits of the lead byte. For C3 A9, C3 leaves 3, and 3 << 6 | 29
        // (hex) is E9.
        uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        bool whole = length != 0 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3Fu);
        }
        // Only one byte is skipped, so a good character right after a broken sequence is still
        // read.
        if (!whole) {
            out += ' ';
            ++i;
            continue;
        }
        i += length;
        // Control codes, line breaks and tabs among them, become blanks, where wrapText can break
        // a line.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            out += ' ';
        } else if (code <= 0xFF) {
            out += static_cast<char>(code);
        } else {
            out += '?';
        }
    }
    return out;
}
