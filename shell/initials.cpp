// The initials page: each human player taps three letters on the keyboard
// picture; they land in the match's initials beside the player's game.
#include "shell/initials.h"

#include "data/game_data.h"
#include "platform/platform.h"
#include "shell/game_api.h"
#include "shell/live.h"
#include "shell/menu_panel.h"
#include "sim/match.h"
#include "view/geometry.h"

namespace {

struct KeyRect {
    int32_t x, y, width, height; // from the keyboard's origin, logical units
};

constexpr KeyRect KEYS[KEY_COUNT] = {
    {1, 1, 7, 8},   {10, 1, 7, 8},  {18, 1, 7, 8},   {26, 1, 7, 8},   {35, 1, 6, 8},
    {43, 1, 6, 8},  {51, 1, 7, 8},  {59, 1, 7, 8},   {3, 9, 3, 8},    {9, 9, 6, 8},
    {18, 9, 7, 8},  {27, 9, 6, 8},  {34, 9, 8, 8},   {43, 9, 7, 8},   {51, 9, 8, 8},
    {59, 9, 7, 8},  {0, 18, 8, 8},  {9, 17, 7, 8},   {18, 17, 7, 8},  {26, 17, 7, 8},
    {34, 17, 7, 8}, {42, 17, 8, 8}, {51, 17, 10, 8}, {1, 26, 8, 8},   {9, 26, 8, 8},
    {18, 26, 8, 8}, {26, 26, 8, 8}, {17, 38, 10, 8}, {28, 38, 10, 8}, {39, 38, 10, 8},
};

constexpr int32_t SLOTS = 3;
constexpr int32_t LETTERS = 26;

constexpr SpriteId KEYBOARD_SPRITE = 649;
constexpr SpriteId CURSOR_SPRITE = 676;
constexpr SpriteId PROMPT_PLAYER_ONE = 677;
constexpr SpriteId PROMPT_PLAYER_TWO = 678;

// Where the prompt, the cursor and the letters go: fixed points that match the
// keyboard of the fully open panel.
constexpr int32_t PROMPT_X = 9, PROMPT_Y = 98;
constexpr int32_t CURSOR_X[SLOTS] = {104, 116, 127};
constexpr int32_t CURSOR_Y = 125;
constexpr int32_t LETTER_X[SLOTS] = {105, 117, 128};
constexpr int32_t LETTER_Y = 126;

constexpr int32_t GAME_VS_HUMAN = 3;

int32_t& slot(int32_t player, int32_t cursor) {
    return game.match.initials[player][cursor];
}

} // namespace

int32_t initialsKeyAt(int32_t originX, int32_t x, int32_t y) {
    for (int32_t k = 0; k < KEY_COUNT; ++k) {
        const KeyRect& r = KEYS[k];
        const int32_t left = originX + r.x;
        const int32_t top = KEYBOARD_Y + r.y;
        if (x >= left && x <= left + r.width && y >= top && y <= top + r.height) {
            return k;
        }
    }
    return -1;
}

void eraseInitialsSlot() {
    ShellState& s = game.shell;
    s.initialsCursor = s.initialsCursor <= 0 ? SLOTS - 1 : s.initialsCursor - 1;
    slot(s.initialsPlayer, s.initialsCursor) = -1;
}

void applyInitialsKey(int32_t key) {
    ShellState& s = game.shell;
    if (key >= KEY_FIRST_SLOT && key < KEY_COUNT) {
        s.initialsCursor = key - KEY_FIRST_SLOT;
        return;
    }
    if (key < 0 || key > KEY_BLANK) {
        return;
    }
    slot(s.initialsPlayer, s.initialsCursor) = key == KEY_BLANK ? -1 : key;
    s.initialsCursor = s.initialsCursor >= SLOTS - 1 ? 0 : s.initialsCursor + 1;
}

void pressInitialsOk() {
    ShellState& s = game.shell;
    if (takeLiveInitialsOk()) {
        return; // a live match starts once the board has the seat
    }
    if (s.chosenGameType == GAME_VS_HUMAN && s.initialsPlayer != 1) {
        s.initialsPlayer = 1; // the second player types next, from where the cursor is
    } else {
        // The match with a friend this device keeps would give way to this
        // game: the player is asked first, and may go back to it instead.
        // (A kept match is on the lane from the start that resumed it.)
        if (liveMatchActive() && liveSavedMatchOpen() && !platformAskToLeaveLiveMatch()) {
            s.menuPage = PAGE_MAIN;
            backToGame();
            return;
        }
        leaveLiveForLocalGame();
        startNewGame(s.chosenGameType);
        backToGame();
        s.menuPage = 1;
    }
}

bool tapInitialsPage(int32_t x, int32_t y) {
    ShellState& s = game.shell;
    const int32_t panel = s.panelX;
    if (inCancelButton(panel, x, y)) {
        s.menuPage = 1;
        return true;
    }
    if (inOkButton(panel, x, y)) {
        pressInitialsOk();
        return true;
    }
    const int32_t key = initialsKeyAt(panel + 4, x, y);
    if (key < 0) {
        return false;
    }
    applyInitialsKey(key);
    return true;
}

void drawInitialsPage() {
    const ShellState& s = game.shell;
    const int32_t panel = s.panelX;
    drawSprite(KEYBOARD_SPRITE, panel + 4, KEYBOARD_Y);
    drawSprite(s.initialsPlayer == 1 ? PROMPT_PLAYER_TWO : PROMPT_PLAYER_ONE, PROMPT_X, PROMPT_Y);
    if (s.initialsCursor >= 0 && s.initialsCursor < SLOTS) {
        drawSprite(CURSOR_SPRITE, CURSOR_X[s.initialsCursor], CURSOR_Y);
    }
    for (int32_t c = 0; c < SLOTS; ++c) {
        const int32_t letter = slot(s.initialsPlayer, c);
        // A blank slot shows nothing; so does a value that is no letter at all
        // (a damaged save file), rather than some unrelated picture.
        if (letter >= 0 && letter < LETTERS) {
            drawSprite(LETTER_SPRITE + letter, LETTER_X[c], LETTER_Y);
        }
    }
    drawCancelButton(panel);
    drawOkButton(panel);
}
