// zandrel_artgen: draws the game's bitmaps and synthesises its recordings.
//
//   zandrel_artgen --out DIR                          writes DIR/bitmaps, DIR/icon, DIR/sounds
//                                                     and DIR/sprite_ids.h
//   zandrel_artgen --contact-sheet FILE.png [--from DIR]
//   zandrel_artgen --mock DIR [--from DIR]            mock-ups of the game's screens
//
// DIR/icon holds the program's icon and the desktop's PNG icons of the same design.
#include "artwork.h"
#include "catalogue.h"
#include "review.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace artgen {

// Runs the tool from its command line: it either draws all artwork and writes it to a directory,
// or makes a contact sheet or mock screens from artwork drawn afresh or read back from disk.
// makeArtwork gathers bitmaps, icon and sounds in one Artwork, which writeArtwork encodes into
// files. readBitmaps loads the pictures back from the same layout, without the sounds. main picks
// the mode and turns failures into exit codes.
Artwork makeArtwork() {
    Artwork a;
    drawLaneArt(a.bitmaps);
    drawPanelArt(a.bitmaps);
    drawScoreArt(a.bitmaps);
    drawHelpArt(a.bitmaps);
    a.icon = drawIcon();
    for (int id = FIRST_SOUND; id <= LAST_SOUND; ++id) {
        a.sounds[id] = synthesiseSound(id);
    }
    return a;
}

namespace {

// Writing and reading both take the path from here, so the two cannot drift apart.
std::string bitmapPath(const std::string& dir, int id) {
    return dir + "/bitmaps/" + std::to_string(id) + ".bmp";
}

// The game's list of sprite ids, written from the catalogue: the range, the
// count and each picture's size, so that the game and its tests take them from
// here and nowhere else.
std::string spriteIdsHeader() {
    std::string text =
        "// The sprite ids: the bitmaps the game draws, numbered FIRST_SPRITE to LAST_SPRITE.\n"
        "// Written by tools/artgen from its catalogue (tools/regenerate-artwork.sh); not edited.\n"
        "#pragma once\n\n#include <cstdint>\n\n";
    text += "constexpr int32_t FIRST_SPRITE = " + std::to_string(FIRST_BITMAP) + ";\n";
    text += "constexpr int32_t LAST_SPRITE = " + std::to_string(LAST_BITMAP) + ";\n";
    text += "constexpr int32_t SPRITE_COUNT = LAST_SPRITE - FIRST_SPRITE + 1;\n\n";
    text += "struct SpriteSize {\n    int32_t width;\n    int32_t height;\n};\n\n";
    text += "// Each picture's size in pixels, by id - FIRST_SPRITE.\n// clang-format off\n";
    text += "constexpr SpriteSize SPRITE_SIZES[SPRITE_COUNT] = {\n";
    // The rows must come out in id order without gaps, because the generated table is indexed by
    // id - FIRST_SPRITE.
    for (int id = FIRST_BITMAP; id <= LAST_BITMAP; ++id) {
        const BitmapSize size = *bitmapSize(id);
        text += "    {" + std::to_string(size.width) + ", " + std::to_string(size.height) +
                "}, // " + std::to_string(id) + "\n";
    }
    text += "};\n// clang-format on\n";
    return text;
}

// Expects dir without the sub-directories and creates them. That step throws if it fails, while a
// failed file write shows in the returned value.
bool writeArtwork(const Artwork& a, const std::string& dir) {
    for (const char* sub : {"bitmaps", "icon", "sounds"}) {
        std::filesystem::create_directories(dir + "/" + sub);
    }
    bool ok = true;
    for (const auto& [id, picture] : a.bitmaps) {
        // &= does not short-circuit, so after one failed write the remaining files are still
        // attempted and the result stays false.
        ok &= writeFile(bitmapPath(dir, id), encodeBmp(picture));
    }
    ok &= writeFile(dir + "/icon/" + std::to_string(ICON_ID) + ".bmp", encodeBmp(a.icon));
    ok &= writeDesktopIcons(dir + "/icon");
    for (const auto& [id, samples] : a.sounds) {
        ok &= writeFile(dir + "/sounds/" + std::to_string(id) + ".wav", encodeWav(samples));
    }
    const std::string ids = spriteIdsHeader();
    ok &= writeFile(dir + "/sprite_ids.h", std::vector<std::uint8_t>(ids.begin(), ids.end()));
    return ok;
}

// Stops at the first picture that cannot be read or decoded, so on false the outputs may be partly
// filled and should not be used.
bool readBitmaps(const std::string& dir, Bitmaps& out, Picture& icon) {
    std::vector<std::uint8_t> bytes;
    for (int id = FIRST_BITMAP; id <= LAST_BITMAP; ++id) {
        if (!readFile(bitmapPath(dir, id), bytes) || !decodeBmp(bytes, out[id])) {
            std::fprintf(stderr, "zandrel_artgen: cannot read %s\n", bitmapPath(dir, id).c_str());
            return false;
        }
    }
    // This name has to match the one writeArtwork builds from ICON_ID.
    return readFile(dir + "/icon/101.bmp", bytes) && decodeBmp(bytes, icon);
}

int usage() {
    std::fprintf(stderr, "usage: zandrel_artgen --out DIR\n"
                         "       zandrel_artgen --contact-sheet FILE.png [--from DIR]\n"
                         "       zandrel_artgen --mock DIR [--from DIR]\n");
    // Wrong usage exits with 2, which sets it apart from the 1 for failed reading or writing.
    return 2;
}

} // namespace

} // namespace artgen

int main(int argc, char** argv) {
    using namespace artgen;
    std::string out, sheet, mock, from;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so an argument in last place is an error whatever its name.
        // This check also keeps argv[++i] below within the list.
        if (i + 1 >= argc) {
            return usage();
        }
        if (arg == "--out") {
            out = argv[++i];
        } else if (arg == "--contact-sheet") {
            sheet = argv[++i];
        } else if (arg == "--mock") {
            mock = argv[++i];
        } else if (arg == "--from") {
            from = argv[++i];
        } else {
            return usage();
        }
    }
    // Passes when exactly one side is given: --out alone, or at least one of --contact-sheet and
    // --mock. With nothing given both sides are true, and with --out plus --mock both are false;
    // either way usage is shown. An empty value counts as not given.
    if (out.empty() == (sheet.empty() && mock.empty())) {
        return usage();
    }
    if (!out.empty()) {
        if (!writeArtwork(makeArtwork(), out)) {
            std::fprintf(stderr, "zandrel_artgen: cannot write into %s\n", out.c_str());
            return 1;
        }
        return 0;
    }
    // With --from the sounds stay empty, which is enough here, as the sheet and the mock screens
    // use pictures only.
    Artwork a;
    if (from.empty()) {
        a = makeArtwork();
    } else if (!readBitmaps(from, a.bitmaps, a.icon)) {
        return 1;
    }
    // Sheet and mock-ups can be asked for in one run. The sheet goes first, and if it cannot be
    // written the mock-ups are not made.
    if (!sheet.empty() && !writePng(sheet, contactSheet(a.bitmaps, &a.icon))) {
        std::fprintf(stderr, "zandrel_artgen: cannot write %s\n", sheet.c_str());
        return 1;
    }
    if (!mock.empty() && !writeMockScreens(a.bitmaps, mock)) {
        std::fprintf(stderr, "zandrel_artgen: cannot write into %s\n", mock.c_str());
        return 1;
    }
    return 0;
}
