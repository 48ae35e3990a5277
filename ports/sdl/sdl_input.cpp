// The pen, the keys and the focus: each SDL event handed to the game (or to
// the dialog that is up), traced and recorded as a script command; and the
// window's own keys (fullscreen, pause, mute), which the game never sees.
#include <SDL.h>

#include <string>

#include "data/game_data.h"
#include "ports/sdl/sdl_audio.h"
#include "ports/sdl/sdl_live.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_window.h"
#include "shell/game_api.h"

namespace sdlwindow {

namespace {

std::string point(const char* name, int32_t x, int32_t y) {
    return std::string(name) + " " + std::to_string(x) + " " + std::to_string(y);
}

// Runs one handler for the game and records it as the script command line.
template <typename Handler> void handToGame(const std::string& line, Handler handler) {
    setPaused(false);
    trace(line);
    recordBeginEvent();
    handler();
    recordEndEvent(line);
}

// Stops the watch; its window closes with it, the player's own game (if any)
// being another process's.
void stopTheWatch(const std::string& traced) {
    setPaused(false);
    trace(traced);
    windowPostClose();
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
            // The pointer is held to the window only while the pen is still
            // down: a stroke read once it is over (the game was busy) has
            // been lifted already, and taking the pointer then would keep it
            // from the window's next tap.
            if ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0) {
                SDL_CaptureMouse(SDL_TRUE);
            }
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
    // The pen of a watched game is its line's: the viewer's only continues a
    // pause, and on the score card the watch ends with, its "return to game"
    // stops the watch as Backspace does.
    if (state.paused || watching() || liveStatus().watching) {
        // A tap continues the game; the game does not see it.
        if (type == SDL_MOUSEBUTTONDOWN) {
            state.pauseTapDown = true;
        } else if (type == SDL_MOUSEBUTTONUP && state.pauseTapDown) {
            state.pauseTapDown = false;
            if (state.paused) {
                setPaused(false);
            } else if (tapClosesScoreCard(x, y)) {
                stopTheWatch(point("return", x, y));
            }
        }
        return;
    }
    // The link panel takes the pen as a dialog does; the game goes on under it.
    if (linkPanelShown()) {
        linkPanelPen(type, x, y);
        return;
    }
    if (type == SDL_MOUSEBUTTONDOWN) {
        endHint(); // the player has found the pen
        // The stroke is drawn while the pen is down on a lane awaiting a throw.
        const bool throwable = strokeThrowable();
        handToGame(point("down", x, y), [=] { penDown(x, y); });
        if (throwable && strokeThrowable()) {
            trailBegin(state.trail, x, y);
            present();
        } else {
            trailClear(state.trail);
        }
    } else if (type == SDL_MOUSEMOTION) {
        handToGame(point("move", x, y), [=] { penMove(x, y); });
        if (state.trail.phase == StrokeTrail::Phase::Drawing) {
            trailAdd(state.trail, x, y);
            present();
        }
    } else {
        handToGame(point("up", x, y), [=] { penUp(x, y); });
        if (state.trail.phase == StrokeTrail::Phase::Drawing) {
            trailAdd(state.trail, x, y);
            // A stroke that counted has set the ball rolling.
            trailLift(state.trail, !game.flags.ballRolling, milliseconds());
            present();
        }
    }
}

// Ends the pen's stroke without a pen-up, when the window can no longer be seen.
void dropPen() {
    if (state.penPressed) {
        state.penPressed = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
    trailClear(state.trail);
}

// The character a key types on the initials page, or 0 for none. Keys are
// known by the letter the keyboard's layout gives them.
char typedKey(SDL_Keycode symbol) {
    if (symbol >= SDLK_a && symbol <= SDLK_z) {
        return static_cast<char>('A' + (symbol - SDLK_a));
    }
    if (symbol == SDLK_SPACE || symbol == SDLK_MINUS || symbol == SDLK_KP_MINUS) {
        return ' ';
    }
    return symbol == SDLK_BACKSPACE ? '\b' : 0;
}

void handleKey(const SDL_KeyboardEvent& key) {
    if (key.repeat) {
        return;
    }
    const SDL_Keycode symbol = key.keysym.sym;
    const bool control = (key.keysym.mod & KMOD_CTRL) != 0;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool enter = symbol == SDLK_RETURN || symbol == SDLK_KP_ENTER || symbol == SDLK_RETURN2;
    const bool plain = !control && !alt;
    // The window's own keys, whatever is up.
    if (symbol == SDLK_F11 || (enter && alt)) {
        toggleFullscreen();
        return;
    }
    // On the initials page the letters type (M, P and S too), a space or '-'
    // types a blank and Backspace steps back; Enter presses Ok there. Paused,
    // the game takes no key, and P continues as ever.
    if (plain && !state.dialog && !state.paused && initialsTyping()) {
        if (const char typed = typedKey(symbol)) {
            handToGame("key " + typedKeyName(typed), [=] { onTypedKey(typed); });
            return;
        }
    }
    if (plain && symbol == SDLK_m) {
        sdlAudioSetMuted(!sdlAudioMuted());
        return;
    }
    if (panelHoldsTheGame()) {
        if (enter) {
            pressLinkPanelOk();
        }
        return;
    }
    if (state.dialog) {
        // Enter presses a dialog's default button; Ctrl+Q quits once the dialog
        // has ended; the game's other keys are dropped.
        if (enter) {
            endDialog(DialogEnd::Ok);
        } else if (control && symbol == SDLK_q) {
            state.quitWaiting = true;
        }
        return;
    }
    if (plain && (symbol == SDLK_p || symbol == SDLK_ESCAPE)) {
        // Not in the middle of a stroke: the game would never see its pen-up.
        if (!state.penPressed) {
            setPaused(!state.paused);
        }
        return;
    }
    if (plain && symbol == SDLK_BACKSPACE && (watching() || liveStatus().watching)) {
        stopTheWatch("key backspace");
        return;
    }
    if (state.paused && !(control && symbol == SDLK_q)) {
        return; // only P, Esc, a tap or Ctrl+Q (which continues and quits) end a pause
    }
    if (enter && linkPanelShown()) {
        pressLinkPanelOk(); // its default button, not the game's action key
    } else if (enter) {
        handToGame("key enter", onEnterKey);
    } else if (control && symbol == SDLK_a) {
        handToGame("key ctrl+a", onAboutCommand);
    } else if (control && symbol == SDLK_q) {
        handToGame("key ctrl+q", onQuitCommand);
    } else if (plain && symbol == SDLK_s && !watching()) {
        openStatisticsPage(); // the window's own key: not the game's, not traced
    }
}

void handleWindowEvent(const SDL_WindowEvent& window) {
    switch (window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        state.visible = true;
        state.hiddenAt = 0;
        state.wasShown = true;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        // The handheld's loss of focus: another program took the whole screen.
        // In a window that is the game no longer being visible; the keyboard
        // focus going to another window leaves it running. A window manager
        // taking the window into its frame hides and shows it again at once,
        // so the game ends only if the window stays out of sight a moment.
        if (state.visible && state.wasShown) {
            state.visible = false;
            state.hiddenAt = now();
        }
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        present();
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        noteWindowedScale();
        present();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        windowPostClose();
        break;
    default:
        break;
    }
}

} // namespace

void endIfOutOfSight() {
    if (state.hiddenAt == 0 || now() - state.hiddenAt < hiddenGrace()) {
        return;
    }
    state.hiddenAt = 0;
    dropPen();
    // A live match is the one exception: its seat is kept, the other's balls
    // keep coming, and the player comes back to the match where it stands.
    if (liveKeepsPlaying()) {
        trace("out of sight, playing on");
        return;
    }
    if (state.dialog) {
        endDialog(DialogEnd::Deactivated);
    } else {
        handToGame("deactivate", onFocusLost);
    }
}

void runWaitingKeys() {
    if (state.quitWaiting) {
        state.quitWaiting = false;
        handToGame("key ctrl+q", onQuitCommand);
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

} // namespace sdlwindow
