// The seven recorded sound effects and the volume words.
#pragma once

#include <cstdint>

struct WaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct SoundEffect {
    uint8_t* data; // the whole recording, header included
    uint32_t size;
    WaveFormat format;
    void* stream; // the voice opened by the most recent play
};

void loadSoundEffect(SoundEffect& effect, int32_t id);
void* play(SoundEffect& effect);
void onEffectDone(void* header);
void playSoundEffect(int32_t id);
uint32_t streamVolume(int32_t setting);
void applyVolumeToDevices();

// The seven effects are made before start-up and freed at the end.
void createSoundEffects();
void destroySoundEffects();
