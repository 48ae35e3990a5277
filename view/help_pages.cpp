/*
 * Draws the current help page by clearing the work buffer's page area and then placing the sprites
 * listed for it in a constant table.
 */
#include "view/help_pages.h"

#include "data/game_data.h"
#include "platform/surface.h"
#include "view/geometry.h"

namespace {

struct Placed {
    SpriteId id;
    int32_t x, y;
};

constexpr Placed BASE = {635, 0, 0};
constexpr Placed NEXT = {642, 101, 148};
constexpr Placed PREVIOUS = {641, 0, 148};

// Entries past count are zero-filled and must not be drawn.
struct HelpPage {
    Placed items[5];
    int32_t count;
};

// Each page's pictures in drawing order.
constexpr HelpPage PAGES[HELP_PAGE_COUNT] = {
    {{BASE, {636, 85, 70}, NEXT}, 3},
    {{BASE, {637, 85, 70}, {639, 30, 103}, NEXT, PREVIOUS}, 5},
    {{BASE, {638, 85, 70}, {640, 30, 103}, NEXT, PREVIOUS}, 5},
    {{BASE, {644, 110, 70}, {643, 75, 70}, NEXT, PREVIOUS}, 5},
    {{BASE, {645, 110, 70}, {643, 75, 70}, NEXT, PREVIOUS}, 5},
    {{{646, 0, 0}, PREVIOUS, NEXT}, 3},
    {{{647, 0, 0}, PREVIOUS, NEXT}, 3},
    {{{648, 0, 0}, PREVIOUS}, 2},
};

} // namespace

void drawHelpPage() {
    // Clearing comes before the range check, so an invalid page number shows an empty page, not
    // the previous screen.
    fillWorkRect({0, 0, 240, 320}, 0);
    const int32_t page = game.shell.helpPage;
    if (page < 1 || page > HELP_PAGE_COUNT) {
        return;
    }
    // Pages count from 1, the table from 0.
    const HelpPage& p = PAGES[page - 1];
    for (int32_t i = 0; i < p.count; ++i) {
        drawSprite(p.items[i].id, p.items[i].x, p.items[i].y);
    }
}
