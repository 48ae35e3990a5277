// The window's command line, start-up and shutdown.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/files.h"
#include "ports/sdl/board_sender.h"
#include "ports/sdl/sdl_audio.h"
#include "ports/sdl/sdl_binding.h"
#include "ports/sdl/sdl_board_sending.h"
#include "ports/sdl/sdl_instance.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_text.h"
#include "ports/sdl/sdl_window.h"
#include "ports/sdl/sdl_window_settings.h"
#include "record/history.h"
#include "shell/session.h"
#include "shell/watch.h"

using namespace sdlwindow;

namespace {

const char* const HELP_TEXT =
    "Usage: zandrel [OPTION]...\n"
    "A ten-pin bowling game played with the pen (the mouse or a finger).\n"
    "\n"
    "  --scale N        show the 240 x 320 screen N times enlarged (default: the\n"
    "                   factor last used, or the largest that fits the desktop)\n"
    "  --fullscreen     start fullscreen, this time only\n"
    "  --windowed       start in a window, this time only\n"
    "  --data-dir DIR   keep the saved match, high scores, settings and history in DIR\n"
    "  --record FILE    write the session as a headless script to FILE and the\n"
    "                   saved files as they were at start-up to FILE.d/\n"
    "  --trace FILE     write a trace of timer restarts, frames and input to FILE\n"
    "  --watch FILE[#N] watch game N (from 1; the last without #N) of a history file\n"
    "                   again, ball by ball, in a window of its own; Backspace stops\n"
    "  --watch URL      the same for a world board's game (its link on the board)\n"
    "  --send URL       send your finished games to the world board at URL, printing\n"
    "                   one line a game (see zandrel --send --help)\n"
    "  --headless ...   run without a window (see zandrel --headless --help)\n"
    "  --stats ...      show the figures of your games (see zandrel --stats --help)\n"
    "  --help           show this help and exit\n"
    "\n"
    "A value may also follow its option after an '=' (--scale=2).\n"
    "\n"
    "To throw, press near the bottom of the lane, draw up it and let go; a stroke\n"
    "that curves gives the ball spin.\n"
    "\n"
    "Keys:\n"
    "  Enter            end the game (it is saved and resumes at the next start);\n"
    "                   OK in a dialog\n"
    "  Ctrl+Q           quit, saving\n"
    "  Ctrl+A           about the game\n"
    "  F11, Alt+Enter   fullscreen on and off\n"
    "  P, Esc           pause and continue (a tap continues too)\n"
    "  M                sound off and on\n"
    "  S                your statistics, opened in the browser\n"
    "The game also ends, saving, when its window is closed, minimised or hidden.\n"
    "The window's scale and fullscreen are remembered in\n"
    "$XDG_CONFIG_HOME/zandrel/window.conf (by default ~/.config/zandrel/).\n";

const OptionName WINDOW_OPTIONS[] = {
    {"--help", false},    {"--scale", true},  {"--fullscreen", false}, {"--windowed", false},
    {"--data-dir", true}, {"--record", true}, {"--trace", true},       {"--watch", true},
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
        } else if (option == "--fullscreen") {
            options.fullscreen = 1;
        } else if (option == "--windowed") {
            options.fullscreen = 0;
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
        } else if (option == "--watch") {
            options.watch = text;
        } else {
            options.trace = text;
        }
    }
    if (!options.watch.empty() && (!options.record.empty() || !options.dataDirectory.empty())) {
        std::fprintf(stderr, "zandrel: --watch plays no saved files: it takes neither --record "
                             "nor --data-dir\n");
        return false;
    }
    return true;
}

// The remembered settings, or none when the file is missing or damaged (which
// is said in one line).
WindowSettings rememberedSettings(const std::string& path) {
    WindowSettings settings;
    std::string problem;
    if (loadWindowSettings(path, settings, problem) == SettingsLoad::Damaged) {
        std::fprintf(stderr, "zandrel: ignoring the window settings %s, which %s\n", path.c_str(),
                     problem.c_str());
    }
    return settings;
}

// The scale asked for (given, else remembered), lowered to what the desktop
// holds; 0 for the largest that fits.
int32_t chooseScale(const Options& options, const WindowSettings& remembered) {
    const int32_t wanted = options.scale != 0 ? options.scale : remembered.scale;
    if (wanted == 0) {
        return 0;
    }
    const int32_t fits = desktopScale(wanted);
    if (fits < wanted) {
        std::fprintf(stderr, "zandrel: %s %d does not fit the desktop; using %d\n",
                     options.scale != 0 ? "--scale" : "scale", wanted, fits);
    }
    return fits;
}

