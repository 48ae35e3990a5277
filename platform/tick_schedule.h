// The tick timer on a fixed schedule, in counts of the binding's own clock (the
// window's performance counter, the page's microseconds): however long the game
// was busy, at most one expiry waits.
#pragma once

#include <cstdint>

struct TickSchedule {
    bool running = false;
    uint64_t period = 0;
    uint64_t due = 0;
    bool waiting = false;
};

// (Re)starts at now: due at now + period, then every period. An expiry still
// waiting from the old schedule is dropped, so that the first one of the new
// schedule comes a whole period after the restart.
void restartSchedule(TickSchedule& s, uint64_t now, uint64_t period);
// Notes an expiry that fell due by now (one waits, however many passed); the
// schedule goes on from where it was.
void catchUp(TickSchedule& s, uint64_t now);
// Goes on after a pause of pausedFor counts from where the schedule stood: each
// later expiry moves on by the time spent paused, and one that was due when the
// pause began is still delivered.
void resumeSchedule(TickSchedule& s, uint64_t pausedFor);
// Takes the waiting expiry, if there is one.
bool takeWaiting(TickSchedule& s);
