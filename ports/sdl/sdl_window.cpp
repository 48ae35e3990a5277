// The game window on SDL2: the command line, the single instance, the window
// with its scaled picture, the tick timer, the pen and keys, the dialogs, the
// saved files' directory, the trace and the session recording.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "platform/checksum.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/sound_effects.h"
#include "platform/surface.h"
#include "ports/sdl/sdl_audio.h"
#include "ports/sdl/sdl_binding.h"
#include "ports/sdl/sdl_dialog.h"
#include "ports/sdl/sdl_instance.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_text.h"
#include "resources/strings.h"
#include "shell/shell.h"
#include "sim/stroke.h"

namespace {

constexpr int32_t SCREEN_W = 240;
constexpr int32_t SCREEN_H = 320;
constexpr int32_t MAX_SCALE = 16;
constexpr uint16_t WHITE_565 = 0xFFFF;
constexpr uint32_t ICON_KEY = 0xF939C6; // red 249, green 57, blue 198: transparent

struct Options {
    int32_t scale = 0; // 0: the largest that fits the desktop
    std::string dataDirectory;
    std::string record;
    std::string trace;
    bool help = false;
};

// The dialog that is up, with the state of its OK button.
struct RunningDialog {
    const DialogTemplate* dialog;
    DialogLayout layout;
    bool okHeld;  // the pen went down on the OK button and is still down
    bool penOnOk; // the button is shown pressed
    bool done;
    DialogEnd end;
};

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;
    SDL_Texture* overlay = nullptr; // "Loading..." or a dialog, at the window's scale
    int32_t overlayWidth = 0;
    int32_t overlayHeight = 0;
    bool overlayDirty = true;
    std::vector<uint32_t> overlayPixels;
    std::vector<uint32_t> iconPixels;
    int32_t iconWidth = 0;
    int32_t iconHeight = 0;
    uint16_t pixels[SCREEN_W * SCREEN_H];
    bool loading = true;
    RunningDialog* dialog = nullptr;

    bool hadFocus = false;
    bool penPressed = false;
    int32_t penX = 0; // where the pen last was, in screen pixels
    int32_t penY = 0;
    bool closeRequested = false;
    bool closeTraced = false;

    uint64_t frequency = 1;
    uint64_t start = 0;
    bool timerRunning = false;
    uint64_t period = 0; // in performance-counter counts
    uint64_t due = 0;
    bool expiryWaiting = false;

    std::string dataDirectory;
    FILE* trace = nullptr;
};

WindowState state;

// --- the command line -------------------------------------------------------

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

// --- where the saved files live -----------------------------------------------

std::string withSeparator(std::string directory) {
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

// The program's directory when it can be written; otherwise (an installed copy)
// the user's own data directory, so that no save is silently lost.
std::string chooseDataDirectory(const Options& options) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!options.dataDirectory.empty()) {
        fs::create_directories(options.dataDirectory, error);
        return withSeparator(options.dataDirectory);
    }
    const std::string program = runningProgramDirectory();
    if (access(program.c_str(), W_OK) == 0) {
        return program;
    }
    if (char* preferences = SDL_GetPrefPath("", "zandrel")) {
        std::string directory = preferences;
        SDL_free(preferences);
        return withSeparator(directory);
    }
    return "./";
}

// --- the trace ------------------------------------------------------------------

uint64_t now() {
    return SDL_GetPerformanceCounter();
}

uint64_t millisecondsSinceStart() {
    return (now() - state.start) * 1000 / state.frequency;
}

void trace(const std::string& event) {
    if (state.trace) {
        std::fprintf(state.trace, "%llu %s\n",
                     static_cast<unsigned long long>(millisecondsSinceStart()), event.c_str());
        std::fflush(state.trace);
    }
}

std::string point(const char* name, int32_t x, int32_t y) {
    return std::string(name) + " " + std::to_string(x) + " " + std::to_string(y);
}

// --- the picture ------------------------------------------------------------------

struct Placement {
    SDL_Rect picture; // in output pixels
    int32_t scale;
};

