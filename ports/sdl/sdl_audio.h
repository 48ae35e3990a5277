// Audio output on SDL2: mixed voices for the recordings and the tone synthesiser.
#pragma once

#include <cstdint>

// Opens the output (16-bit stereo at 44100 Hz or the device's own rate,
// buffers of 512 frames, about 12 ms) and converts the seven recordings to it
// once; false when no device opens, and then effects and tones do nothing.
bool sdlAudioOpen();
void sdlAudioClose();
// Runs, on the game thread, the completion of every voice that has finished.
void sdlAudioPump();

int32_t sdlAudioDeviceCount();
// Samples are known by their address: a recording converted once stays in use
// until the output closes, so the effects must outlive the open output (a
// recording the output has not seen is converted at its first play).
bool sdlAudioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length,
                        uint32_t volumeWord, void* header);
// Sounds one tone of 100 ms and returns once it has played out.
bool sdlAudioPlayTone(uint32_t messageWord, uint32_t volumeWord);
// The device-wide level over the whole mix, on top of each voice's own.
void sdlAudioSetDeviceVolume(uint32_t volumeWord);

// Silences the whole output, or lets it sound again, leaving every level as set.
void sdlAudioSetMuted(bool muted);
bool sdlAudioMuted();
// Holds every playing voice where it is, or lets them go on; a held voice does
// not finish, so its completion waits too.
void sdlAudioPause(bool paused);

// The per-voice level of a volume word on the mixer's 0..128 scale.
int sdlMixLevel(uint32_t volumeWord);

// When set, every voice start ("effect ID") and tone ("tone F") is reported
// here, on the game thread, for the window's trace.
extern void (*sdlAudioTrace)(const char* event);
