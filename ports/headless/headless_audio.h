// Audio for headless runs: nothing is heard; effects and tones go to the trace.
#pragma once

#include <cstdint>

int32_t headlessAudioDeviceCount();
bool headlessAudioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length,
                             uint32_t volumeWord, void* header);
// Traces "tone F" and moves virtual time on by one tone tick.
bool headlessAudioPlayTone(uint32_t messageWord, uint32_t volumeWord);
void headlessAudioSetDeviceVolume(uint32_t volumeWord);
// Runs the completion of every voice started before (voices end at once in
// virtual time).
void headlessAudioPump();
