// The icons the desktop shows for the game: the program icon's design drawn
// afresh at each size (not enlarged from its 64 pixels), anti-aliased over a
// transparent background, as PNG files named by their size.
#include "artwork.h"
#include "catalogue.h"

#include <cairo.h>

namespace artgen {

bool writeDesktopIcons(const std::string& dir) {
    bool ok = true;
    for (const int size : DESKTOP_ICON_SIZES) {
        Canvas c(size, size);
        cairo_save(c.cr());
        cairo_scale(c.cr(), size / static_cast<double>(ICON_SIZE),
                    size / static_cast<double>(ICON_SIZE));
        paintIconDesign(c.cr());
        cairo_restore(c.cr());
        cairo_surface_t* surface = cairo_get_target(c.cr());
        cairo_surface_flush(surface);
        const std::string path = dir + "/" + std::to_string(size) + ".png";
        ok &= cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }
    return ok;
}

} // namespace artgen
