// Not built yet: empty until its work lands.
#include "platform/sdl/sdl_audio.h"

bool sdlAudioOpen() {
    return false;
}
void sdlAudioClose() {}
void sdlAudioPump() {}
int32_t sdlAudioDeviceCount() {
    return 0;
}
bool sdlAudioStartVoice(int32_t, const uint8_t*, uint32_t, uint32_t, void*) {
    return false;
}
bool sdlAudioPlayTone(uint32_t, uint32_t) {
    return false;
}
void sdlAudioSetDeviceVolume(uint32_t) {}
