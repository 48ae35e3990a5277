/*
 * Measures, draws and wraps single-size text with two font faces that are loaded once and shared
 * by all calls. textOpen must succeed before text appears; without a face, widths are 0, heights
 * fall back to the pixel size and drawing does nothing. Measuring and drawing both walk the line
 * through forEachGlyph, so a measured width matches what is drawn. Positions are kept in 1/64
 * pixel along the line and rounded only at the end.
 */
#include "ports/sdl/sdl_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace {

constexpr const char* REGULAR_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

FT_Library library = nullptr;
FT_Face regular = nullptr;
FT_Face boldFace = nullptr;

// Falls back to whichever face did load, and returns null only when neither did. The size is
// stored in the shared face, so it is set again on each request; a caller reading face metrics
// must come through here first.
FT_Face faceFor(int32_t pixelSize, bool bold) {
    FT_Face face = bold && boldFace ? boldFace : regular ? regular : boldFace;
    if (face) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(pixelSize, 1)));
    }
    return face;
}

// Coverage 0 keeps the old value and 255 gives the new one; adding 127 rounds to nearest. For 200
// under 100 at coverage 128: (25400 + 12800 + 127) / 255 = 150.
int32_t blend(int32_t under, int32_t over, int32_t coverage) {
    return (under * (255 - coverage) + over * coverage + 127) / 255;
}

// Walks the glyphs of a line with kerning: visit(penX, slot) sees each glyph
// that loaded, penX in 1/64 pixels from the start; returns the line's advance.
template <typename Visit>
int64_t forEachGlyph(FT_Face face, const std::string& text, FT_Int32 loadFlags, Visit visit) {
    int64_t penX = 0;
    FT_UInt previous = 0;
    // Each byte is looked up as a character code of its own; the unsigned type keeps bytes above
    // 127 from turning negative.
    for (unsigned char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            penX += kern.x;
        }
        previous = glyph;
        if (FT_Load_Glyph(face, glyph, loadFlags) != 0) {
            continue;
        }
        // The slot belongs to the face and is overwritten by the next load, so visit must use it
        // at once and not keep it.
        visit(penX, face->glyph);
        penX += face->glyph->advance.x;
    }
    return penX;
}

} // namespace

bool textOpen() {
    // A second call does not load again. It reports the earlier result, even if that was a failure
    // to find either font; only textClose makes a new attempt at the fonts possible.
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

// The faces go before the library, since closing the library frees any face still open in it.
// Clearing the pointers lets textOpen start afresh.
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
    // Rounds up to whole pixels: 641 sixty-fourths become 11, not 10.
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
        // Adding 32 rounds the pen to the nearest pixel. The bitmap's own offsets then apply:
        // bitmap_left goes right from the pen, bitmap_top goes up from the baseline.
        const auto left = static_cast<int32_t>((startX + penX + 32) >> 6) + slot->bitmap_left;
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
                // Glyphs may hang over any edge of the canvas, so clipping is done for each pixel.
                if (px < 0 || px >= canvas.width || coverage == 0) {
                    continue;
                }
                uint32_t& pixel = canvas.pixels[py * canvas.width + px];
                const auto r = blend(static_cast<int32_t>((pixel >> 16) & 0xFF), red, coverage);
                const auto g = blend(static_cast<int32_t>((pixel >> 8) & 0xFF), green, coverage);
                const auto b = blend(static_cast<int32_t>(pixel & 0xFF), blue, coverage);
                // Taking the larger alpha keeps an opaque or dimmed background as solid as it was,
                // while on a transparent canvas the glyph brings its own coverage.
                const uint32_t alpha =
                    std::max((pixel >> 24) & 0xFF, static_cast<uint32_t>(coverage));
                pixel = alpha << 24 | static_cast<uint32_t>(r) << 16 |
                        static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
            }
        }
    });
}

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
        // Blanks at the end of the text form a word without letters and are dropped.
        if (!word.letters.empty()) {
            words.push_back(word);
        }
    }
    std::vector<std::string> lines;
    std::string line;
    for (const Word& word : words) {
        // Only the first word gets here, and its leading blanks are lost. A word too wide for
        // maxWidth still gets a line of its own, unbroken.
        if (line.empty()) {
            line = word.letters;
            continue;
        }
        std::string longer = line + word.blanks + word.letters;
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