Placement placePicture() {
    int outputWidth = SCREEN_W;
    int outputHeight = SCREEN_H;
    SDL_GetRendererOutputSize(state.renderer, &outputWidth, &outputHeight);
    const int32_t scale = std::max(1, std::min(outputWidth / SCREEN_W, outputHeight / SCREEN_H));
    Placement placement;
    placement.scale = scale;
    placement.picture.w = SCREEN_W * scale;
    placement.picture.h = SCREEN_H * scale;
    placement.picture.x = (outputWidth - placement.picture.w) / 2;
    placement.picture.y = (outputHeight - placement.picture.h) / 2;
    return placement;
}

DialogIcon programIcon() {
    return {state.iconPixels.empty() ? nullptr : state.iconPixels.data(), state.iconWidth,
            state.iconHeight};
}

void drawOverlay(const Placement& placement) {
    const int32_t width = placement.picture.w;
    const int32_t height = placement.picture.h;
    if (!state.overlay || state.overlayWidth != width || state.overlayHeight != height) {
        if (state.overlay) {
            SDL_DestroyTexture(state.overlay);
        }
        state.overlay = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!state.overlay) {
            return;
        }
        SDL_SetTextureBlendMode(state.overlay, SDL_BLENDMODE_BLEND);
        state.overlayWidth = width;
        state.overlayHeight = height;
        state.overlayPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        state.overlayDirty = true;
    }
    if (state.overlayDirty) {
        std::fill(state.overlayPixels.begin(), state.overlayPixels.end(), 0u);
        TextCanvas canvas{state.overlayPixels.data(), width, height};
        if (state.dialog) {
            drawDialog(canvas, placement.scale, *state.dialog->dialog, state.dialog->layout,
                       state.dialog->penOnOk, programIcon());
        } else if (state.loading) {
            const int32_t size = 12 * placement.scale;
            const int32_t x = (width - textWidth(LOADING_STRING, size, false)) / 2;
            const int32_t top = (height - textLineHeight(size, false)) / 2;
            textDraw(canvas, x, top + textAscent(size, false), LOADING_STRING, size, false,
                     0x000000);
        }
        SDL_UpdateTexture(state.overlay, nullptr, state.overlayPixels.data(), width * 4);
        state.overlayDirty = false;
    }
    SDL_RenderCopy(state.renderer, state.overlay, nullptr, &placement.picture);
}

void present() {
    if (!state.renderer) {
        return;
    }
    const Placement placement = placePicture();
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderClear(state.renderer);
    SDL_RenderCopy(state.renderer, state.frame, nullptr, &placement.picture);
    if (state.dialog || state.loading) {
        drawOverlay(placement);
    }
    SDL_RenderPresent(state.renderer);
}

// A window point (in the window's own coordinates) as a screen pixel, clamped
// to the picture.
void toScreen(int32_t windowX, int32_t windowY, int32_t& x, int32_t& y) {
    int windowWidth = 1;
    int windowHeight = 1;
    SDL_GetWindowSize(state.window, &windowWidth, &windowHeight);
    int outputWidth = 1;
    int outputHeight = 1;
    SDL_GetRendererOutputSize(state.renderer, &outputWidth, &outputHeight);
    const Placement placement = placePicture();
    const int64_t outX = static_cast<int64_t>(windowX) * outputWidth / std::max(windowWidth, 1);
    const int64_t outY = static_cast<int64_t>(windowY) * outputHeight / std::max(windowHeight, 1);
    const int64_t pictureX = outX - placement.picture.x;
    const int64_t pictureY = outY - placement.picture.y;
    x = static_cast<int32_t>(
        std::clamp<int64_t>(pictureX < 0 ? 0 : pictureX / placement.scale, 0, SCREEN_W - 1));
    y = static_cast<int32_t>(
        std::clamp<int64_t>(pictureY < 0 ? 0 : pictureY / placement.scale, 0, SCREEN_H - 1));
}

void loadIcon() {
    const ResourceBytes bytes = findResource(ResourceKind::Icon, 101);
    if (!bytes.data || bytes.size == 0) {
        return;
    }
    SDL_Surface* bitmap =
        SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data, static_cast<int>(bytes.size)), 1);
    if (!bitmap) {
        return;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(bitmap, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(bitmap);
    if (!argb) {
        return;
    }
    state.iconWidth = argb->w;
    state.iconHeight = argb->h;
    state.iconPixels.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x) {
            const uint32_t rgb = row[x] & 0xFFFFFF;
            state.iconPixels[static_cast<size_t>(y * argb->w + x)] =
                rgb == ICON_KEY ? 0u : 0xFF000000 | rgb;
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        state.iconPixels.data(), state.iconWidth, state.iconHeight, 32, state.iconWidth * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
        SDL_SetWindowIcon(state.window, icon);
        SDL_FreeSurface(icon);
    }
}

