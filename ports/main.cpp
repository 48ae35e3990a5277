// The entry point: the statistics with --stats (--json, --csv, --html), the
// headless runner with --headless, sending to a world board with --send,
// otherwise the window.
#include <cstring>

#include "ports/headless/headless.h"
#include "ports/sdl/board_sender.h"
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
        if (std::strcmp(argv[i], "--send") == 0 || std::strncmp(argv[i], "--send=", 7) == 0) {
            return runSend(argc, argv);
        }
    }
    return runWindow(argc, argv);
}
