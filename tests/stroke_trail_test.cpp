// The drawn stroke over the window's picture: when it shows, in what colour,
// how it fades, and where its line falls at a scale.
#include <gtest/gtest.h>

#include <SDL.h>

#include "ports/sdl/sdl_stroke_trail.h"

namespace {

TEST(StrokeTrail, RedWhileDrawnThenFadesRedOrGreyAfterTheLift) {
    StrokeTrail trail;
    EXPECT_EQ(trailInk(trail, 0).a, 0);
    trailAdd(trail, 5, 5); // no pen down yet: nothing
    EXPECT_TRUE(trail.points.empty());
    trailBegin(trail, 120, 300);
    trailAdd(trail, 120, 300); // the same pixel again is no new point
    trailAdd(trail, 121, 290);
    EXPECT_EQ(trail.points.size(), 2u);
    const TrailInk drawing = trailInk(trail, 5000);
    EXPECT_EQ(drawing.a, 255);
    EXPECT_GT(drawing.r, 2 * drawing.g);

    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        StrokeTrail t = trail;
        trailLift(t, refused, 1000);
        trailAdd(t, 122, 280); // after the lift: nothing more
        EXPECT_EQ(t.points.size(), 2u);
        // A refused stroke stays whole for a moment before it fades.
        const uint64_t hold = refused ? REFUSED_HOLD_MS : 0;
        const uint64_t span = refused ? REFUSED_FADE_MS : TRAIL_FADE_MS;
        const TrailInk lifted = trailInk(t, 1000);
        EXPECT_EQ(lifted.a, 255);
        EXPECT_EQ(lifted.r == lifted.g, refused); // grey when it did not count
        EXPECT_EQ(trailInk(t, 1000 + hold).a, 255);
        const TrailInk half = trailInk(t, 1000 + hold + span / 2);
        EXPECT_GT(half.a, 100);
        EXPECT_LT(half.a, 155);
        EXPECT_TRUE(trailFading(t, 1000 + hold + span - 1));
        EXPECT_EQ(trailInk(t, 1000 + hold + span).a, 0);
        EXPECT_FALSE(trailFading(t, 1000 + hold + span));
    }
    // Long enough to be seen: about half a second in all.
    EXPECT_GE(REFUSED_HOLD_MS + REFUSED_FADE_MS, 450u);
    EXPECT_LE(REFUSED_HOLD_MS + REFUSED_FADE_MS, 600u);
}

TEST(StrokeTrail, KeepsAtMostItsPointsAndIsClearedWhole) {
    StrokeTrail trail;
    trailBegin(trail, 0, 0);
    for (int32_t i = 1; i < 5000; ++i) {
        trailAdd(trail, i % 240, i % 2);
    }
    EXPECT_EQ(trail.points.size(), TRAIL_POINTS);
    trailClear(trail);
    EXPECT_TRUE(trail.points.empty());
    EXPECT_EQ(trailInk(trail, 0).a, 0);
}

// Drawn with SDL's software renderer into a surface: the line is as wide as an
// enlarged pixel, covers the pixels it runs through, leaves the rest of the
// picture alone, and nothing is left once it has faded.
TEST(StrokeTrail, DrawsOneScreenPixelWideAtTheWindowsScale) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 100, 100, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    auto pixel = [&](int x, int y) {
        return static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF;
    };
    auto clear = [&] {
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderClear(renderer);
    };
    StrokeTrail trail;
    trailBegin(trail, 2, 10);
    trailAdd(trail, 2, 4); // straight up one column
    const SDL_Rect picture{10, 0, 80, 100};
    clear();
    drawStrokeTrail(renderer, trail, 0, picture, 6);
    SDL_RenderPresent(renderer);
    // The whole 6-pixel column at 10 + 12: columns 22 to 27, rows 24 to 65.
    for (int x = 22; x <= 27; ++x) {
        EXPECT_EQ(pixel(x, 40), 0xDC1818u) << x;
    }
    EXPECT_EQ(pixel(21, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(28, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(24, 23), 0xFFFFFFu); // above its top point's pixel (row 4 * 6)
    EXPECT_EQ(pixel(24, 24), 0xDC1818u);
    EXPECT_EQ(pixel(24, 65), 0xDC1818u); // its bottom point's pixel ends at row 10 * 6 + 5
    EXPECT_EQ(pixel(24, 66), 0xFFFFFFu);

    trailLift(trail, true, 0);
    clear();
    drawStrokeTrail(renderer, trail, 0, picture, 6);
    EXPECT_EQ(pixel(24, 40), 0x808080u);
    clear();
    drawStrokeTrail(renderer, trail, REFUSED_HOLD_MS, picture, 6);
    EXPECT_EQ(pixel(24, 40), 0x808080u); // still grey a moment later
    clear();
    drawStrokeTrail(renderer, trail, REFUSED_HOLD_MS + REFUSED_FADE_MS, picture, 6);
    EXPECT_EQ(pixel(24, 40), 0xFFFFFFu);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

} // namespace
