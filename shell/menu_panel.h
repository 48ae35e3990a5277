// The sliding menu panel and its five pages.
#pragma once

#include <cstdint>

#include "view/lane_view.h" // PANEL_CLOSED_X

constexpr int32_t PANEL_OPEN_X = 85; // panelX with the panel fully in
constexpr int32_t PANEL_SLIDE = 10;  // logical units per frame
constexpr int32_t CLICK_TONE = 800;  // a consumed tap, and a refused Back to Game
constexpr int32_t PANEL_STOP_TONE = 500;

constexpr int32_t PAGE_MAIN = 1;
constexpr int32_t PAGE_OPTIONS = 2;
constexpr int32_t PAGE_NEW_GAME = 3;
constexpr int32_t PAGE_OPPONENT = 4;
constexpr int32_t PAGE_INITIALS = 5;

// One frame of the panel: advance the slide, then draw the frame and the page.
void drawMenuPanel();

// The taps on the current page (panel open). True when the tap was taken.
bool tapMenuPage(int32_t x, int32_t y);

void backToGame();
void toggleMenuPanel();
void openMenuPanelIfIdle();

// The Cancel and Ok buttons that several pages share, at the panel's left edge x.
bool inCancelButton(int32_t panelX, int32_t x, int32_t y);
bool inOkButton(int32_t panelX, int32_t x, int32_t y);
void drawCancelButton(int32_t panelX);
void drawOkButton(int32_t panelX);

// A slider row at the panel's left edge x: the value a tap at x sets (1..8),
// or 0 in the row's last column, which touches no segment.
int32_t sliderValueAt(int32_t panelX, int32_t x);
