// The window's command line, start-up and shutdown.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/game_data.h"
#include "platform/sound_effects.h"
#include "platform/surface.h"
#include "ports/sdl/sdl_audio.h"
#include "ports/sdl/sdl_binding.h"
#include "ports/sdl/sdl_instance.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_text.h"
#include "ports/sdl/sdl_window.h"
#include "shell/shell.h"

using namespace sdlwindow;

namespace {

const char* const HELP_TEXT =
    "Usage: zandrel [OPTION]...\n"
    "A ten-pin bowling game played with the pen (the mouse or a finger).\n"
    "\n"
    "  --scale N        show the 240 x 320 screen N times enlarged\n"
    "                   (default: the largest that fits the desktop)\n"
    "  --data-dir DIR   keep the saved match, high scores and settings in DIR\n"
    "  --record FILE    write the session as a headless script to FILE and the\n"
    "                   saved files as they were at start-up to FILE.d/\n"
    "  --trace FILE     write a trace of timer restarts, frames and input to FILE\n"
    "  --headless ...   run without a window (see zandrel --headless --help)\n"
    "  --help           show this help and exit\n";

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zandrel: option '%s' needs a value (try --help)\n",
                             option.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (option == "--help") {
            options.help = true;
        } else if (option == "--scale") {
            std::string text;
            if (!value(text)) {
                return false;
            }
            char* end = nullptr;
            errno = 0;
            const long scale = std::strtol(text.c_str(), &end, 10);
            if (errno != 0 || end == text.c_str() || *end != '\0' || scale < 1 ||
                scale > MAX_SCALE) {
                std::fprintf(stderr,
                             "zandrel: --scale wants a whole number from 1 to %d, not '%s'\n",
                             MAX_SCALE, text.c_str());
                return false;
            }
            options.scale = static_cast<int32_t>(scale);
        } else if (option == "--data-dir") {
            if (!value(options.dataDirectory)) {
                return false;
            }
        } else if (option == "--record") {
            if (!value(options.record)) {
                return false;
            }
        } else if (option == "--trace") {
            if (!value(options.trace)) {
                return false;
            }
        } else {
            std::fprintf(stderr, "zandrel: unknown option '%s' (try --help)\n", option.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int runWindow(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        return 2;
    }
    if (options.help) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (claimInstance() == InstanceClaim::Second) {
        return 0;
    }
    state.frequency = SDL_GetPerformanceFrequency();
    state.start = now();
    state.dataDirectory = chooseDataDirectory(options);
    if (!options.trace.empty()) {
        state.trace = std::fopen(options.trace.c_str(), "w");
        if (!state.trace) {
            std::fprintf(stderr, "zandrel: cannot write the trace '%s'\n", options.trace.c_str());
            releaseInstance();
            return 2;
        }
    }
    if (!options.record.empty() && (!recordOpen(options.record) ||
                                    !copySavedFiles(state.dataDirectory, options.record + ".d"))) {
        std::fprintf(stderr, "zandrel: cannot write the recording '%s'\n", options.record.c_str());
        releaseInstance();
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zandrel: no window: %s\n", SDL_GetError());
        releaseInstance();
        return 1;
    }
    if (!createWindow(options.scale)) {
        std::fprintf(stderr, "zandrel: no window: %s\n", SDL_GetError());
        destroyWindow();
        SDL_Quit();
        releaseInstance();
        return 1;
    }
    textOpen();
    showLoading();

    sdlAudioTrace = [](const char* event) { trace(event); };
    sdlAudioOpen();
    resetGameData();
    selectPlatformBinding(&windowBinding);
    constructSurfaces();
    createSoundEffects();
    onWindowCreated();
    startUp();
    recordClock(windowTimeOfDay());

    while (!state.closeRequested) {
        pumpOnce();
    }
    recordFinish();
    SDL_HideWindow(state.window);
    SDL_PumpEvents();

    shutDown();
    destroySoundEffects();
    destroySurfaces();
    selectPlatformBinding(nullptr);
    sdlAudioClose();
    textClose();
    destroyWindow();
    SDL_Quit();
    releaseInstance();
    if (state.trace) {
        std::fclose(state.trace);
    }
    return 0;
}
