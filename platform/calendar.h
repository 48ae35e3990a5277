// Calendar dates as day numbers: days since 1970-01-01 of a proleptic
// Gregorian date, and back, for the clocks that count days (the headless
// runner's virtual one, the board's times of receipt).
#pragma once

#include <cstdint>

int32_t daysFromDate(int32_t year, int32_t month, int32_t day);
void dateFromDays(int32_t days, int32_t& year, int32_t& month, int32_t& day);
