// The entry point: the headless runner with --headless, otherwise the window.
#include <cstring>

#include "ports/headless/headless.h"
#include "ports/sdl/sdl_binding.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            return runHeadless(argc, argv);
        }
    }
    return runWindow(argc, argv);
}
