// What the window asks of X11 itself, kept apart: Xlib's macros (None, Bool)
// would clash with the rest of the window's code.
#include "ports/sdl/sdl_window.h"

// After the window's own header: this one brings in Xlib.
#include <SDL_syswm.h>

namespace sdlwindow {

// The server paints a window's background when it maps it; SDL leaves it
// unset, which shows black until the first present lands.
void paintWhiteWhenMapped(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    ::Display* display = info.info.x11.display;
    XSetWindowBackground(display, info.info.x11.window,
                         WhitePixel(display, DefaultScreen(display)));
}

namespace {

XErrorHandler earlierHandler = nullptr;
::Window ownWindow = 0;

// A refusal about another program's window that is gone changes nothing the
// game shows or keeps; SDL's own handling of the rest is kept.
int onRefusal(::Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->resourceid != ownWindow) {
        return 0;
    }
    return earlierHandler ? earlierHandler(display, error) : 0;
}

} // namespace

void ignoreErrorsAboutVanishedWindows(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    ownWindow = info.info.x11.window;
    if (earlierHandler == nullptr) {
        earlierHandler = XSetErrorHandler(onRefusal);
    }
}

} // namespace sdlwindow
