// The window's command line, start-up and shutdown.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/frame_checksum.h"
#include "ports/sdl/sdl_audio.h"
#include "ports/sdl/sdl_binding.h"
#include "ports/sdl/sdl_board_sending.h"
#include "ports/sdl/sdl_instance.h"
#include "ports/sdl/sdl_live.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_text.h"
#include "ports/sdl/sdl_window.h"
#include "ports/sdl/sdl_window_settings.h"
#include "ports/send/board_client.h"
#include "shell/game_api.h"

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
    "  --watch URL      the same for a world board's game (its link on the board;\n"
    "                   &speed=N in it sets the animation speed, 1 to 8), or follow\n"
    "                   a live match as it is played (its link, or the board's\n"
    "                   BOARD_URL/?watch=match:ID)\n"
    "  --play-friend [BOARD_URL]\n"
    "                   play a friend, each on their own screen, through the world\n"
    "                   board at BOARD_URL (by default the board= of the window's\n"
    "                   settings): after your initials the window shows the link\n"
    "                   to send your friend, with a Copy button, and prints it\n"
    "  --join LINK      play the match of a friend's link; your own link (the one\n"
    "                   Copy my link gives) continues your seat on this device\n"
    "  --send URL       send your finished games to the world board at URL, printing\n"
    "                   one line a game (see zandrel --send --help)\n"
    "  --headless ...   run without a window (see zandrel --headless --help)\n"
    "  --stats ...      show the figures of your games (see zandrel --stats --help)\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "A value may also follow its option after an '=' (--scale=2).\n"
    "\n"
    "To throw, press near the bottom of the lane, draw up it and let go; a stroke\n"
    "that curves gives the ball spin.\n"
    "\n"
    "Keys:\n"
    "  Enter            end the game (it is saved and resumes at the next start);\n"
    "                   OK in a dialog; Ok on the initials page\n"
    "  A-Z, Space, -    on the initials page only: type a letter (M, P and S too)\n"
    "                   or a blank; Backspace steps back and blanks the slot\n"
    "  Ctrl+Q           quit, saving\n"
    "  Ctrl+A           about the game\n"
    "  F11, Alt+Enter   fullscreen on and off\n"
    "  P, Esc           pause and continue (a tap continues too)\n"
    "  M                sound off and on\n"
    "  S                your statistics, opened in the browser\n"
    "The game also ends, saving, when its window is closed, minimised or hidden;\n"
    "a match with a friend plays on while the window is minimised or hidden, and\n"
    "closing the window keeps your seat: the next start continues it.\n"
    "The window's scale and fullscreen are remembered in\n"
    "$XDG_CONFIG_HOME/zandrel/window.conf (by default ~/.config/zandrel/).\n";

const OptionName WINDOW_OPTIONS[] = {
    {"--help", false},       {"-h", false},         {"--version", false},     {"--scale", true},
    {"--fullscreen", false}, {"--windowed", false}, {"--data-dir", true},     {"--record", true},
    {"--trace", true},       {"--watch", true},     {"--play-friend", false}, {"--join", true},
};

