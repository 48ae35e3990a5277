/*
 * Both directions count days in eras of 146097 days, with 719468 as the shift that makes
 * 1970-01-01 day 0. Neither checks its input.
 */
#include "platform/calendar.h"

int32_t daysFromDate(int32_t year, int32_t month, int32_t day) {
    // Counted in eras of 400 years from 0000-03-01, the leap day last.
    const int32_t y = month <= 2 ? year - 1 : year;
    // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives
    // era -1, year 399 of it.
    const int32_t era = (y >= 0 ? y : y - 399) / 400;
    const int32_t yearOfEra = y - era * 400;
    const int32_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void dateFromDays(int32_t days, int32_t& year, int32_t& month, int32_t& day) {
    const int32_t z = days + 719468;
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int32_t dayOfEra = z - era * 146097;
    // Leap days come out before the division: the era's last day, 146096, gives 145999 / 365 =
    // 399, not 400.
    const int32_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int32_t mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}
