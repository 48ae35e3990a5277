// The initials page: the on-screen keyboard and the three letter slots.
#pragma once

#include <cstdint>

// The key (0..29) under a logical tap point for the keyboard at origin x, or -1.
int32_t initialsKeyAt(int32_t originX, int32_t x, int32_t y);
void applyInitialsKey(int32_t key);
void drawInitialsPage();
