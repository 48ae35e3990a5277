// The stroke the player draws, shown over the game's picture at the window's
// own resolution: a red line one screen pixel wide while the pen is down on the
// lane, fading once the pen is lifted; grey for a moment, then fading, when the
// stroke did not count.
// It is drawn on the window only: the game's frame never sees it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

struct StrokeTrail {
    enum class Phase { Off, Drawing, Fading };
    struct Point {
        int32_t x, y; // screen pixels
    };
    Phase phase = Phase::Off;
    bool refused = false;
    uint64_t liftedMs = 0;
    std::vector<Point> points;
};

struct TrailInk {
    uint8_t r, g, b, a; // a == 0: nothing to draw
};

constexpr uint64_t TRAIL_FADE_MS = 400;
// A refused stroke stays grey long enough to be seen, then fades: half a second.
constexpr uint64_t REFUSED_HOLD_MS = 300;
constexpr uint64_t REFUSED_FADE_MS = 200;
constexpr size_t TRAIL_POINTS = 1024; // far beyond a stroke up the lane

void trailBegin(StrokeTrail& trail, int32_t x, int32_t y);
// A further point of the stroke; ignored unless the pen is down.
void trailAdd(StrokeTrail& trail, int32_t x, int32_t y);
void trailLift(StrokeTrail& trail, bool refused, uint64_t nowMs);
void trailClear(StrokeTrail& trail);

// The colour the trail is drawn in at a moment.
TrailInk trailInk(const StrokeTrail& trail, uint64_t nowMs);
// Whether the trail is still fading, so the window must be drawn again soon.
bool trailFading(const StrokeTrail& trail, uint64_t nowMs);

// Draws the trail over a picture placed at `picture`, `scale` output pixels to
// a screen pixel: a line as wide as one screen pixel at every scale, each point
// covering its enlarged pixel.
void drawStrokeTrail(SDL_Renderer* renderer, const StrokeTrail& trail, uint64_t nowMs,
                     const SDL_Rect& picture, int32_t scale);
