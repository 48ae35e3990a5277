// The initials page: the on-screen keyboard and the three letter slots.
#pragma once

#include <cstdint>

constexpr int32_t KEYBOARD_Y = 89;     // logical y of the keyboard picture's top edge
constexpr int32_t KEY_COUNT = 30;      // A..Z, the blank key and the three slots
constexpr int32_t KEY_BLANK = 26;      // the empty place right of Z
constexpr int32_t KEY_FIRST_SLOT = 27; // slots 0, 1, 2 in the dark box are keys 27..29

// The key (0..29) under a logical tap point for the keyboard at origin x, or -1.
// Key rectangles are inclusive; where two share an edge the lower key wins.
int32_t initialsKeyAt(int32_t originX, int32_t x, int32_t y);

// A letter or the blank fills the slot under the cursor and moves it on; a
// slot key only moves the cursor.
void applyInitialsKey(int32_t key);

// Backspace on the keyboard: the cursor moves back one slot (from the first
// to the last, as a letter moves it on from the last to the first) and that
// slot is blanked.
void eraseInitialsSlot();

// Ok: the second player's turn in a game versus a human, else the start of
// the game.
void pressInitialsOk();

// The taps of page 5: Cancel, Ok, then the keys. True when the tap was taken.
bool tapInitialsPage(int32_t x, int32_t y);

// Page 5 of the panel: keyboard, prompt, cursor, letters, Cancel and Ok.
void drawInitialsPage();
