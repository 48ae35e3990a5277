/*
 * Draws a match's marks and running totals, either as a four-frame strip on the lane or as a full
 * card. Both views go through the same two slot helpers, which check range and visibility, so
 * callers may ask for slots that do not exist yet. Everything is read from the match record and
 * nothing in it is changed. The card's grid must be drawn before its contents, because the grid
 * clears the screen.
 */
#include "view/score_display.h"

#include <algorithm>

#include "platform/surface.h"
#include "view/geometry.h"

namespace {

constexpr SpriteId GLYPH = 601; // + mark value or digit
constexpr SpriteId FIRST_BOX = 596;
constexpr SpriteId JOINING_BOX = 597;
constexpr SpriteId LAST_BOX = 598;
constexpr SpriteId THIRD_ROLL_BOX = 599;
constexpr SpriteId RETURN_TO_GAME = 600;
constexpr SpriteId PLAYER_LABEL = 634;
constexpr SpriteId NUMBER_SPRITE = 584; // + n shows n
constexpr int32_t MARK_SLOTS = 30;
constexpr int32_t TOTAL_SLOTS = 20;

// Mark slot k of a sheet, if it is among the slots shown. A frame's first
// slot holding the strike marker shows nothing.
void drawMarkSlot(const ScoreSheet& s, int32_t k, bool firstOfFrame, int32_t x, int32_t y) {
    // The strip can ask for slots past the shown marks, so both the shown count and the array size
    // bound k before it is used as an index.
    if (k >= s.marksShown || k < 0 || k >= MARK_SLOTS) {
        return;
    }
    const int32_t m = s.marks[k];
    if (firstOfFrame && m == MARK_STRIKE_SLOT) {
        return;
    }
    drawSprite(GLYPH + m, x, y);
}

void drawTotal(const ScoreSheet& s, int32_t f, int32_t x, int32_t y) {
    // The range tests come first so that the totals array is read only with a valid index.
    if (f >= s.framesShown || f < 0 || f >= TOTAL_SLOTS || s.totals[f] == TOTAL_UNKNOWN) {
        return;
    }
    drawNumber3(s.totals[f], x, y);
}

} // namespace

// Right-aligns n in three digit places 8 units apart. It must be 0 to 999, since each digit is
// added to a sprite id. 205 gives 2, 0, 5, the zero drawn because a hundreds digit precedes it; 7
// draws only the units, at x + 16.
void drawNumber3(int32_t n, int32_t x, int32_t y) {
    const int32_t h = n / 100;
    const int32_t t = (n - 100 * h) / 10;
    const int32_t u = n - 100 * h - 10 * t;
    if (h > 0) {
        drawSprite(GLYPH + h, x, y);
    }
    if (t > 0 || h > 0) {
        drawSprite(GLYPH + t, x + 8, y);
    }
    drawSprite(GLYPH + u, x + 16, y);
}

void drawMiniScoreboard() {
    static constexpr int32_t MX[8] = {23, 36, 49, 61, 74, 86, 99, 111};
    static constexpr int32_t TX[4] = {21, 47, 72, 97};
    drawSpriteAtPixel(FIRST_BOX, 28, 0);
    drawSpriteAtPixel(JOINING_BOX, 68, 0);
    drawSpriteAtPixel(JOINING_BOX, 106, 0);
    drawSpriteAtPixel(LAST_BOX, 144, 0);

    const ScoreSheet& s = game.match.sheets[game.match.currentPlayer == 1 ? 1 : 0];
    // With 7 marks shown the strip starts at slot 0; with 8, d is 8 / 2 - 3 = 1, so it covers
    // slots 2 to 9 and totals 1 to 4.
    const int32_t c = s.marksShown;
    // The strip moves along two slots at a time so the current frame stays in view.
    const int32_t d = c >= 7 ? c / 2 - 3 : 0;
    for (int32_t i = 0; i < 8; ++i) {
        drawMarkSlot(s, 2 * d + i, i % 2 == 0, MX[i], 4);
    }
    for (int32_t j = 0; j < 4; ++j) {
        drawTotal(s, d + j, TX[j], 16);
    }
}

void drawScoreCardGrid() {
    fillWorkRect({0, 0, 240, 320}, 0);
    drawSpriteAtPixel(RETURN_TO_GAME, 178, 3);
    drawSpriteAtPixel(PLAYER_LABEL, 4, 40);
    drawSpriteAtPixel(NUMBER_SPRITE + 1, 50, 39);
    drawSpriteAtPixel(PLAYER_LABEL, 4, 143);
    drawSpriteAtPixel(NUMBER_SPRITE + 2, 50, 142);
    static constexpr int32_t ROWS[4] = {57, 96, 159, 198};
    for (const int32_t y : ROWS) {
        drawSpriteAtPixel(FIRST_BOX, 3, y);
        drawSpriteAtPixel(JOINING_BOX, 43, y);
        drawSpriteAtPixel(JOINING_BOX, 81, y);
        drawSpriteAtPixel(JOINING_BOX, 119, y);
    }
    // Frames 1 to 6 end in the last box; frames 7 to 10 in the third-roll box.
    for (const int32_t y : {57, 159}) {
        drawSpriteAtPixel(JOINING_BOX, 157, y);
        drawSpriteAtPixel(LAST_BOX, 195, y);
    }
    for (const int32_t y : {96, 198}) {
        drawSpriteAtPixel(THIRD_ROLL_BOX, 157, y);
    }
}

void drawCardInitials(const int32_t letters[3], int32_t y) {
    for (int32_t l = 0; l < 3; ++l) {
        // A negative entry leaves its place blank; 0 is the first letter.
        if (letters[l] >= 0) {
            drawSprite(LETTER_SPRITE + letters[l], 58 + 10 * l, y);
        }
    }
}

void drawCardSheet(const ScoreSheet& s, int32_t dy) {
    static constexpr int32_t MARK_X[12] = {6, 19, 32, 44, 57, 69, 82, 94, 107, 119, 132, 144};
    static constexpr int32_t TOTAL_X[6] = {4, 30, 55, 80, 105, 130};
    for (int32_t k = 0; k < 12; ++k) {
        drawMarkSlot(s, k, k % 2 == 0, MARK_X[k], 41 + dy);
    }
    for (int32_t f = 0; f < 6; ++f) {
        drawTotal(s, f, TOTAL_X[f], 53 + dy);
    }
    // Slots 12 to 19 reuse the first eight columns, one row lower.
    for (int32_t k = 12; k < 20; ++k) {
        drawMarkSlot(s, k, k % 2 == 0, MARK_X[k - 12], 67 + dy);
    }
    // The tenth frame's third ball; slot 20 is never shown.
    drawMarkSlot(s, 21, false, 107, 67 + dy);
    for (int32_t f = 6; f < 10; ++f) {
        drawTotal(s, f, TOTAL_X[f - 6], 79 + dy);
    }
}

void drawScoreCard() {
    const MatchRecord& m = game.match;
    drawCardInitials(m.initials[0], 26);
    if (m.playerCount > 1 && !m.vsComputer) {
        drawCardInitials(m.initials[1], 94); // the computer has no initials
    }
    for (int32_t i = 0; i < std::min(m.playerCount, 2); ++i) {
        // The grid's second block lies 102 pixels below its first (159 - 57); 68 is two thirds of
        // that.
        drawCardSheet(m.sheets[i], i == 0 ? 0 : 68);
    }
}
