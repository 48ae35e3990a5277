// Synthesised tones: clicks, slide stops, the rejected-stroke beep and fanfares.
#pragma once

#include <cstdint>

// Plays one tone and returns when it has ended.
void playTone(int32_t frequency);
int32_t playToneStream(int32_t count, const uint32_t* messages, const uint32_t* holds);
