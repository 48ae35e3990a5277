// Not built yet: empty until its work lands.
#include "platform/sound_effects.h"

void loadSoundEffect(SoundEffect&, int32_t) {}
void* play(SoundEffect&) {
    return nullptr;
}
void onEffectDone(void*) {}
void playSoundEffect(int32_t) {}
uint32_t streamVolume(int32_t) {
    return 0;
}
void applyVolumeToDevices() {}
void createSoundEffects() {}
void destroySoundEffects() {}
