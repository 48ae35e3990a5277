/*
 * Reads the system's real-time clock and breaks it down in UTC, once into a time of day with
 * milliseconds, once into a date.
 */
#include "platform/system_clock.h"

#include <ctime>

TimeOfDay systemTimeOfDay() {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    tm utc{};
    gmtime_r(&clock.tv_sec, &utc);
    return {utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int32_t>(clock.tv_nsec / 1000000)};
}

CalendarDate systemCalendarDate() {
    const time_t seconds = time(nullptr);
    tm utc{};
    gmtime_r(&seconds, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}
