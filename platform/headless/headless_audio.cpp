// Not built yet: empty until its work lands.
#include "platform/headless/headless_audio.h"

int32_t headlessAudioDeviceCount() {
    return 0;
}
bool headlessAudioStartVoice(int32_t, const uint8_t*, uint32_t, uint32_t, void*) {
    return false;
}
bool headlessAudioPlayTone(uint32_t, uint32_t) {
    return false;
}
void headlessAudioSetDeviceVolume(uint32_t) {}
void headlessAudioPump() {}