int32_t defaultScale() {
    SDL_Rect usable;
    const int display = 0;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        return 1;
    }
    // Leave room for a title bar.
    const int32_t scale = std::min(usable.w / SCREEN_W, (usable.h - 32) / SCREEN_H);
    return std::clamp(scale, 1, MAX_SCALE);
}

bool createWindow(int32_t scale) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (scale == 0) {
        scale = defaultScale();
    }
    state.window = SDL_CreateWindow(
        TITLE_STRING, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_W * scale,
        SCREEN_H * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!state.window) {
        return false;
    }
    SDL_SetWindowMinimumSize(state.window, SCREEN_W, SCREEN_H);
    SDL_StopTextInput(); // keys only: no input method pops up
    state.renderer = SDL_CreateRenderer(state.window, -1, 0);
    if (!state.renderer) {
        state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!state.renderer) {
        return false;
    }
    state.frame = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB565,
                                    SDL_TEXTUREACCESS_STREAMING, SCREEN_W, SCREEN_H);
    if (!state.frame) {
        return false;
    }
    std::fill(std::begin(state.pixels), std::end(state.pixels), WHITE_565);
    SDL_UpdateTexture(state.frame, nullptr, state.pixels, SCREEN_W * 2);
    loadIcon();
    // Shown only now: making the renderer may replace a window that was already
    // on screen, which the desktop would see as a window closing and another opening.
    SDL_ShowWindow(state.window);
    return true;
}

void destroyWindow() {
    if (state.overlay) {
        SDL_DestroyTexture(state.overlay);
    }
    if (state.frame) {
        SDL_DestroyTexture(state.frame);
    }
    if (state.renderer) {
        SDL_DestroyRenderer(state.renderer);
    }
    if (state.window) {
        SDL_DestroyWindow(state.window);
    }
    state.overlay = state.frame = nullptr;
    state.renderer = nullptr;
    state.window = nullptr;
}

// Paints "Loading..." and gives the window a moment to appear with it, since
// start-up holds the game's thread until the game draws itself.
void showLoading() {
    const uint64_t until = now() + state.frequency / 4;
    bool exposed = false;
    while (!exposed && now() < until) {
        SDL_PumpEvents();
        SDL_Event events[16];
        // Looked at, not taken: the event loop handles them later.
        const int count =
            SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        for (int i = 0; i < count; ++i) {
            exposed = exposed || events[i].window.event == SDL_WINDOWEVENT_EXPOSED;
        }
        if (!exposed) {
            SDL_Delay(5);
        }
    }
    present();
}

// --- the binding ----------------------------------------------------------------------

void windowSetTickTimer(int32_t periodMs) {
    trace("timer " + std::to_string(periodMs));
    const uint64_t period = std::max<uint64_t>(1, static_cast<uint64_t>(std::max(periodMs, 1)) *
                                                      state.frequency / 1000);
    const uint64_t time = now();
    // An expiry that fell due while the game was busy (a tone) is still delivered.
    if (state.timerRunning && time >= state.due) {
        state.expiryWaiting = true;
    }
    state.period = period;
    state.due = time + period;
    state.timerRunning = true;
}

void windowPostClose() {
    state.closeRequested = true;
    if (!state.closeTraced) {
        state.closeTraced = true;
        trace("close");
    }
}

bool windowOpen() {
    return state.window != nullptr;
}
void windowNothing() {}

DisplayProperties windowDisplayProperties() {
    return {SCREEN_W, SCREEN_H, 2, SCREEN_W * 2, 16, kfDirect565};
}

uint16_t* windowBeginDraw() {
    return state.pixels;
}

