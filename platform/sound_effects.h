// The seven recorded sound effects and the volume words.
#pragma once

#include <cstdint>

#include "platform/resources.h"

struct WaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// The buffer header of one voice: made by play, freed when the voice is done.
struct WaveHeader {
    const uint8_t* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uintptr_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    WaveHeader* lpNext;
    uintptr_t reserved;
};

struct SoundEffect {
    uint8_t* data; // the whole recording, header included
    uint32_t size;
    WaveFormat format;
    void* stream; // the voice started by the most recent play (its header)
    int32_t id;   // the recording's resource number
};

// The recording's header is 44 bytes; the samples follow it.
constexpr uint32_t WAVE_HEADER_BYTES = 44;
constexpr int32_t FIRST_SOUND_EFFECT = 132;
constexpr int32_t LAST_SOUND_EFFECT = 138;

void loadSoundEffect(SoundEffect& effect, int32_t id);
// The same from recording bytes at hand (what loadSoundEffect does with the resource).
void loadSoundEffectFrom(SoundEffect& effect, int32_t id, ResourceBytes recording);
void freeSoundEffect(SoundEffect& effect);
// Starts one voice of the effect at the volume setting (1..8); its header, or
// null when nothing started.
void* play(SoundEffect& effect, int32_t volume);
// A voice has played: its header is freed. Runs on the game thread.
void onEffectDone(void* header);
void playSoundEffect(int32_t id, int32_t volume);
uint32_t streamVolume(int32_t setting);
// Gives every output device the level of the volume setting (1..8).
void applyVolumeToDevices(int32_t volume);

// The seven effects are made before start-up and freed at the end.
void createSoundEffects();
void destroySoundEffects();
// The effect of a recording 132..138, or null for any other id.
SoundEffect* soundEffectById(int32_t id);
// Voices started and not yet done.
int32_t liveVoiceCount();

// What the effects keep of the voices a game started: each effect's latest
// voice. A game played on a scratch copy of the area sets it aside and puts it
// back after. The voices themselves are sounds of the process, whichever game
// started them: each still ends, and is counted out, by onEffectDone.
struct VoiceState {
    void* latest[LAST_SOUND_EFFECT - FIRST_SOUND_EFFECT + 1];
};
VoiceState setAsideVoices();
void restoreVoices(const VoiceState& state);
