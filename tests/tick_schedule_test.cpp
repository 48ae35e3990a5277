// The tick schedule the window and the page keep, in counts of any clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/tick_schedule.h"

namespace {

TEST(TickSchedule, ARestartDropsAWaitingExpiry) {
    const struct {
        uint64_t blockBefore; // a tone in the tick, before the restart
        uint64_t period;      // the restarted timer's period
    } cases[] = {{0, 1500}, {100, 1500}, {100, 2000}, {0, 50}, {100, 50}, {300, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blockBefore) + " then period " + std::to_string(c.period));
        TickSchedule s;
        restartSchedule(s, 0, 50);
        catchUp(s, 50);
        ASSERT_TRUE(takeWaiting(s)); // the tick at 50
        const uint64_t restartedAt = 50 + c.blockBefore;
        catchUp(s, restartedAt); // the loop may have looked during the tone
        restartSchedule(s, restartedAt, c.period);
        catchUp(s, restartedAt + c.period - 1);
        EXPECT_FALSE(takeWaiting(s)) << "an expiry before a whole new period";
        catchUp(s, restartedAt + c.period);
        EXPECT_TRUE(takeWaiting(s));
    }
}

TEST(TickSchedule, OneExpiryWaitsHoweverLongTheGameWasBusyAndTheScheduleGoesOn) {
    TickSchedule s;
    EXPECT_FALSE((catchUp(s, 1000), takeWaiting(s))) << "no timer, no expiry";
    restartSchedule(s, 0, 50);
    catchUp(s, 230); // 50 .. 200 passed
    EXPECT_TRUE(takeWaiting(s));
    EXPECT_FALSE(takeWaiting(s));
    catchUp(s, 249);
    EXPECT_FALSE(takeWaiting(s));
    catchUp(s, 250);
    EXPECT_TRUE(takeWaiting(s));
}

TEST(TickSchedule, APauseMovesTheScheduleOnAndKeepsAnExpiryDueWhenItBegan) {
    TickSchedule s;
    resumeSchedule(s, 500);
    EXPECT_FALSE(s.running) << "a pause starts no timer";
    restartSchedule(s, 0, 50);
    // Paused at 60, after the expiry due at 50 and before the loop took it;
    // resumed at 560.
    resumeSchedule(s, 500);
    catchUp(s, 560);
    EXPECT_TRUE(takeWaiting(s)) << "the expiry due when the pause began";
    catchUp(s, 599);
    EXPECT_FALSE(takeWaiting(s));
    catchUp(s, 600); // 100 + 500
    EXPECT_TRUE(takeWaiting(s));
}

} // namespace
