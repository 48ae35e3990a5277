// Audio output on SDL2: mixed voices for the recordings and the tone synthesiser.
#pragma once

#include <cstdint>

bool sdlAudioOpen();
void sdlAudioClose();
// Runs, on the game thread, the completion of every voice that has finished.
void sdlAudioPump();

int32_t sdlAudioDeviceCount();
bool sdlAudioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length,
                        uint32_t volumeWord, void* header);
bool sdlAudioPlayTone(uint32_t messageWord, uint32_t volumeWord);
void sdlAudioSetDeviceVolume(uint32_t volumeWord);