// Opens the window on "Loading...", at the scale and fullscreen asked for or
// remembered; false (told, and SDL let go) when there is none.
bool openWindow(const Options& options, const WindowSettings& remembered) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zandrel: no window: %s\n", SDL_GetError());
        return false;
    }
    const bool fullscreen =
        options.fullscreen >= 0 ? options.fullscreen == 1 : remembered.fullscreen;
    textOpen(); // before the window, so that it opens on "Loading..."
    if (!createWindow(chooseScale(options, remembered), fullscreen)) {
        std::fprintf(stderr, "zandrel: no window: %s\n", SDL_GetError());
        destroyWindow();
        textClose();
        SDL_Quit();
        return false;
    }
    showLoading();
    sdlAudioTrace = [](const char* event) { trace(event); };
    sdlAudioOpen();
    return true;
}

bool openTrace(const Options& options) {
    if (options.trace.empty()) {
        return true;
    }
    state.trace = std::fopen(options.trace.c_str(), "w");
    if (!state.trace) {
        std::fprintf(stderr, "zandrel: cannot write the trace '%s'\n", options.trace.c_str());
        return false;
    }
    return true;
}

void closeTrace() {
    if (state.trace) {
        std::fclose(state.trace);
        state.trace = nullptr;
    }
}

// A stored game watched in a window of its own: no other game is brought
// forward, no data folder is locked, read or written, and the window's
// remembered settings are only read.
int runWatchWindow(const Options& options) {
    HistoryGame line;
    std::string reason;
    const bool onBoard =
        options.watch.rfind("http://", 0) == 0 || options.watch.rfind("https://", 0) == 0;
    if (!(onBoard ? gameOfBoard(options.watch, line, reason)
                  : watchLineOfFile(options.watch, line, reason))) {
        std::fprintf(stderr, "zandrel: %s\n", reason.c_str());
        return 1;
    }
    if (const auto why = unwatchableReason(line)) {
        std::fprintf(stderr, "zandrel: %s cannot be watched: %s\n", options.watch.c_str(),
                     why->c_str());
        return 1;
    }
    state.frequency = SDL_GetPerformanceFrequency();
    state.start = now();
    if (!openTrace(options)) {
        return 2;
    }
    if (!openWindow(options, rememberedSettings(windowSettingsPath()))) {
        closeTrace();
        return 1;
    }
    const std::string title = "Zandrel: watching " + line.initials + ", " +
                              std::to_string(line.score) + " (Backspace stops)";
    SDL_SetWindowTitle(state.window, title.c_str());
    openGameWithoutFiles(windowBinding);
    startWatching(line, reason);
    while (!state.closeRequested) {
        pumpOnce();
    }
    SDL_HideWindow(state.window);
    SDL_PumpEvents();
    stopWatching();
    closeGame(nullptr);
    sdlAudioClose();
    textClose();
    destroyWindow();
    SDL_Quit();
    closeTrace();
    return 0;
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
    if (!options.watch.empty()) {
        return runWatchWindow(options);
    }
    if (claimInstance() == InstanceClaim::Second) {
        std::printf("Zandrel is already running; brought it to the front.\n");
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
    if (!openTrace(options)) {
        releaseDataFolder();
        releaseInstance();
        return 2;
    }
    if (!options.record.empty() && (!recordOpen(options.record) ||
                                    !copySavedFiles(state.dataDirectory, options.record + ".d"))) {
        std::fprintf(stderr, "zandrel: cannot write the recording '%s'\n", options.record.c_str());
        releaseDataFolder();
        releaseInstance();
        return 2;
    }
    const std::string settingsPath = windowSettingsPath();
    const WindowSettings remembered = rememberedSettings(settingsPath);
    if (!openWindow(options, remembered)) {
        closeTrace();
        releaseDataFolder();
        releaseInstance();
        return 1;
    }
    openGame(windowBinding);
    recordClock(windowTimeOfDay());
    if (!remembered.board.empty()) {
        startBoardSending(remembered.board, state.dataDirectory);
    }

    // Every game added to the history is one save more: the board may have it.
    uint32_t saves = filesSavedCount();
    while (!state.closeRequested) {
        pumpOnce();
        if (filesSavedCount() != saves) {
            saves = filesSavedCount();
            nudgeBoardSending();
        }
    }
    recordFinish();
    // Fullscreen is remembered as the player last toggled it; --fullscreen and
    // --windowed were for this start only.
    const WindowSettings kept{state.fullscreenToggled ? state.fullscreen : remembered.fullscreen,
                              state.windowedScale, remembered.board};
    if (!saveWindowSettings(settingsPath, kept) && !settingsPath.empty()) {
        std::fprintf(stderr, "zandrel: cannot write the window settings %s\n",
                     settingsPath.c_str());
    }
    SDL_HideWindow(state.window);
    SDL_PumpEvents();

    const size_t failedBefore = failedSaveMessages().size();
    closeGame(nullptr);
    stopBoardSending();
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
    closeTrace();
    return failed.empty() ? 0 : 1;
}
