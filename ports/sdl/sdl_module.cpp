// The window as a module of its own: the program loads it, and with it SDL2,
// SDL2_mixer, FreeType and X11, only when a window is to be opened. Sending
// to a world board is not the window's: the program runs --send itself
// (ports/send/), and the window's sending in the background calls it there.
#include "ports/sdl/sdl_binding.h"

extern "C" __attribute__((visibility("default"))) int zandrelWindowMain(int argc, char** argv) {
    return runWindow(argc, argv);
}
