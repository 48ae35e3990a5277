// Pictures for looking at the artwork: the contact sheet and mock-ups of the game's screens.
#pragma once

#include "artwork.h"

#include <string>

namespace artgen {

// All bitmaps in one picture, each with its number and size; key pixels show as a checkerboard.
Picture contactSheet(const Bitmaps& bitmaps, const Picture* icon);

// Screens composed from the bitmaps at the game's drawing positions, written as PNG files
// (lane.png, lane-end.png, menu-*.png, help-1.png .. help-8.png, scorecard.png, banners.png).
bool writeMockScreens(const Bitmaps& bitmaps, const std::string& dir);

} // namespace artgen