void windowEndDraw() {
    uint32_t crc = 0;
    if (workBuffer.buffer) {
        const auto bytes =
            static_cast<size_t>(workBuffer.highOffset - workBuffer.lowOffset + 1) * 2;
        crc = crc32Update(crc, workBuffer.buffer, bytes);
    }
    char line[32];
    std::snprintf(line, sizeof line, "frame %08lx", static_cast<unsigned long>(crc));
    trace(line);
    if (state.loading) {
        state.loading = false;
        state.overlayDirty = true;
    }
    SDL_UpdateTexture(state.frame, nullptr, state.pixels, SCREEN_W * 2);
    present();
}

TimeOfDay windowTimeOfDay() {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    tm utc{};
    gmtime_r(&clock.tv_sec, &utc);
    const TimeOfDay time{utc.tm_hour, utc.tm_min, utc.tm_sec,
                         static_cast<int32_t>(clock.tv_nsec / 1000000)};
    recordClock(time);
    return time;
}

const char* windowDataDirectory() {
    return state.dataDirectory.c_str();
}

// Only shutdown waits, after everything is saved: the window goes first so that
// nobody looks at a frozen game, and a new start may run at once.
void windowSleep(int32_t ms) {
    if (state.window) {
        SDL_HideWindow(state.window);
        SDL_PumpEvents();
    }
    releaseInstance();
    if (ms > 0) {
        SDL_Delay(static_cast<Uint32>(ms));
    }
}

DialogEnd windowRunDialog(const DialogTemplate& dialog);

const PlatformBinding windowBinding = {
    windowSetTickTimer,
    windowPostClose,
    windowOpen,
    windowNothing,
    windowOpen,
    windowNothing,
    windowDisplayProperties,
    windowBeginDraw,
    windowEndDraw,
    windowTimeOfDay,
    windowDataDirectory,
    windowSleep,
    windowRunDialog,
    sdlAudioDeviceCount,
    sdlAudioStartVoice,
    sdlAudioPlayTone,
    sdlAudioSetDeviceVolume,
};

// --- events ------------------------------------------------------------------------------

// Runs one handler for the game and records it as the script command line.
template <typename Handler> void handToGame(const std::string& line, Handler handler) {
    trace(line);
    recordBeginEvent();
    handler();
    recordEndEvent(line);
}

void handleExpiry() {
    if (state.dialog) {
        // Ignored by the game while a dialog is up, except for an exit request;
        // a replay answers its dialogs without time passing, so these are not recorded.
        onTickTimer();
        return;
    }
    recordBeginEvent();
    onTickTimer();
    recordEndEvent("tick");
}

void endDialog(DialogEnd end) {
    if (state.dialog && !state.dialog->done) {
        state.dialog->done = true;
        state.dialog->end = end;
    }
}

// A push button: held from a press on it, shown down while the pen is over it,
// pressed when the pen is lifted over it.
void dialogPen(Uint32 type, int32_t x, int32_t y) {
    RunningDialog& dialog = *state.dialog;
    const bool onOk = insideDialogBox(dialog.layout.ok, x, y);
    if (type == SDL_MOUSEBUTTONDOWN) {
        dialog.okHeld = onOk;
    }
    const bool shownDown = dialog.okHeld && onOk && type != SDL_MOUSEBUTTONUP;
    if (type == SDL_MOUSEBUTTONUP) {
        if (dialog.okHeld && onOk) {
            endDialog(DialogEnd::Ok);
        }
        dialog.okHeld = false;
    }
    if (shownDown != dialog.penOnOk) {
        dialog.penOnOk = shownDown;
        state.overlayDirty = true;
        present();
    }
}

void handlePen(const SDL_Event& event) {
    int32_t x = 0;
    int32_t y = 0;
    Uint32 type = event.type;
    if (type == SDL_MOUSEMOTION) {
        if (!state.penPressed) {
            return;
        }
        toScreen(event.motion.x, event.motion.y, x, y);
    } else {
        if (event.button.button != SDL_BUTTON_LEFT) {
            return;
        }
        toScreen(event.button.x, event.button.y, x, y);
        if (type == SDL_MOUSEBUTTONDOWN) {
            if (state.penPressed) {
                return;
            }
            state.penPressed = true;
            SDL_CaptureMouse(SDL_TRUE);
        } else {
            if (!state.penPressed) {
                return;
            }
            state.penPressed = false;
            SDL_CaptureMouse(SDL_FALSE);
        }
    }
    // Several window pixels make one screen pixel, and the pen held beyond the
    // picture stays on its edge: a move that stays on the same pixel is none.
    if (type == SDL_MOUSEMOTION && x == state.penX && y == state.penY) {
        return;
    }
    state.penX = x;
    state.penY = y;
    if (state.dialog) {
        dialogPen(type, x, y);
        return;
    }
    if (type == SDL_MOUSEBUTTONDOWN) {
        handToGame(point("down", x, y), [=] { penDown(x, y); });
    } else if (type == SDL_MOUSEMOTION) {
        handToGame(point("move", x, y), [=] { penMove(x, y); });
    } else {
        handToGame(point("up", x, y), [=] { penUp(x, y); });
    }
}

