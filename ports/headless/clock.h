// Virtual time of a headless run and the tick timer's fixed schedule.
#pragma once

#include <cstdint>

struct VirtualClock {
    int64_t now; // ms since the game started
    bool running;
    int32_t period;
    int64_t due;          // the next moment the timer falls due
    bool waiting;         // an expiry fell due and waits to be handled
    int64_t waitingSince; // when it fell due
};

// (Re)start at now: due at now + P, now + 2P, and so on; an expiry still
// waiting from before is dropped.
void restartTimer(VirtualClock& c, int32_t period);
// Blocking work moves time on; however long it takes, one expiry waits.
void blockFor(VirtualClock& c, int32_t ms);
// Takes the next expiry to hand to the game, provided it fell due by until:
// the waiting one at once, else time moves to the next due moment.
bool takeExpiry(VirtualClock& c, int64_t until);
