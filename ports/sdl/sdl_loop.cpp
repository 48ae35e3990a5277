// The clock, the trace, the tick timer and the event loop, and the binding
// table through which the game reaches the window.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/frame_checksum.h"
#include "platform/platform.h"
#include "platform/system_clock.h"
#include "ports/sdl/sdl_audio.h"
#include "ports/sdl/sdl_instance.h"
#include "ports/sdl/sdl_live.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_window.h"
#include "shell/game_api.h"

namespace sdlwindow {

namespace {

uint64_t millisecondsSinceStart() {
    return (now() - state.start) * 1000 / state.frequency;
}

void windowSetTickTimer(int32_t periodMs) {
    trace("timer " + std::to_string(periodMs));
    const uint64_t period = std::max<uint64_t>(1, static_cast<uint64_t>(std::max(periodMs, 1)) *
                                                      state.frequency / 1000);
    // An expiry that fell due while the game was busy (a tone) before the
    // restart is dropped: a pause lasts its whole period.
    restartSchedule(state.timer, now(), period);
}

bool windowOpen() {
    return state.window != nullptr;
}
void windowNothing() {}

DisplayProperties windowDisplayProperties() {
    return PACKED_DISPLAY;
}

uint16_t* windowBeginDraw() {
    return state.pixels;
}

// Every frame is traced, but only one that differs from the frame on the
// screen is uploaded and presented: a still picture costs a comparison.
void windowEndDraw() {
    if (state.trace) {
        trace(frameEvent());
    }
    bool changed = takeChangedFrame(state.shown, state.pixels);
    if (state.loading) {
        state.loading = false;
        state.overlayDirty = true;
        changed = true;
        if (state.hintWanted) {
            startHint();
        }
    }
    if (!changed) {
        return;
    }
    SDL_UpdateTexture(state.frame, nullptr, state.pixels, DISPLAY_WIDTH * 2);
    present();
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
    releaseDataFolder();
    if (ms > 0) {
        SDL_Delay(static_cast<Uint32>(ms));
    }
}

void handleExpiry();

// Whole milliseconds from now until a counter time, rounded up; 0 once passed.
int millisecondsUntil(uint64_t when) {
    const uint64_t time = now();
    if (when <= time) {
        return 0;
    }
    return static_cast<int>(((when - time) * 1000 + state.frequency - 1) / state.frequency);
}

// Delivers the expiry that waits or has fallen due, keeping the schedule;
// false when none is due.
bool deliverDueExpiry() {
    catchUp(state.timer, now());
    if (!takeWaiting(state.timer)) {
        return false;
    }
    handleExpiry();
    return true;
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

} // namespace

uint64_t now() {
    return SDL_GetPerformanceCounter();
}

uint64_t milliseconds() {
    return millisecondsSinceStart();
}

void setPaused(bool paused) {
    if (paused == state.paused) {
        return;
    }
    state.paused = paused;
    state.pauseTapDown = false;
    if (paused) {
        state.pausedAt = now();
    } else {
        resumeSchedule(state.timer, now() - state.pausedAt);
    }
    sdlAudioPause(paused);
    state.overlayDirty = true;
    present();
}

void trace(const std::string& event) {
    if (state.trace) {
        std::fprintf(state.trace, "%llu %s\n",
                     static_cast<unsigned long long>(millisecondsSinceStart()), event.c_str());
        std::fflush(state.trace);
    }
}

void windowPostClose() {
    state.closeRequested = true;
    if (!state.closeTraced) {
        state.closeTraced = true;
        trace("close");
    }
}

TimeOfDay windowTimeOfDay() {
    const TimeOfDay time = systemTimeOfDay();
    recordClock(time);
    return time;
}

const PlatformBinding windowBinding = {
    .setTickTimer = windowSetTickTimer,
    .postClose = windowPostClose,
    .openDisplay = windowOpen,
    .closeDisplay = windowNothing,
    .openInput = windowOpen,
    .closeInput = windowNothing,
    .displayProperties = windowDisplayProperties,
    .beginDraw = windowBeginDraw,
    .endDraw = windowEndDraw,
    .timeOfDay = windowTimeOfDay,
    .dataDirectory = windowDataDirectory,
    .sleep = windowSleep,
    .runDialog = windowRunDialog,
    .audioDeviceCount = sdlAudioDeviceCount,
    .audioStartVoice = sdlAudioStartVoice,
    .audioPlayTone = sdlAudioPlayTone,
    .audioSetDeviceVolume = sdlAudioSetDeviceVolume,
    .calendarDate = systemCalendarDate,
    .newGameId = nullptr, // game ids from the system's random device
    .askToLeaveLiveMatch = windowAskToLeaveLiveMatch,
};

// One pass of the event loop: every waiting event, then a due timer expiry;
// otherwise sleeps until the next event or the moment the timer falls due. The
// timer keeps a fixed schedule, and at most one expiry waits at a time.
void pumpOnce() {
    sdlAudioPump();
    livePass();
    // A later start asking this game forward is looked for ten times a second,
    // not on every pass: each look is a system call that makes a socket.
    static uint64_t lastLook = 0;
    const uint64_t lookTime = now();
    if (lookTime - lastLook >= state.frequency / 10) {
        lastLook = lookTime;
        if (instanceRaiseRequested() && state.window) {
            SDL_RestoreWindow(state.window);
            SDL_RaiseWindow(state.window);
        }
    }
    // One look at the display's connection, then every event it brought (a
    // poll for each would look again each time).
    SDL_Event event;
    bool handled = false;
    SDL_PumpEvents();
    while (!state.closeRequested &&
           SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handleEvent(event);
        handled = true;
    }
    if (!state.closeRequested) {
        endIfOutOfSight();
    }
    if (!state.closeRequested && !state.dialog) {
        runWaitingKeys();
    }
    if (state.closeRequested || (state.dialog && state.dialog->done)) {
        return;
    }
    // While out of sight, look again when the moment has passed.
    const int hiddenTimeout =
        state.hiddenAt == 0 ? 100 : millisecondsUntil(state.hiddenAt + hiddenGrace());
    if (state.paused) {
        // Nothing reaches the game: wait for the key or tap that continues.
        if (!handled && SDL_WaitEventTimeout(&event, std::max(hiddenTimeout, 1)) != 0) {
            handleEvent(event);
        }
        return;
    }
    if (deliverDueExpiry() || handled) {
        return;
    }
    int timeout = hiddenTimeout;
    if (state.timer.running) {
        timeout = std::min(timeout, millisecondsUntil(state.timer.due));
    }
    // A fading stroke is drawn again about 60 times a second, and once more when gone.
    if (state.trail.phase == StrokeTrail::Phase::Fading) {
        if (!trailFading(state.trail, milliseconds())) {
            trailClear(state.trail);
        } else {
            timeout = std::min(timeout, 16);
        }
        present();
    }
    if (state.hintUntil != 0) {
        if (now() >= state.hintUntil) {
            endHint();
        } else {
            timeout = std::min(timeout, millisecondsUntil(state.hintUntil));
        }
    }
    if (SDL_WaitEventTimeout(&event, std::max(timeout, 1)) != 0) {
        handleEvent(event);
    } else if (!state.closeRequested && !(state.dialog && state.dialog->done)) {
        // Woken by the due time: the expiry goes now, not after another look
        // at the (empty) event queue.
        deliverDueExpiry();
    }
}

} // namespace sdlwindow
