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
        const uint64_t span = refused ? REFUSED_FADE_MS : TRAIL_FADE_MS;
        const TrailInk lifted = trailInk(t, 1000);
        EXPECT_EQ(lifted.a, 255);
        EXPECT_EQ(lifted.r == lifted.g, refused); // grey when it did not count
        const TrailInk half = trailInk(t, 1000 + span / 2);
        EXPECT_GT(half.a, 100);
        EXPECT_LT(half.a, 155);
        EXPECT_TRUE(trailFading(t, 1000 + span - 1));
        EXPECT_EQ(trailInk(t, 1000 + span).a, 0);
        EXPECT_FALSE(trailFading(t, 1000 + span));
    }
    EXPECT_LT(REFUSED_FADE_MS, TRAIL_FADE_MS); // a refused stroke is gone sooner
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

// Drawn with SDL's software renderer into a surface: the line runs through the
// middle of each enlarged pixel, leaves the rest of the picture alone, and
// nothing is left once it has faded.
TEST(StrokeTrail, DrawsThroughThePixelMiddlesAtTheWindowsScale) {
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
    // Width 2 in the middle of the 6-pixel column at 10 + 12: columns 24 and 25.
    EXPECT_EQ(pixel(24, 40), 0xDC1818u);
    EXPECT_EQ(pixel(25, 40), 0xDC1818u);
    EXPECT_EQ(pixel(23, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(26, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(24, 20), 0xFFFFFFu); // above its top point (row 4 * 6 + 2)
    EXPECT_EQ(pixel(24, 26), 0xDC1818u);

    trailLift(trail, true, 0);
    clear();
    drawStrokeTrail(renderer, trail, 0, picture, 6);
    EXPECT_EQ(pixel(24, 40), 0x808080u);
    clear();
    drawStrokeTrail(renderer, trail, REFUSED_FADE_MS, picture, 6);
    EXPECT_EQ(pixel(24, 40), 0xFFFFFFu);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

} // namespace
