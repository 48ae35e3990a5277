// The pen, the keys and the focus: each SDL event handed to the game (or to
// the dialog that is up), traced and recorded as a script command.
#include <SDL.h>

#include <string>

#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_window.h"
#include "shell/shell.h"
#include "sim/stroke.h"

namespace sdlwindow {

namespace {

std::string point(const char* name, int32_t x, int32_t y) {
    return std::string(name) + " " + std::to_string(x) + " " + std::to_string(y);
}

// Runs one handler for the game and records it as the script command line.
template <typename Handler> void handToGame(const std::string& line, Handler handler) {
    trace(line);
    recordBeginEvent();
    handler();
    recordEndEvent(line);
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

} // namespace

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
