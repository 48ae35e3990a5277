#include "sim/random.h"
#include "data/game_data.h"
#include "platform/platform.h"

// state = state * 214013 + 2531011 (mod 2^32); a draw is bits 16..30 of the
// new state. The state is 1 until the first seed.
void seedRandomWith(uint32_t seed) {
    game.randomState = seed;
}

int32_t randomNumber() {
    game.randomState = game.randomState * 214013u + 2531011u;
    return static_cast<int32_t>((game.randomState >> 16) & 0x7FFFu);
}

void seedRandom() {
    const TimeOfDay t = platformTimeOfDay();
    const int32_t seed = t.hour + t.minute + t.second + t.millisecond;
    if (seed != 0) {
        seedRandomWith(static_cast<uint32_t>(seed));
    }
    randomNumber();
}
