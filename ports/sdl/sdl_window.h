// What the window's files share: the window's state and the few steps that
// one job asks of another (the picture, the input, the loop, the dialogs).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/shown_frame.h"
#include "platform/tick_schedule.h"
#include "ports/sdl/sdl_dialog.h"
#include "ports/sdl/sdl_stroke_trail.h"

namespace sdlwindow {

constexpr int32_t MAX_SCALE = 16;
constexpr uint16_t WHITE_565 = 0xFFFF;
constexpr uint32_t ICON_KEY = 0xF939C6; // red 249, green 57, blue 198: transparent

struct Options {
    int32_t scale = 0;       // 0: the one remembered, or the largest that fits the desktop
    int32_t fullscreen = -1; // -1: as remembered; 0: --windowed; 1: --fullscreen
    std::string dataDirectory;
    std::string record;
    std::string trace;
    std::string watch;           // --watch FILE[#N] or URL: a stored game, in a window of its own
    bool playFriend = false;     // --play-friend [BOARD_URL]: a live match made here
    std::string playFriendBoard; // its board, when given; else the settings' board=
    std::string join;            // --join LINK: a live match's seat taken or continued
    bool help = false;
    bool version = false;
};

// The dialog that is up, with the state of its OK button.
struct RunningDialog {
    const DialogTemplate* dialog;
    DialogLayout layout;
    bool okHeld;  // the pen went down on the OK button and is still down
    bool penOnOk; // the button is shown pressed
    bool done;
    DialogEnd end;
    std::string note; // a line of the window's own under the text, or none
};

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;
    SDL_Texture* overlay = nullptr; // "Loading...", a dialog or the pause, at the window's scale
    int32_t overlayWidth = 0;
    int32_t overlayHeight = 0;
    bool overlayDirty = true;
    std::vector<uint32_t> overlayPixels;
    std::vector<uint32_t> iconPixels;
    int32_t iconWidth = 0;
    int32_t iconHeight = 0;
    uint16_t pixels[DISPLAY_WIDTH * DISPLAY_HEIGHT];
    ShownFrame shown{}; // the frame on the screen
    bool loading = true;
    bool hintWanted = false;      // the first start: the hint follows "Loading..."
    bool settingsDamaged = false; // the window's settings file is no settings file: left alone
    uint64_t hintUntil = 0;       // when the hint goes, in counter counts; 0: none shown
    RunningDialog* dialog = nullptr;

    bool visible = false;  // shown, and neither minimised nor hidden since
    bool wasShown = false; // shown at least once
    uint64_t hiddenAt = 0; // when the window went out of sight; 0: it did not
    bool fullscreen = false;
    bool fullscreenToggled = false; // by the player, so remembered for the next start
    int32_t windowedScale = 1;      // the window's whole factor when not fullscreen
    bool paused = false;
    uint64_t pausedAt = 0;
    bool pauseTapDown = false; // the pen went down on a paused game
    bool quitWaiting = false;  // Ctrl+Q pressed during a dialog
    StrokeTrail trail;

    bool penPressed = false;
    int32_t penX = 0; // where the pen last was, in screen pixels
    int32_t penY = 0;
    bool closeRequested = false;
    bool closeTraced = false;

    uint64_t frequency = 1;
    uint64_t start = 0;
    TickSchedule timer; // in performance-counter counts

    std::string dataDirectory;
    FILE* trace = nullptr;
};

extern WindowState state;

// The window and its scaled picture (sdl_window.cpp).
void present();
void toScreen(int32_t windowX, int32_t windowY, int32_t& x, int32_t& y);
// Creates the window, hidden, at a whole factor (0: the largest that fits).
bool createWindow(int32_t scale, bool fullscreen);
void destroyWindow();
// Presents "Loading..." and then shows the window with it already drawn.
void showLoading();
// The first start's hint at the bottom of the lane, over the picture and never
// in the game's frame: shown for a few seconds from the first frame, or until
// the pen goes down.
constexpr uint64_t HINT_SECONDS = 5;
void startHint();
void endHint();
// Has the display paint the window white the moment it is mapped, before the
// first present reaches it (sdl_x11.cpp).
void paintWhiteWhenMapped(SDL_Window* window);
// Lets the game go on when the display refuses a request about a window that
// is not the game's own and no longer exists: a window manager's frame, which
// it destroys when the window is hidden or leaves fullscreen, asked about in
// that moment. Any other refusal ends the game as before (sdl_x11.cpp).
void ignoreErrorsAboutVanishedWindows(SDL_Window* window);
void toggleFullscreen();
// Notes the window's whole factor after a resize, unless fullscreen.
void noteWindowedScale();
// The largest whole factor the usable desktop holds below a title bar.
int32_t desktopScale(int32_t wanted);

// Pause: holds the timer and the sound and dims the picture, or lets them go on
// with the timer's schedule moved on by the time spent paused (sdl_loop.cpp).
void setPaused(bool paused);
uint64_t milliseconds();

// The S key's statistics page, opened in the browser (sdl_stats_page.cpp).
void openStatisticsPage();

// The pen, the keys and the focus (sdl_input.cpp).
void handleEvent(const SDL_Event& event);
// A key that waited for a dialog to end, handed to the game once none is up.
void runWaitingKeys();
// Ends the game (or the dialog that is up) once the window has stayed
// minimised or hidden for a moment, as the handheld's loss of focus did.
void endIfOutOfSight();
// How long the window may be out of sight before that, in counter counts.
inline uint64_t hiddenGrace() {
    return state.frequency / 4;
}

// The clock, the trace, the tick timer and the event loop (sdl_loop.cpp).
uint64_t now();
void trace(const std::string& event);
void windowPostClose();
TimeOfDay windowTimeOfDay();
void pumpOnce();
extern const PlatformBinding windowBinding;

// The dialogs' own loop (sdl_dialog_loop.cpp).
void endDialog(DialogEnd end);
void dialogPen(Uint32 type, int32_t x, int32_t y);
DialogEnd windowRunDialog(const DialogTemplate& dialog);

} // namespace sdlwindow