// False, having said why, when the line is not one the window can start on.
bool parseOptions(int argc, char** argv, Options& options) {
    // --help anywhere on the line shows the help, even where a value was due
    // (zandrel --watch --help).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            options.help = true;
            return true;
        }
    }
    CommandLine line{argc, argv, 1};
    Argument a;
    bool fullscreen = false;
    bool windowed = false;
    bool boardMayFollow = false; // the word after --play-friend may be its board
    while (nextArgument(line, WINDOW_OPTIONS, a)) {
        const bool boardFollows = boardMayFollow && a.kind == ArgumentKind::Unexpected;
        boardMayFollow = false;
        if (boardFollows) {
            options.playFriendBoard = a.word;
            continue;
        }
        if (a.kind == ArgumentKind::Unknown && a.name == "--play-friend" &&
            a.word.size() > a.name.size()) {
            // --play-friend=BOARD_URL: the board is optional, so the option
            // reads as a switch.
            options.playFriend = true;
            options.playFriendBoard = a.value;
            if (a.value.empty()) {
                optionError("option '--play-friend=' needs a board's address after the '='");
                return false;
            }
            continue;
        }
        if (a.kind != ArgumentKind::Option) {
            optionError(argumentProblem(a));
            return false;
        }
        const std::string& option = a.name;
        const std::string& text = a.value;
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--version") {
            options.version = true;
        } else if (option == "--fullscreen") {
            fullscreen = true;
        } else if (option == "--windowed") {
            windowed = true;
        } else if (option == "--play-friend") {
            options.playFriend = true;
            boardMayFollow = true;
        } else if (option == "--scale") {
            char* end = nullptr;
            errno = 0;
            const long scale = std::strtol(text.c_str(), &end, 10);
            if (errno != 0 || end == text.c_str() || *end != '\0' || scale < 1 ||
                scale > MAX_SCALE) {
                optionError("--scale wants a whole number from 1 to " + std::to_string(MAX_SCALE) +
                            ", not " + quotedWord(text, '\''));
                return false;
            }
            options.scale = static_cast<int32_t>(scale);
        } else if (text.empty()) {
            optionError("option " + quotedWord(option, '\'') + " needs a value");
            return false;
        } else if (option == "--data-dir") {
            options.dataDirectory = text;
        } else if (option == "--record") {
            options.record = text;
        } else if (option == "--watch") {
            options.watch = text;
        } else if (option == "--join") {
            options.join = text;
        } else {
            options.trace = text;
        }
    }
    if (fullscreen && windowed) {
        optionError("--fullscreen and --windowed cannot both be given");
        return false;
    }
    options.fullscreen = fullscreen ? 1 : windowed ? 0 : -1;
    if (!options.watch.empty() && (!options.record.empty() || !options.dataDirectory.empty())) {
        optionError("--watch plays no saved files: it takes neither --record nor --data-dir");
        return false;
    }
    const int live = (options.playFriend ? 1 : 0) + (options.join.empty() ? 0 : 1) +
                     (options.watch.empty() ? 0 : 1);
    if (live > 1) {
        optionError("one match a start: --play-friend, --join or --watch");
        return false;
    }
    // A recording plays back headless without the board, which has the other
    // seat's balls.
    if ((options.playFriend || !options.join.empty()) && !options.record.empty()) {
        optionError("a match with a friend cannot be recorded: --record plays back without the "
                    "board");
        return false;
    }
    return true;
}

// SDL falls back on drivers that show nothing (offscreen, dummy) when no
// display answers: a game played there would be invisible, yet it would save
// and hold the single-instance socket. Only a driver that shows a window will
// do. False, with SDL's video shut again, when there is none.
bool openDisplay() {
    const auto showsNothing = [](const char* driver) {
        return driver == nullptr || SDL_strcasecmp(driver, "offscreen") == 0 ||
               SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "evdev") == 0;
    };
    // Wayland finds its display through XDG_RUNTIME_DIR unless it is named
    // by a path or handed over as a socket; without any of them it cannot
    // answer, and asking would only print the Wayland library's own error.
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool waylandReachable = SDL_getenv("WAYLAND_SOCKET") != nullptr ||
                                  (wayland != nullptr && wayland[0] == '/') ||
                                  SDL_getenv("XDG_RUNTIME_DIR") != nullptr;
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const char* driver = SDL_GetVideoDriver(i);
            if (!showsNothing(driver) &&
                (waylandReachable || SDL_strcasecmp(driver, "wayland") != 0)) {
                drivers += drivers.empty() ? "" : ",";
                drivers += driver;
            }
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) == 0 && !showsNothing(SDL_GetCurrentVideoDriver())) {
        return true;
    }
    SDL_Quit();
    return false;
}

