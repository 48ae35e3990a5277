/*
 * Keeps one waiting flag and a due time that stays on its grid of periods.
 */
#include "platform/tick_schedule.h"

void restartSchedule(TickSchedule& s, uint64_t now, uint64_t period) {
    s.waiting = false;
    s.period = period > 0 ? period : 1;
    s.due = now + s.period;
    s.running = true;
}

void catchUp(TickSchedule& s, uint64_t now) {
    if (s.running && now >= s.due) {
        s.waiting = true;
        // With due 100, period 10 and now 125: 100 + (2 + 1) * 10 = 130.
        s.due += ((now - s.due) / s.period + 1) * s.period;
    }
}

void resumeSchedule(TickSchedule& s, uint64_t pausedFor) {
    if (s.running) {
        s.due += pausedFor;
    }
}

bool takeWaiting(TickSchedule& s) {
    const bool was = s.waiting;
    s.waiting = false;
    return was;
}
