#include "ports/headless/clock.h"

void restartTimer(VirtualClock& c, int32_t period) {
    // An expiry that fell due before the restart belongs to the old schedule:
    // the next one comes one new period from now.
    c.waiting = false;
    c.running = true;
    c.period = period > 0 ? period : 1;
    c.due = c.now + c.period;
}

void blockFor(VirtualClock& c, int32_t ms) {
    if (ms > 0) {
        c.now += ms;
    }
    if (c.running && c.due <= c.now) {
        if (!c.waiting) {
            c.waiting = true;
            c.waitingSince = c.due;
        }
        // The schedule goes on from where it was.
        c.due += ((c.now - c.due) / c.period + 1) * c.period;
    }
}

bool takeExpiry(VirtualClock& c, int64_t until) {
    if (c.waiting) {
        if (c.waitingSince > until) {
            return false;
        }
        c.waiting = false;
        return true;
    }
    if (!c.running || c.due > until) {
        return false;
    }
    c.now = c.due;
    c.due += c.period;
    return true;
}