void handleKey(const SDL_KeyboardEvent& key) {
    if (key.repeat) {
        return;
    }
    const SDL_Keycode symbol = key.keysym.sym;
    const bool control = (key.keysym.mod & KMOD_CTRL) != 0;
    const bool enter = symbol == SDLK_RETURN || symbol == SDLK_KP_ENTER || symbol == SDLK_RETURN2;
    if (state.dialog) {
        // Enter presses a dialog's default button; the game's own keys wait.
        if (enter) {
            endDialog(DialogEnd::Ok);
        }
        return;
    }
    if (enter) {
        handToGame("key enter", onEnterKey);
    } else if (control && symbol == SDLK_a) {
        handToGame("key ctrl+a", onAboutCommand);
    } else if (control && symbol == SDLK_q) {
        handToGame("key ctrl+q", onQuitCommand);
    }
}

void handleWindowEvent(const SDL_WindowEvent& window) {
    switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        state.hadFocus = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (!state.hadFocus) {
            break;
        }
        if (state.penPressed) {
            state.penPressed = false;
            SDL_CaptureMouse(SDL_FALSE);
        }
        if (state.dialog) {
            endDialog(DialogEnd::Deactivated);
        } else {
            handToGame("deactivate", onFocusLost);
        }
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        present();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        windowPostClose();
        break;
    default:
        break;
    }
}

void handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
        handlePen(event);
        break;
    case SDL_KEYDOWN:
        handleKey(event.key);
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event.window);
        break;
    case SDL_QUIT:
        windowPostClose();
        break;
    default:
        break;
    }
}

// One pass of the event loop: every waiting event, then a due timer expiry;
// otherwise sleeps until the next event or the moment the timer falls due. The
// timer keeps a fixed schedule, and at most one expiry waits at a time.
void pumpOnce() {
    sdlAudioPump();
    if (instanceRaiseRequested() && state.window) {
        SDL_RestoreWindow(state.window);
        SDL_RaiseWindow(state.window);
    }
    SDL_Event event;
    bool handled = false;
    while (!state.closeRequested && SDL_PollEvent(&event)) {
        handleEvent(event);
        handled = true;
    }
    if (state.closeRequested || (state.dialog && state.dialog->done)) {
        return;
    }
    const uint64_t time = now();
    if (state.timerRunning && time >= state.due) {
        state.expiryWaiting = true;
        state.due += ((time - state.due) / state.period + 1) * state.period;
    }
    if (state.expiryWaiting) {
        state.expiryWaiting = false;
        handleExpiry();
        return;
    }
    if (handled) {
        return;
    }
    int timeout = 100;
    if (state.timerRunning) {
        const uint64_t remaining = state.due - time;
        timeout = static_cast<int>((remaining * 1000 + state.frequency - 1) / state.frequency);
    }
    if (SDL_WaitEventTimeout(&event, std::max(timeout, 1)) != 0) {
        handleEvent(event);
    }
}

DialogEnd windowRunDialog(const DialogTemplate& dialog) {
    trace("dialog " + std::to_string(dialog.id));
    if (!state.window || state.dialog) {
        return DialogEnd::Failed;
    }
    RunningDialog running{&dialog, layoutDialog(dialog), false, false, false, DialogEnd::Ok};
    state.dialog = &running;
    state.overlayDirty = true;
    present();
    while (!running.done) {
        pumpOnce();
        if (state.closeRequested) {
            // The game is closing under the dialog.
            endDialog(DialogEnd::Deactivated);
        }
    }
    state.dialog = nullptr;
    state.overlayDirty = true;
    present();
    recordDialogEnd(running.end);
    return running.end;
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