// The remembered settings. A line of the file that cannot be taken is named
// in one line of its own (and kept as it is); a file that is no settings file
// is ignored whole, said in one line, and left as it is. A start with no
// settings file at all is the window's first on this account: it shows the
// hint.
WindowSettings rememberedSettings(const std::string& path) {
    WindowSettings settings;
    std::vector<std::string> problems;
    const SettingsLoad load = loadWindowSettings(path, settings, problems);
    if (load == SettingsLoad::Damaged) {
        std::fprintf(stderr, "zandrel: ignoring the window settings %s, which %s\n", path.c_str(),
                     problems.front().c_str());
        state.settingsDamaged = true;
    } else {
        for (const std::string& problem : problems) {
            std::fprintf(stderr, "zandrel: the window settings %s: %s; the line is kept, unused\n",
                         path.c_str(), problem.c_str());
        }
    }
    state.hintWanted = load == SettingsLoad::Missing;
    return settings;
}

// Whether the window's settings name a board (read quietly: what the file
// holds is told when the game reads it).
bool settingsNameABoard() {
    WindowSettings settings;
    std::vector<std::string> problems;
    return loadWindowSettings(windowSettingsPath(), settings, problems) == SettingsLoad::Loaded &&
           !settings.board.empty();
}

std::string settingsInMessages() {
    const std::string path = windowSettingsPath();
    return path.empty() ? std::string("the window's settings") : path;
}

// Whether the player sends their games to the board a match is played on
// (the settings' board= names it): the seat's game then goes on the world
// board once the match is over, since the sending never posts a match's
// games.
bool sendsGamesTo(const std::string& settingsBoard, LiveStart start, const std::string& target) {
    std::string reason;
    const std::optional<std::string> sent = boardAddressOf(settingsBoard);
    std::optional<std::string> played;
    if (start == LiveStart::Create) {
        played = boardAddressOf(target);
    } else if (const auto link = liveLinkOf(target, reason); start == LiveStart::Join && link) {
        played = link->board;
    }
    return sent && played && *sent == *played;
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

} // namespace

