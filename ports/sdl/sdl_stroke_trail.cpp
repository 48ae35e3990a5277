/*
 * Records one stroke as a list of screen pixels and draws it as a coloured line. trailBegin opens
 * a stroke, trailAdd extends it and trailLift closes it; the last two do nothing unless the phase
 * is Drawing. The caller passes in the time, and the colour is worked out anew from it at each
 * draw. A trail that has faded out therefore stays in phase Fading with alpha 0 until the next
 * trailBegin or trailClear.
 */
#include "ports/sdl/sdl_stroke_trail.h"

#include <algorithm>

namespace {

constexpr TrailInk RED = {220, 24, 24, 255};
constexpr TrailInk GREY = {128, 128, 128, 255};

// Falls in a straight line from 255 to 0: 100 ms into a span of 400 gives 255 - 63 = 192. The
// early return also keeps the subtraction from going below zero.
uint8_t fade(uint64_t sinceLift, uint64_t span) {
    if (sinceLift >= span) {
        return 0;
    }
    return static_cast<uint8_t>(255 - sinceLift * 255 / span);
}

} // namespace

void trailBegin(StrokeTrail& trail, int32_t x, int32_t y) {
    trail.phase = StrokeTrail::Phase::Drawing;
    trail.refused = false;
    trail.points.clear();
    trail.points.push_back({x, y});
}

void trailAdd(StrokeTrail& trail, int32_t x, int32_t y) {
    if (trail.phase != StrokeTrail::Phase::Drawing || trail.points.size() >= TRAIL_POINTS) {
        return;
    }
    // There is a last point to read, because trailBegin stores one when it sets Drawing.
    const StrokeTrail::Point& last = trail.points.back();
    if (last.x != x || last.y != y) {
        trail.points.push_back({x, y});
    }
}

void trailLift(StrokeTrail& trail, bool refused, uint64_t nowMs) {
    if (trail.phase != StrokeTrail::Phase::Drawing) {
        return;
    }
    trail.phase = StrokeTrail::Phase::Fading;
    trail.refused = refused;
    trail.liftedMs = nowMs;
}

void trailClear(StrokeTrail& trail) {
    trail.phase = StrokeTrail::Phase::Off;
    trail.points.clear();
}

TrailInk trailInk(const StrokeTrail& trail, uint64_t nowMs) {
    switch (trail.phase) {
    case StrokeTrail::Phase::Off:
        return {0, 0, 0, 0};
    case StrokeTrail::Phase::Drawing:
        return RED;
    case StrokeTrail::Phase::Fading:
        break;
    }
    // The times are unsigned, so a nowMs before the lift would otherwise wrap to a huge age and
    // hide the trail.
    const uint64_t since = nowMs > trail.liftedMs ? nowMs - trail.liftedMs : 0;
    if (!trail.refused) {
        TrailInk ink = RED;
        ink.a = fade(since, TRAIL_FADE_MS);
        return ink;
    }
    TrailInk ink = GREY;
    // 400 ms after the lift, the fade is 100 ms into its 200, giving 255 - 127 = 128.
    ink.a = since < REFUSED_HOLD_MS ? 255 : fade(since - REFUSED_HOLD_MS, REFUSED_FADE_MS);
    return ink;
}

bool trailFading(const StrokeTrail& trail, uint64_t nowMs) {
    return trail.phase == StrokeTrail::Phase::Fading && trailInk(trail, nowMs).a > 0;
}

void drawStrokeTrail(SDL_Renderer* renderer, const StrokeTrail& trail, uint64_t nowMs,
                     const SDL_Rect& picture, int32_t scale) {
    const TrailInk ink = trailInk(trail, nowMs);
    if (ink.a == 0 || trail.points.empty()) {
        return;
    }
    std::vector<SDL_Point> line(trail.points.size());
    // As wide as one pixel of the game's screen, so the line looks the same at
    // every scale.
    const int32_t width = std::max(1, scale);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, ink.r, ink.g, ink.b, ink.a);
    // Thickness comes from drawing the whole line once for each offset in a width by width square.
    // At scale 3, screen column 10 covers output columns 30 to 32 of the picture.
    for (int32_t dx = 0; dx < width; ++dx) {
        for (int32_t dy = 0; dy < width; ++dy) {
            for (size_t i = 0; i < trail.points.size(); ++i) {
                line[i].x = picture.x + trail.points[i].x * scale + (scale - width) / 2 + dx;
                line[i].y = picture.y + trail.points[i].y * scale + (scale - width) / 2 + dy;
            }
            // A line needs two points, so a stroke that has not moved yet is drawn as a dot.
            if (line.size() == 1) {
                SDL_RenderDrawPoint(renderer, line[0].x, line[0].y);
            } else {
                SDL_RenderDrawLines(renderer, line.data(), static_cast<int>(line.size()));
            }
        }
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
}
