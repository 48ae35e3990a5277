// A recording platform for the shell's tests: it notes every dialog it is
// asked to run (with the flags as they stood then) and every tick-timer
// period, and ends each dialog the way the test chose.
#pragma once

#include <cstdint>
#include <vector>

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/sprites.h"
#include "platform/surface.h"
#include "shell/taps.h"
#include "sim/game_reset.h"

struct DialogSeen {
    int32_t id;
    bool dialogShowing; // as the dialog ran
};

struct PlayRecorder {
    std::vector<DialogSeen> dialogs;
    std::vector<int32_t> timerPeriods;
    std::vector<int32_t> tones; // Hz, in the order they sounded
    DialogEnd dialogEnd = DialogEnd::Ok;
    // Shell state at the moment the tick timer was restarted.
    std::vector<ShellState> shellAtTimer;
    std::vector<size_t> tonesAtTimer; // tones already sounded when the timer restarted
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
            playRecorder().tonesAtTimer.push_back(playRecorder().tones.size());
        };
        binding_.audioPlayTone = [](uint32_t message, uint32_t) {
            playRecorder().tones.push_back(static_cast<int32_t>(message & 0xFFFFu));
            return true;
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

// One-pixel stand-ins for every picture, each pixel holding its picture's
// number, over a cleared work buffer: after drawing, the pixel at a logical
// point tells which picture was drawn there last.
class StandInPictures {
  public:
    StandInPictures() {
        for (int32_t i = 0; i < SPRITE_COUNT; ++i) {
            pixels_[i] = static_cast<uint16_t>(FIRST_SPRITE + i);
            pictures_[i] = Sprite{&pixels_[i], 1, 1};
            saved_[i] = spriteTable[i];
            savedWidths_[i] = spriteWidths[i];
            savedHeights_[i] = spriteHeights[i];
            spriteTable[i] = &pictures_[i];
            spriteWidths[i] = 1;
            spriteHeights[i] = 1;
        }
        savedKey_ = colourKey;
        colourKey = 0;
        constructSurfaces();
        allocateBuffer(workBuffer);
        for (int32_t i = workBuffer.lowOffset; i <= workBuffer.highOffset; ++i) {
            workBuffer.buffer[i] = 0;
        }
    }
    ~StandInPictures() {
        destroySurfaces();
        colourKey = savedKey_;
        for (int32_t i = 0; i < SPRITE_COUNT; ++i) {
            spriteTable[i] = saved_[i];
            spriteWidths[i] = savedWidths_[i];
            spriteHeights[i] = savedHeights_[i];
        }
    }
    StandInPictures(const StandInPictures&) = delete;
    StandInPictures& operator=(const StandInPictures&) = delete;

    // The picture drawn last at a logical point, 0 for none.
    static int32_t at(int32_t x, int32_t y) {
        const int32_t sx = 3 * x / 2;
        const int32_t sy = 3 * y / 2 + 26;
        return workBuffer.origin[sx * workBuffer.xPitch + sy * workBuffer.yPitch];
    }

  private:
    uint16_t pixels_[SPRITE_COUNT]{};
    Sprite pictures_[SPRITE_COUNT]{};
    Sprite* saved_[SPRITE_COUNT]{};
    int32_t savedWidths_[SPRITE_COUNT]{};
    int32_t savedHeights_[SPRITE_COUNT]{};
    uint16_t savedKey_ = 0;
};