namespace {

// Another game on the same folder (one the single-instance rule could not
// reach) would overwrite this one's saves: false, told, when one holds it;
// lockError says why the lock was not taken.
bool lockTheDataFolder(int& lockError) {
    if (!lockDataFolder(state.dataDirectory.c_str(), &lockError) && lockError == EWOULDBLOCK) {
        std::fprintf(stderr,
                     "zandrel: another game is using the data folder %s and could not be "
                     "brought forward\n",
                     folderInMessages(state.dataDirectory).c_str());
        return false;
    }
    return true;
}

// The trace and the recording the command line asks for; false, told, when
// one cannot be written.
bool openTraceAndRecording(const Options& options) {
    if (!options.trace.empty()) {
        state.trace = std::fopen(options.trace.c_str(), "w");
        if (!state.trace) {
            std::fprintf(stderr, "zandrel: cannot write the trace '%s'\n", options.trace.c_str());
            return false;
        }
    }
    if (!options.record.empty() && (!recordOpen(options.record) ||
                                    !copySavedFiles(state.dataDirectory, options.record + ".d"))) {
        std::fprintf(stderr, "zandrel: cannot write the recording '%s'\n", options.record.c_str());
        return false;
    }
    return true;
}

// The window, opening on "Loading..."; false, told and undone, when there is none.
bool openTheWindow(const Options& options, const WindowSettings& remembered) {
    const bool fullscreen =
        options.fullscreen >= 0 ? options.fullscreen == 1 : remembered.fullscreen;
    textOpen(); // before the window, so that it opens on "Loading..."
    if (!createWindow(chooseScale(options, remembered), fullscreen)) {
        std::fprintf(stderr, "zandrel: no window: %s\n", SDL_GetError());
        destroyWindow();
        textClose();
        return false;
    }
    showLoading();
    return true;
}

// Fullscreen is remembered as the player last toggled it; --fullscreen and
// --windowed were for this start only. A file the start found to be no
// settings file is left as it is, as was said then.
void keepWindowSettings(const std::string& settingsPath, const WindowSettings& remembered) {
    const bool fullscreen = state.fullscreenToggled ? state.fullscreen : remembered.fullscreen;
    std::string problem;
    if (!saveWindowSettings(settingsPath, fullscreen, state.windowedScale, problem) &&
        !settingsPath.empty() && !state.settingsDamaged) {
        std::fprintf(stderr, "zandrel: the window settings %s %s\n", settingsPath.c_str(),
                     problem.c_str());
    }
}

// The window is gone, so the player learns of a save that failed at the end
// (after the first failedBefore) from the system's own message box. Whether
// any save of the run failed.
bool tellFailedSaves(size_t failedBefore) {
    const std::vector<std::string> failed = failedSaveMessages();
    if (failed.size() > failedBefore) {
        std::string text = "Zandrel could not save the game:\n";
        for (size_t i = failedBefore; i < failed.size(); ++i) {
            text += "\n" + failed[i];
        }
        text += "\n\nThe files keep what they held before.";
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zandrel: not saved", text.c_str(), nullptr);
    }
    return !failed.empty();
}

// A stored game watched in a window of its own: no other game is brought
// forward, no data folder is locked, read or written, and the window's
// remembered settings are only read.
int runWatchWindow(const Options& options) {
    std::string line;
    std::string title;
    std::string reason;
    int32_t speed = 0; // the board's link may name the viewer's animation speed
    // A live match is followed as it is played; a stored game is fetched whole.
    const bool live = isLiveMatchLink(options.watch);
    const bool onBoard =
        options.watch.rfind("http://", 0) == 0 || options.watch.rfind("https://", 0) == 0;
    if (!live && !(onBoard ? lineOfBoard(options.watch, line, speed, reason)
                           : watchLineOfFile(options.watch, line, reason))) {
        std::fprintf(stderr, "zandrel: %s\n", reason.c_str());
        return 1;
    }
    if (!live && !watchableLine(line, title, reason)) {
        std::fprintf(stderr, "zandrel: %s cannot be watched: %s\n", options.watch.c_str(),
                     reason.c_str());
        return 1;
    }
    if (!openDisplay()) {
        std::fprintf(stderr, "zandrel: no display to open a window on\n");
        return 1;
    }
    state.frequency = SDL_GetPerformanceFrequency();
    state.start = now();
    if (!openTraceAndRecording(options)) {
        SDL_Quit();
        return 2;
    }
    const WindowSettings remembered = rememberedSettings(windowSettingsPath());
    state.hintWanted = false; // the first start's hint is for a game of the player's
    if (!openTheWindow(options, remembered)) {
        SDL_Quit();
        return 1;
    }
    const std::string caption =
        "Zandrel: watching " + (live ? std::string("a live match") : title) + " (Backspace stops)";
    SDL_SetWindowTitle(state.window, caption.c_str());
    sdlAudioTrace = [](const char* event) { trace(event); };
    sdlAudioOpen();
    openGameWithoutFiles(windowBinding);
    bool begun = true;
    if (live) {
        begun = beginLive(LiveStart::Watch, options.watch, false, reason);
        if (!begun) {
            std::fprintf(stderr, "zandrel: %s cannot be watched: %s\n", options.watch.c_str(),
                         reason.c_str());
            windowPostClose();
        }
    } else {
        startWatchingLine(line, reason, speed != 0 ? speed : WATCH_DEFAULT_SPEED);
    }
    while (!state.closeRequested) {
        pumpOnce();
    }
    SDL_HideWindow(state.window);
    SDL_PumpEvents();
    if (live) {
        stopLive();
    } else {
        stopWatching();
    }
    closeGame(nullptr);
    sdlAudioClose();
    textClose();
    destroyWindow();
    SDL_Quit();
    if (state.trace) {
        std::fclose(state.trace);
    }
    return begun ? 0 : 1;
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
    if (options.version) {
        std::printf("%s\n", versionLine());
        return 0;
    }
    if (!options.watch.empty()) {
        return runWatchWindow(options);
    }
    if (options.playFriend && options.playFriendBoard.empty() && !settingsNameABoard()) {
        return optionError("--play-friend needs a world board: give its address (--play-friend "
                           "http://HOST:PORT) or name it with a line board=URL in " +
                           settingsInMessages());
    }
    // Before anything else: without a display nothing may be claimed or saved.
    if (!openDisplay()) {
        std::fprintf(stderr, "zandrel: no display to open a window on\n");
        return 1;
    }
    if (claimInstance() == InstanceClaim::Second) {
        std::printf("Zandrel is already running; brought it to the front.\n");
        SDL_Quit();
        if (options.playFriend || !options.join.empty()) {
            // The running game holds the saves a match would be kept in.
            std::fprintf(stderr, "zandrel: close it first to play a friend from this start\n");
            return 1;
        }
        return 0;
    }
    state.frequency = SDL_GetPerformanceFrequency();
    state.start = now();
    state.dataDirectory =
        options.dataDirectory.empty() ? defaultSavesFolder() : options.dataDirectory;
    if (state.dataDirectory.back() != '/') {
        state.dataDirectory += '/';
    }
    // Lets go of what has been taken so far when the start goes no further.
    const auto giveUp = [](int status) {
        releaseDataFolder();
        SDL_Quit();
        releaseInstance();
        return status;
    };
    if (!prepareDataFolder(state.dataDirectory)) {
        return giveUp(1);
    }
    int lockError = 0;
    if (!lockTheDataFolder(lockError)) {
        return giveUp(1);
    }
    if (!dataFolderLocked()) {
        // A lock that cannot be taken at all leaves nothing to keep a second
        // game out, and two games would mix their saves: no lock, no save, so
        // the game does not start. There is no window yet: the system's
        // message box says why.
        const std::string text = "Zandrel cannot keep its saves in " + state.dataDirectory +
                                 ": its lock .zdlock cannot be taken (" + fileErrorText(lockError) +
                                 ").\n\nThe game does not start, so that nothing is saved there "
                                 "unguarded.";
        std::fprintf(stderr, "zandrel: cannot lock the data folder %s (.zdlock: %s)\n",
                     state.dataDirectory.c_str(), fileErrorText(lockError).c_str());
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zandrel: cannot save", text.c_str(),
                                 nullptr);
        releaseInstance();
        return 1;
    }
    if (!openTraceAndRecording(options)) {
        return giveUp(2);
    }
    const std::string settingsPath = windowSettingsPath();
    const WindowSettings remembered = rememberedSettings(settingsPath);
    // The match the command line asks for: --play-friend's board is the one
    // given, else the settings' (which, as was seen before, names one).
    const LiveStart liveStart = options.playFriend      ? LiveStart::Create
                                : !options.join.empty() ? LiveStart::Join
                                                        : LiveStart::None;
    const std::string liveTarget = !options.playFriend               ? options.join
                                   : options.playFriendBoard.empty() ? remembered.board
                                                                     : options.playFriendBoard;
    if (!openTheWindow(options, remembered)) {
        return giveUp(1);
    }

