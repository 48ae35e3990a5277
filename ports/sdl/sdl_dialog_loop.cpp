// A dialog's own loop: the game waits in runDialog while the window keeps
// pumping events, until the OK button, Enter or the loss of the focus ends it.
#include <SDL.h>

#include <optional>
#include <string>

#include "ports/sdl/sdl_board_sending.h"
#include "ports/sdl/sdl_record.h"
#include "ports/sdl/sdl_window.h"

namespace sdlwindow {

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

namespace {

// Post your HiScore, which asks the player to tell the world their score.
constexpr int32_t POST_HISCORE_DIALOG = 144;

// Where the window sends to a board: its answer about the game just finished.
std::string latestAnswerNote() {
    const std::optional<SentAnswer> answer = latestBoardAnswer();
    if (!answer) {
        return {};
    }
    return ::boardAnswerNote(answer->verdict, answer->rank, answer->reason);
}

} // namespace

DialogEnd windowRunDialog(const DialogTemplate& dialog) {
    trace("dialog " + std::to_string(dialog.id));
    if (!state.window || state.dialog) {
        return DialogEnd::Failed;
    }
    RunningDialog running{&dialog, layoutDialog(dialog), false, false, false, DialogEnd::Ok, {}};
    if (dialog.id == POST_HISCORE_DIALOG) {
        running.note = latestAnswerNote();
    }
    state.dialog = &running;
    trailClear(state.trail); // a stroke that brought up the dialog is done with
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

} // namespace sdlwindow
