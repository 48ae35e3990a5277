// The entry point: the statistics with --stats (--json, --csv, --html), the
// headless runner with --headless, otherwise the window.
#include <cstring>

#include "ports/headless/headless.h"
#include "ports/sdl/sdl_binding.h"
#include "ports/stats/stats.h"

int main(int argc, char** argv) {
    if (wantsStatistics(argc, argv)) {
        return runStatistics(argc, argv);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            return runHeadless(argc, argv);
        }
    }
    return runWindow(argc, argv);
}