    if (state.trace) {
        reserveFrameCopy(sizeof state.pixels);
    }
    sdlAudioTrace = [](const char* event) { trace(event); };
    if (!sdlAudioOpen()) {
        std::fprintf(stderr, "zandrel: no sound device; playing silently\n");
    }
    // A live match's games are the board's already: kept as answered by the
    // match, so that the background sending never posts them.
    onLiveGameReleased(keepLiveGameAnswered);
    openGame(windowBinding);
    recordClock(windowTimeOfDay());
    if (!remembered.board.empty()) {
        startBoardSending(remembered.board, state.dataDirectory);
    }
    // That match, or the one the saves name.
    std::string liveReason;
    if (!beginLive(liveStart, liveTarget, sendsGamesTo(remembered.board, liveStart, liveTarget),
                   liveReason)) {
        std::fprintf(stderr, "zandrel: %s\n", liveReason.c_str());
        windowPostClose();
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
    keepWindowSettings(settingsPath, remembered);
    SDL_HideWindow(state.window);
    SDL_PumpEvents();

    const size_t failedBefore = failedSaveMessages().size();
    closeGame(nullptr);
    const bool liveFailed = liveStartFailed();
    stopLive();
    stopBoardSending();
    releaseDataFolder();
    sdlAudioClose();
    textClose();
    destroyWindow();
    const bool anyFailed = tellFailedSaves(failedBefore);
    SDL_Quit();
    releaseInstance();
    if (state.trace) {
        std::fclose(state.trace);
    }
    return anyFailed || liveFailed ? 1 : 0;
}
