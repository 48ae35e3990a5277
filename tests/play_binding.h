// A recording platform for the shell's tests: it notes every dialog it is
// asked to run (with the flags as they stood then) and every tick-timer
// period, and ends each dialog the way the test chose.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "shell/taps.h"
#include "sim/game_data.h"

struct DialogSeen {
    int32_t id;
    bool dialogShowing; // as the dialog ran
};

struct PlayRecorder {
    std::vector<DialogSeen> dialogs;
    std::vector<int32_t> timerPeriods;
    DialogEnd dialogEnd = DialogEnd::Ok;
    // Shell state at the moment the tick timer was restarted.
    std::vector<ShellState> shellAtTimer;
};

inline PlayRecorder& playRecorder() {
    static PlayRecorder recorder;
    return recorder;
}

// Selects the recording binding over a fresh game-data area; the quiet one
// comes back when the object goes.
class RecordingPlatform {
  public:
    RecordingPlatform() {
        resetGameData();
        playRecorder() = PlayRecorder{};
        binding_ = *currentPlatformBinding();
        binding_.runDialog = [](const DialogTemplate& d) {
            playRecorder().dialogs.push_back({d.id, game.shell.dialogShowing});
            return playRecorder().dialogEnd;
        };
        binding_.setTickTimer = [](int32_t ms) {
            playRecorder().timerPeriods.push_back(ms);
            playRecorder().shellAtTimer.push_back(game.shell);
        };
        selectPlatformBinding(&binding_);
    }
    ~RecordingPlatform() { selectPlatformBinding(nullptr); }
    RecordingPlatform(const RecordingPlatform&) = delete;
    RecordingPlatform& operator=(const RecordingPlatform&) = delete;

  private:
    PlatformBinding binding_{};
};

// One tap at a logical point, as penUp hands it to the dispatcher.
inline void tapAt(int32_t x, int32_t y) {
    game.stroke.penX = x;
    game.stroke.penY = y;
    game.shell.tapPending = 1;
    dispatchTap();
}
