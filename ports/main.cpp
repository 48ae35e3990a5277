// The entry point: the statistics with --stats (--json, --csv, --html), the
// headless runner with --headless, sending to a world board with --send
// (ports/send/, libcurl), otherwise the window. The window is a module of its
// own (ports/sdl/, zandrel-window.so), loaded only here, so that the
// statistics, the headless runner and the sender never load its libraries.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "ports/headless/headless.h"
#include "ports/send/board_client.h"
#include "ports/send/live_client.h"
#include "ports/stats/stats.h"

namespace {

// Loads the window module, beside the program (a build tree) or where it is
// installed, and runs the window.
int runWindowModule(int argc, char** argv) {
    const std::string directory = runningProgramDirectory();
    std::string why;
    for (const std::string& path :
         {directory + "zandrel-window.so", directory + ZANDREL_WINDOW_MODULE_FROM_PROGRAM}) {
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            using Main = int (*)(int, char**);
            if (auto run = reinterpret_cast<Main>(::dlsym(module, "zandrelWindowMain"))) {
                return run(argc, argv);
            }
        }
        if (const char* error = ::dlerror(); error != nullptr) {
            why = error;
        }
    }
    std::fprintf(stderr, "zandrel: the window cannot be opened: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (wantsStatistics(argc, argv)) {
        return runStatistics(argc, argv);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            // The runner plays live matches on a board through the board's client.
            // Its live games are kept as answered by the match, never posted.
            static const LiveMatchClient live = {beginLiveRun, resumeLiveRun, afterLiveCommand,
                                                 waitForOther, endLiveRun,    closeLiveRun};
            useLiveMatchClient(&live);
            onLiveGameReleased(keepLiveGameAnswered);
            return runHeadless(argc, argv);
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--send") == 0 || std::strncmp(argv[i], "--send=", 7) == 0) {
            return runSend(argc, argv);
        }
    }
    return runWindowModule(argc, argv);
}
