// The icons the desktop shows for the game: the program icon's design drawn
// afresh at each size (not enlarged from its 64 pixels), anti-aliased over a
// transparent background, as PNG files named by their size; and the page's
// maskable icons, the same design on a full square of the lane's wood.
#include "artwork.h"
#include "catalogue.h"

#include <cairo.h>

namespace artgen {

namespace {

// A launcher may cut a maskable icon down to the circle of 80 % of its width
// around the middle: the design's 64 x 64 area goes into the square that
// circle holds, with a little room to spare.
constexpr double MASKABLE_DESIGN_SHARE = 0.56;

bool writeIcon(cairo_t* cr, const std::string& path) {
    cairo_surface_t* surface = cairo_get_target(cr);
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace

bool writeDesktopIcons(const std::string& dir) {
    bool ok = true;
    for (const int size : DESKTOP_ICON_SIZES) {
        Canvas c(size, size);
        cairo_save(c.cr());
        cairo_scale(c.cr(), size / static_cast<double>(ICON_SIZE),
                    size / static_cast<double>(ICON_SIZE));
        paintIconDesign(c.cr());
        cairo_restore(c.cr());
        ok &= writeIcon(c.cr(), dir + "/" + std::to_string(size) + ".png");
    }
    for (const int size : MASKABLE_ICON_SIZES) {
        Canvas c(size, size);
        cairo_set_source_rgb(c.cr(), 0xe8 / 255.0, 0xc4 / 255.0, 0x8e / 255.0);
        cairo_paint(c.cr());
        const double design = size * MASKABLE_DESIGN_SHARE;
        cairo_save(c.cr());
        cairo_translate(c.cr(), (size - design) / 2, (size - design) / 2);
        cairo_scale(c.cr(), design / ICON_SIZE, design / ICON_SIZE);
        paintIconDesign(c.cr());
        cairo_restore(c.cr());
        ok &= writeIcon(c.cr(), dir + "/maskable-" + std::to_string(size) + ".png");
    }
    return ok;
}

} // namespace artgen
