// The dialogs' text as the window draws it: at every scale the wrapped lines
// fit the text box, and no word is lost or reordered.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ports/sdl/sdl_dialog.h"
#include "shell/dialogs.h"

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        found.push_back(word);
    }
    return found;
}

TEST(DialogText, FitsItsBoxAtEveryScaleWithEveryWordInOrder) {
    ASSERT_TRUE(textOpen()) << "the DejaVu fonts are missing";
    for (const int32_t id : {143, 144, 145, 103}) {
        const DialogTemplate* dialog = findDialogTemplate(id);
        ASSERT_NE(dialog, nullptr) << id;
        const DialogLayout layout = layoutDialog(*dialog);
        for (const int32_t scale : {1, 2, 3, 4}) {
            SCOPED_TRACE("dialog " + std::to_string(id) + " at scale " + std::to_string(scale));
            const DialogText text = fitDialogText(*dialog, layout, scale);
            const int32_t width = (layout.text.right - layout.text.left) * scale;
            const int32_t height = (layout.text.bottom - layout.text.top) * scale;
            EXPECT_LE(static_cast<int32_t>(text.lines.size()) *
                          textLineHeight(text.pixelSize, false),
                      height);
            std::vector<std::string> drawn;
            for (const std::string& line : text.lines) {
                EXPECT_LE(textWidth(line, text.pixelSize, false), width) << line;
                // Inside a line the blanks stand as in the text (Quick Help's doubles).
                EXPECT_NE(std::string(dialog->text).find(line), std::string::npos) << line;
                for (const std::string& word : words(line)) {
                    drawn.push_back(word);
                }
            }
            EXPECT_EQ(drawn, words(dialog->text));
        }
    }
    textClose();
}

// A link has no blanks to wrap at: it is broken into lines that fit, at its
// marks where they leave lines long enough, and none of it is lost.
TEST(DialogText, ALinkBreaksIntoLinesThatFitAndGiveItBack) {
    ASSERT_TRUE(textOpen()) << "the DejaVu fonts are missing";
    const std::string link =
        "http://127.0.0.1:41234/?match=0123456789abcdef&join="
        "AbCdEfGhIjKlMnOpQrStUv#seat=1&token=abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
    const std::string noMarks(120, 'W');
    for (const std::string& word : {link, noMarks, std::string("a")}) {
        for (const int32_t scale : {1, 2, 3}) {
            for (const int32_t width : {30, 100, 214}) {
                SCOPED_TRACE(word.substr(0, 12) + " at scale " + std::to_string(scale) +
                             ", width " + std::to_string(width));
                const int32_t size = 10 * scale;
                const std::vector<std::string> lines = breakWord(word, width * scale, size, false);
                std::string joined;
                for (const std::string& line : lines) {
                    ASSERT_FALSE(line.empty());
                    // Only a single letter may be wider than the width.
                    if (line.size() > 1) {
                        EXPECT_LE(textWidth(line, size, false), width * scale) << line;
                    }
                    joined += line;
                }
                EXPECT_EQ(joined, word);
            }
        }
    }
    // Where a mark leaves the line long enough, it ends there.
    const std::vector<std::string> lines = breakWord(link, 214 * 2, 20, false);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_NE(std::string("/?&=").find(lines[0].back()), std::string::npos) << lines[0];
    textClose();
}

TEST(DialogText, MessageBoxesAreCentredWithTheirButtonInside) {
    for (const int32_t id : {143, 144, 145}) {
        SCOPED_TRACE(id);
        const DialogLayout layout = layoutDialog(*findDialogTemplate(id));
        EXPECT_LE(std::abs(layout.frame.left + layout.frame.right - 240), 1);
        EXPECT_LE(std::abs(layout.frame.top + layout.frame.bottom - 320), 1);
        EXPECT_GE(layout.ok.left, layout.client.left);
        EXPECT_LE(layout.ok.right, layout.client.right);
        EXPECT_GE(layout.ok.top, layout.text.bottom);
        EXPECT_LE(layout.ok.bottom, layout.client.bottom);
    }
}

