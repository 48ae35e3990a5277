// The window as a module of its own: the program loads it, and with it SDL2,
// SDL2_mixer, FreeType and X11, only when a window is to be opened.
// Sending to a world board (--send) lives here too, beside the window's own
// sending in the background: it is the window's libcurl that sends.
#include <cstring>

#include "ports/sdl/board_sender.h"
#include "ports/sdl/sdl_binding.h"

extern "C" __attribute__((visibility("default"))) int zandrelWindowMain(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--send") == 0 || std::strncmp(argv[i], "--send=", 7) == 0) {
            return runSend(argc, argv);
        }
    }
    return runWindow(argc, argv);
}
