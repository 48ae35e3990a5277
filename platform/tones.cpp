// The tone player: one tone a call, the game thread waiting until it has
// ended, so a fanfare is several calls in a row.
#include "platform/tones.h"

#include "platform/platform.h"
#include "platform/sound_effects.h"

TonePlayer tonePlayer;

void playTone(int32_t frequency, int32_t volume) {
    tonePlayer.toneMessages[0] = static_cast<uint32_t>(frequency) | TONE_ON;
    tonePlayer.toneHolds[0] = 1;
    playToneStream(1, tonePlayer.toneMessages, tonePlayer.toneHolds, volume);
}

int32_t playToneStream(int32_t count, const uint32_t* messages, const uint32_t* holds,
                       int32_t volume) {
    // Nine events hold at most eight messages and the closing event.
    if (count < 1 || count > 8) {
        return -1;
    }
    TonePlayer& player = tonePlayer;
    for (MidiMessage& event : player.toneEvents) {
        event = MidiMessage{};
    }
    for (int32_t i = 0; i < count; ++i) {
        player.toneEvents[i].MidiMsg = messages[i];
        player.toneEvents[i + 1].DeltaTicks = holds[i];
    }
    // The synthesiser sounds a tone-on message for as many ticks as it is held;
    // any other message is silence and ends the tone before it.
    const uint32_t level = streamVolume(volume);
    bool first = true;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t message = player.toneEvents[i].MidiMsg;
        if ((message & 0xFF000000u) != (TONE_ON & 0xFF000000u)) {
            continue;
        }
        for (uint32_t tick = 0; tick < player.toneEvents[i + 1].DeltaTicks; ++tick) {
            if (!platformAudioPlayTone(message, level)) {
                if (first) {
                    return -1;
                }
                return 0;
            }
            first = false;
        }
    }
    return 0;
}
