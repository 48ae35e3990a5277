// Headless audio: one silent output device. A voice start is traced as
// "effect ID" and completes at the next pump; a tone is traced as "tone F" and
// takes one tone tick of virtual time.
#include "ports/headless/headless_audio.h"

#include <string>

#include "platform/sound_effects.h"
#include "platform/tones.h"
#include "ports/headless/headless.h"

namespace {

// Voices waiting for their completion; far more than can ever overlap.
constexpr int32_t MAX_PENDING = 64;
void* pending[MAX_PENDING];
int32_t pendingCount = 0;

} // namespace

int32_t headlessAudioDeviceCount() {
    return 1;
}

bool headlessAudioStartVoice(int32_t effectId, const uint8_t*, uint32_t, uint32_t, void* header) {
    if (pendingCount == MAX_PENDING) {
        return false;
    }
    pending[pendingCount++] = header;
    headlessTrace("effect " + std::to_string(effectId));
    return true;
}

bool headlessAudioPlayTone(uint32_t messageWord, uint32_t) {
    headlessTrace("tone " + std::to_string(messageWord & 0xFFFFu));
    headlessBlockFor(TONE_TICK_MS);
    return true;
}

void headlessAudioSetDeviceVolume(uint32_t) {}

void headlessAudioPump() {
    // Completions may start nothing new, but take the list first all the same.
    const int32_t count = pendingCount;
    pendingCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        onEffectDone(pending[i]);
    }
}
