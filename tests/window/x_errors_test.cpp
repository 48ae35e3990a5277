// The display refusing a request about a window: a window manager destroys
// the frame it put around the game's window when the window is hidden (at
// every close) or leaves fullscreen, and SDL, asking where the frame is just
// then, is refused. Xlib's own answer to a refusal is to end the program,
// which at a close would lose the saving still to come.
// GoogleTest before Xlib, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ports/sdl/sdl_window.h"

namespace {

// A window of its own, hidden, with the game's handling of refusals; then a
// request about `target` (given the display and the window's own X window),
// made and waited for. The program ends with status 0 if it outlived the
// refusal; Xlib's own handler ends it with status 1.
void refusedAbout(const std::function<::Window(::Display*, ::Window)>& target) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::exit(3);
    }
    SDL_Window* window = SDL_CreateWindow("refusals", 0, 0, 240, 320, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        std::exit(3);
    }
    sdlwindow::ignoreErrorsAboutVanishedWindows(window);
    ::Display* display = info.info.x11.display;
    const ::Window asked = target(display, info.info.x11.window);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, asked, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XSync(display, False);
    std::exit(0);
}

TEST(DisplayRefusals, AVanishedFrameIsNoReasonToEndTheGameItsOwnWindowIs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts each child afresh with this environment. In a
    // sanitizer build the X and D-Bus libraries keep a few blocks to the end of
    // the process, which would turn its exit into an abort.
    const char* const sanitizer = getenv("ASAN_OPTIONS");
    const std::string kept = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (kept.empty() ? "" : kept + ":").append("detect_leaks=0").c_str(), 1);
    // A frame such as a window manager makes, already destroyed.
    EXPECT_EXIT(refusedAbout([](::Display* display, ::Window) {
                    const ::Window frame = XCreateSimpleWindow(display, DefaultRootWindow(display),
                                                               0, 0, 10, 10, 0, 0, 0);
                    XDestroyWindow(display, frame);
                    return frame;
                }),
                ::testing::ExitedWithCode(0), "");
    // The game's own window gone is its own fault, and still ends it.
    EXPECT_EXIT(refusedAbout([](::Display* display, ::Window own) {
                    XDestroyWindow(display, own);
                    return own;
                }),
                ::testing::ExitedWithCode(1), "BadWindow");
    if (sanitizer) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

} // namespace
