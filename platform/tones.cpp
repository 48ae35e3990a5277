// Not built yet: empty until its work lands.
#include "platform/tones.h"

void playTone(int32_t) {}
int32_t playToneStream(int32_t, const uint32_t*, const uint32_t*) {
    return -1;
}
