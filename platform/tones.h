// Synthesised tones: clicks, slide stops, the rejected-stroke beep and fanfares.
#pragma once

#include <cstdint>

// One event of a tone stream: wait DeltaTicks after the previous event, then
// send MidiMsg.
struct MidiMessage {
    uint32_t DeltaTicks;
    uint32_t MidiMsg;
};

struct TonePlayer {
    uint32_t toneMessages[10]; // message words of the next stream; playTone fills the first
    uint32_t toneHolds[10];    // ticks from each message to the next event
    MidiMessage toneEvents[9]; // the stream handed to the synthesiser
};
static_assert(sizeof(MidiMessage) == 8);
static_assert(sizeof(TonePlayer::toneEvents) == 72);

// Tone-on: the frequency in bits 0..15, loudness 63 of 127 in bits 16..23 and
// the frequency-generator code 0x20 in bits 24..31.
constexpr uint32_t TONE_ON = 0x203F0000;
constexpr int32_t TONE_TICK_MS = 100;

extern TonePlayer tonePlayer;

// Plays one tone at the volume setting (1..8) and returns when it has ended.
void playTone(int32_t frequency, int32_t volume);
// Plays count (1..8) messages with their holds as one stream and returns when
// it has played: 0, or -1 when the synthesiser refused it (nothing played).
int32_t playToneStream(int32_t count, const uint32_t* messages, const uint32_t* holds,
                       int32_t volume);
