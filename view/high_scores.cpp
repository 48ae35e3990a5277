#include "view/high_scores.h"

#include "data/game_data.h"
#include "sim/upcalls.h"
#include "view/geometry.h"
#include "view/score_display.h"

namespace {

// The weights and the offset of the high-score code. Players quote the code
// together with their initials and scores, so these must never change.
// Every weight is a distinct prime, so swapping two letters, swapping the two
// games or moving a game to another difficulty always changes the code; the
// offset keeps a fresh entry (blank initials, no score) well above 0000.
constexpr int32_t CODE_ENTRY_WEIGHT = 101;
constexpr int32_t CODE_LETTER_WEIGHTS[2][3] = {{31, 37, 41}, {43, 47, 53}};
constexpr int32_t CODE_BEST_GAME_WEIGHT = 17;
constexpr int32_t CODE_SECOND_GAME_WEIGHT = 13;
constexpr int32_t CODE_OFFSET = 1361;

constexpr SpriteId GLYPH = 601;            // + digit
constexpr SpriteId DIFFICULTY_DIGIT = 602; // + entry index shows the difficulty 1..8
constexpr SpriteId CODE_LABEL = 685;
constexpr SpriteId DIFFICULTY_LABEL = 686;

int32_t score(const ScoreSheet& s) {
    return s.totals[9];
}

// Copies a game into a slot of the table; the slot's finished byte and the
// bytes after it keep what they held.
void copyGame(ScoreSheet& to, const ScoreSheet& from) {
    const uint8_t finished = to.finished;
    uint8_t padding[3];
    for (int i = 0; i < 3; ++i) {
        padding[i] = to.padding[i];
    }
    to = from;
    to.finished = finished;
    for (int i = 0; i < 3; ++i) {
        to.padding[i] = padding[i];
    }
}

void copyInitials(int32_t to[3], const int32_t from[3]) {
    for (int i = 0; i < 3; ++i) {
        to[i] = from[i];
    }
}

} // namespace

void captureHighScores() {
    // Only the eight entries exist; a damaged difficulty enters nothing.
    if (game.highScoreIndex < 0 || game.highScoreIndex >= HIGH_SCORE_ENTRIES) {
        return;
    }
    MatchRecord& m = game.match;
    HighScoreEntry& e = game.highScores.entries[game.highScoreIndex];
    // The computer's game is never entered.
    const int32_t players = m.vsComputer ? 1 : (m.playerCount > 1 ? 2 : 1);
    for (int32_t p = 0; p < players; ++p) {
        // A live match's other seat is the other device's to keep.
        if (m.liveSeat != 0 && m.liveSeat != p + 1) {
            continue;
        }
        const int32_t s = score(m.sheets[p]);
        for (int32_t slot = 0; slot < 2; ++slot) {
            if (score(e.games[slot]) >= s) {
                continue; // a tie keeps the stored game
            }
            game.shell.celebrationKind = 3;
            if (slot == 0) {
                copyInitials(e.gameInitials[1], e.gameInitials[0]);
                copyGame(e.games[1], e.games[0]);
            }
            copyInitials(e.gameInitials[slot], m.initials[p]);
            copyGame(e.games[slot], m.sheets[p]);
            break;
        }
    }
}

int32_t highScoreCode(int32_t entryIndex) {
    if (entryIndex < 0 || entryIndex >= HIGH_SCORE_ENTRIES) {
        return 0;
    }
    const HighScoreEntry& e = game.highScores.entries[entryIndex];
    int32_t code = CODE_OFFSET + CODE_ENTRY_WEIGHT * entryIndex +
                   CODE_BEST_GAME_WEIGHT * score(e.games[0]) +
                   CODE_SECOND_GAME_WEIGHT * score(e.games[1]);
    for (int g = 0; g < 2; ++g) {
        for (int l = 0; l < 3; ++l) {
            code += CODE_LETTER_WEIGHTS[g][l] * e.gameInitials[g][l];
        }
    }
    return code;
}

void highScoreCodeDigits(int32_t code, int32_t digits[4]) {
    // Truncating divisions: every digit of a negative code is 0 or below.
    digits[0] = (code / 1000) % 10;
    digits[1] = (code / 100) % 10;
    digits[2] = (code / 10) % 10;
    digits[3] = code % 10;
    for (int i = 0; i < 4; ++i) {
        if (digits[i] < 0) {
            digits[i] = 0;
        }
    }
}

void drawHighScorePage() {
    const int32_t page = game.shell.highScorePage;
    if (page < 0 || page >= HIGH_SCORE_ENTRIES) {
        return;
    }
    const HighScoreEntry& e = game.highScores.entries[page];
    int32_t digits[4];
    highScoreCodeDigits(highScoreCode(page), digits);
    for (int32_t i = 0; i < 4; ++i) {
        drawSprite(GLYPH + digits[i], 70 + 7 * i, 1);
    }
    drawSprite(CODE_LABEL, 1, 1);
    drawSprite(DIFFICULTY_LABEL, 1, 12);
    drawSprite(DIFFICULTY_DIGIT + page, 70, 12);
    drawCardInitials(e.gameInitials[0], 26);
    drawCardInitials(e.gameInitials[1], 94);
    drawCardSheet(e.games[0], 0);
    drawCardSheet(e.games[1], 68);
}
