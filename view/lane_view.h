// The picture of every tick: an overlay screen or the lane with its cached scene.
#pragma once

#include <cstdint>

constexpr int32_t BALL_SIZES = 18;

// The menu panel's left edge (panelX) when the panel is wholly off the right edge.
constexpr int32_t PANEL_CLOSED_X = 160;

// The menu panel is out of the ball's way: closed and still, or slid past the
// right edge. Until then the ball neither rolls nor shows.
bool menuPanelAway();
extern const int32_t BALL_HALF_WIDTH[BALL_SIZES + 1]; // by ball size 1..18 (index 0 unused)
extern const int32_t BALL_HEIGHT[BALL_SIZES + 1];

// Ball size 1 (near) to 18 (far) of a distance in 24.8 lane units.
int32_t ballSize(int32_t distance);

void composeFrame();
void drawStandingPins();
void drawPinIndicator();
void drawBall();
// A live match's notice (game.laneView.notice) over the lane.
void drawLaneNotice();
