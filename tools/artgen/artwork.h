// The generator of the game's pictures and recordings.
#pragma once

#include "paint.h"
#include "picture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace artgen {

using Bitmaps = std::map<int, Picture>;

struct Artwork {
    Bitmaps bitmaps;                                 // FIRST_BITMAP..LAST_BITMAP
    Picture icon;                                    // 101
    std::map<int, std::vector<std::uint8_t>> sounds; // 132..138, samples only
};

Artwork makeArtwork();

// The groups of pictures, each adding its ids to the map.
void drawLaneArt(Bitmaps& out);  // 500..538: lane picture, white pixel, balls and pins
void drawPanelArt(Bitmaps& out); // 539..560, 616..623, 649, 676..684: the menu panel
void drawScoreArt(Bitmaps& out); // 561..615, 624..634, 650..675, 685, 686: lane and card
void drawHelpArt(Bitmaps& out);  // 635..648: help pages (uses 500)
Picture drawIcon();
// The icon's pin and ball on a 64 x 64 drawing area (ICON_SIZE), for any scale.
void paintIconDesign(cairo_t* cr);
// The desktop's icons: the same design drawn at each size, with a real alpha channel.
constexpr int DESKTOP_ICON_SIZES[] = {32, 48, 64, 128, 256};
bool writeDesktopIcons(const std::string& dir);
// The page's maskable icons (maskable-SIZE.png): the design on an opaque background that
// fills the square, kept inside the middle circle that every launcher's mask leaves whole.
constexpr int MASKABLE_ICON_SIZES[] = {192, 512};

std::vector<std::uint8_t> synthesiseSound(int id);

// Shared painters.

// An upright or tumbling pin. The pin's axis runs from its base (bx, by) to its top; angle is
// the tilt from upright in radians (clockwise on screen); length is the on-screen axis length
// and width the widest diameter.
struct PinPose {
    double bx = 0, by = 0;
    double length = 30;
    double width = 10;
    double angle = 0;
    double foreshorten = 1.0; // < 1: the axis points toward or away from the viewer
    bool showBase = false;    // draw the base face (axis pointing at the viewer)
};
void paintPin(cairo_t* cr, const PinPose& pose);
// The reflection of an upright pin in the polished lane, below its base.
void paintPinReflection(cairo_t* cr, const PinPose& pose, double depth, double strength);
// The dark blue ball centred on (cx, cy).
void paintBall(cairo_t* cr, double cx, double cy, double r);

// Lane geometry on the screen.
// The game's projection tables: logical row of a distance (index: whole lane units + 94) and the
// lateral scale of a logical row (index: 199 - row).
int laneTY(int i);
int laneTW(int i);
// Screen column (real) of lateral position `lateral` (lane units) on screen row sy: a straight
// line fitted to the game's integer projection.
double laneColumn(double lateral, double sy);
// Screen row (real) of distance `distance` (lane units, -94 at the launch point).
double laneRow(double distance);
// Screen column of each standing-pin sprite (pins 0 head pin .. 9) and the pin's row in the rack
// (0 front .. 3 back).
constexpr int STANDING_PIN_X[10] = {117, 105, 128, 94, 117, 139, 84, 106, 128, 150};
constexpr int RACK_ROW[10] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3};
// Screen rows of the pin bases for pin rows 0 (head pin) to 3 (back row), and the end of the lane.
constexpr int PIN_TOP_ROW = 129;
int pinBaseRow(int pinRow);
constexpr double LANE_END_ROW = 158.5;
// Horizontal scale (screen pixels per lane unit) on screen row sy.
double laneScale(double sy);

} // namespace artgen
