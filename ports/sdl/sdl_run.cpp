// The window's command line, start-up and shutdown.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/files.h"
#include "ports/sdl/sdl_audio.h"
#include "ports/sdl/sdl_binding.h"
#include "ports/sdl/sdl_instance.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_text.h"
#include "ports/sdl/sdl_window.h"
#include "shell/session.h"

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
    "  --stats ...      show the figures of your games (see zandrel --stats --help)\n"
    "  --help           show this help and exit\n"
    "\n"
    "A value may also follow its option after an '=' (--scale=2).\n";

const OptionName WINDOW_OPTIONS[] = {
    {"--help", false},  {"--scale", true}, {"--data-dir", true},
    {"--record", true}, {"--trace", true},
};

bool parseOptions(int argc, char** argv, Options& options) {
    CommandLine line{argc, argv, 1};
    Argument a;
    while (nextArgument(line, WINDOW_OPTIONS, a)) {
        if (a.kind == ArgumentKind::Unknown || a.kind == ArgumentKind::Unexpected) {
            std::fprintf(stderr, "zandrel: unknown option '%s' (try --help)\n", a.word.c_str());
            return false;
        }
        if (a.kind == ArgumentKind::MissingValue) {
            std::fprintf(stderr, "zandrel: option '%s' needs a value (try --help)\n",
                         a.name.c_str());
            return false;
        }
        const std::string& option = a.name;
        const std::string& text = a.value;
        if (option == "--help") {
            options.help = true;
        } else if (option == "--scale") {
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
            options.dataDirectory = text;
        } else if (option == "--record") {
            options.record = text;
        } else {
            options.trace = text;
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
    // Another game on the same folder (one the single-instance rule could not
    // reach) would overwrite this one's saves: leave the folder to it.
    int lockError = 0;
    if (!lockDataFolder(state.dataDirectory.c_str(), &lockError) && lockError == EWOULDBLOCK) {
        std::fprintf(stderr,
                     "zandrel: another game is using the data folder %s and could not be "
                     "brought forward\n",
                     state.dataDirectory.c_str());
        releaseInstance();
        return 1;
    }
    if (!options.trace.empty()) {
        state.trace = std::fopen(options.trace.c_str(), "w");
        if (!state.trace) {
            std::fprintf(stderr, "zandrel: cannot write the trace '%s'\n", options.trace.c_str());
            releaseDataFolder();
            releaseInstance();
            return 2;
        }
    }
    if (!options.record.empty() && (!recordOpen(options.record) ||
                                    !copySavedFiles(state.dataDirectory, options.record + ".d"))) {
        std::fprintf(stderr, "zandrel: cannot write the recording '%s'\n", options.record.c_str());
        releaseDataFolder();
        releaseInstance();
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zandrel: no window: %s\n", SDL_GetError());
        releaseDataFolder();
        releaseInstance();
        return 1;
    }
    if (!createWindow(options.scale)) {
        std::fprintf(stderr, "zandrel: no window: %s\n", SDL_GetError());
        destroyWindow();
        SDL_Quit();
        releaseDataFolder();
        releaseInstance();
        return 1;
    }
    textOpen();
    showLoading();

    sdlAudioTrace = [](const char* event) { trace(event); };
    sdlAudioOpen();
    openGame(windowBinding);
    recordClock(windowTimeOfDay());

    while (!state.closeRequested) {
        pumpOnce();
    }
    recordFinish();
    SDL_HideWindow(state.window);
    SDL_PumpEvents();

    const size_t failedBefore = failedSaveMessages().size();
    closeGame(nullptr);
    releaseDataFolder();
    sdlAudioClose();
    textClose();
    destroyWindow();
    // The window is gone, so the player learns of a save that failed at the
    // end from the system's own message box.
    const std::vector<std::string> failed = failedSaveMessages();
    if (failed.size() > failedBefore) {
        std::string text = "Zandrel could not save the game:\n";
        for (size_t i = failedBefore; i < failed.size(); ++i) {
            text += "\n" + failed[i];
        }
        text += "\n\nThe files keep what they held before.";
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zandrel: not saved", text.c_str(), nullptr);
    }
    SDL_Quit();
    releaseInstance();
    if (state.trace) {
        std::fclose(state.trace);
    }
    return failed.empty() ? 0 : 1;
}