// The world board's answer under Post your HiScore: a line of its own between
// the text and the OK button, within the dialog, at every scale; without one
// that band holds nothing of its own.
TEST(DialogText, TheBoardsAnswerIsALineBetweenTheTextAndTheButton) {
    ASSERT_TRUE(textOpen()) << "the DejaVu fonts are missing";
    const DialogTemplate& dialog = *findDialogTemplate(144);
    const DialogLayout layout = layoutDialog(dialog);
    for (const int32_t scale : {1, 3}) {
        SCOPED_TRACE(scale);
        const int32_t width = 240 * scale;
        const auto inked = [&](const std::string& note) {
            std::vector<uint32_t> pixels(static_cast<size_t>(width) * 320 * scale, 0);
            TextCanvas canvas{pixels.data(), width, 320 * scale};
            drawDialog(canvas, scale, dialog, layout, false, DialogIcon{}, note);
            int32_t dark = 0;
            for (int32_t y = layout.text.bottom * scale; y < layout.ok.top * scale; ++y) {
                for (int32_t x = layout.frame.left * scale + 2;
                     x < (layout.frame.right - 2) * scale; ++x) {
                    dark += (pixels[static_cast<size_t>(y * width + x)] & 0xFFFFFF) < 0x808080;
                }
            }
            return dark;
        };
        // The text's last line may reach just into the band; the note adds its own.
        EXPECT_GT(inked("World board: rank 12"), inked("") + 50 * scale);
        EXPECT_LE(textWidth("World board: rank 12", 9 * scale, true),
                  (layout.text.right - layout.text.left) * scale);
    }
    textClose();
}

// The board's reason for a game it did not take is named under its verdict,
// shortened to the band's width at every scale, and nothing of it is drawn
// outside the dialog.
TEST(DialogText, TheBoardsReasonIsNamedShortenedToFit) {
    ASSERT_TRUE(textOpen()) << "the DejaVu fonts are missing";
    EXPECT_EQ(boardAnswerNote("accepted", 3, ""), "World board: rank 3");
    EXPECT_EQ(boardAnswerNote("conflict", std::nullopt, ""), "World board: conflict");
    const std::string note = boardAnswerNote(
        "rejected", std::nullopt, "ball 1: its pen points give lateral 20480, not 20736");
    EXPECT_EQ(note, "World board: rejected: ball 1: its pen points give lateral 20480, not 20736");
    // The board's words in the letters the dialogs draw.
    EXPECT_EQ(boardAnswerNote("refused", std::nullopt, "caf\xC3\xA9\n\xE2\x80\x94x\xFF"),
              "World board: refused: caf\xE9 ?x ");

    const DialogTemplate& dialog = *findDialogTemplate(144);
    const DialogLayout layout = layoutDialog(dialog);
    for (const int32_t scale : {1, 2, 3, 4}) {
        SCOPED_TRACE(scale);
        const DialogNote fitted = fitDialogNote(note, layout, scale);
        const std::string& shown = fitted.text;
        EXPECT_GE(fitted.band.left, layout.frame.left + 1);
        EXPECT_LE(fitted.band.right, layout.frame.right - 1);
        EXPECT_EQ(fitted.pixelSize, 7 * scale);
        EXPECT_LE(textWidth(shown, fitted.pixelSize, true),
                  (fitted.band.right - fitted.band.left) * scale)
            << shown;
        EXPECT_EQ(shown.rfind("World board: rejected: ball 1", 0), 0u) << shown;
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        // Cut after a whole word of the note.
        const std::string kept = shown.substr(0, shown.size() - 3);
        EXPECT_EQ(note.rfind(kept, 0), 0u) << shown;
        EXPECT_TRUE(note[kept.size()] == ' ' || note[kept.size()] == ':' ||
                    note[kept.size()] == ',')
            << shown;
        // A short one keeps its size and every letter.
        const DialogNote rank = fitDialogNote("World board: rank 12", layout, scale);
        EXPECT_EQ(rank.text, "World board: rank 12");
        EXPECT_EQ(rank.pixelSize, 9 * scale);

        const int32_t width = 240 * scale;
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * 320 * scale, 0xFFFFFFFF);
        TextCanvas canvas{pixels.data(), width, 320 * scale};
        drawDialog(canvas, scale, dialog, layout, false, DialogIcon{}, note);
        for (int32_t y = layout.text.bottom * scale; y < layout.ok.top * scale; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (x < layout.frame.left * scale || x >= layout.frame.right * scale) {
                    ASSERT_EQ(pixels[static_cast<size_t>(y * width + x)], 0xFFFFFFFF)
                        << "ink at " << x << ", " << y;
                }
            }
        }
    }
    EXPECT_EQ(fitText("x", 0, 9, true), "...");
    textClose();
}

} // namespace
