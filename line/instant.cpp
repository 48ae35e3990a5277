/*
 * Converts between ISO 8601 UTC text and a count of milliseconds since 1970. Parsing checks the
 * fixed positions of the text, the calendar day and the clock, then hands the numbers to
 * instantOf; instantText splits a count back into date and clock. normalisedInstant runs one after
 * the other, which brings differing fraction lengths to a single spelling.
 */
#include "line/instant.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using namespace std::chrono;

constexpr int64_t DAY_MS = 24 * 60 * 60 * 1000;

// The decimal digits [at, at + count) of text; false unless all are digits.
bool digits(std::string_view text, size_t at, size_t count, int32_t& out) {
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        // Running past the end counts as a non-digit, so a caller may ask before it knows the
        // length.
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

int64_t instantOf(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ms) {
    const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
    return static_cast<int64_t>(date.time_since_epoch().count()) * DAY_MS +
           ((int64_t{h} * 60 + mi) * 60 + s) * 1000 + ms;
}

InstantText instantText(int64_t ms) {
    const sys_time<milliseconds> time{milliseconds{ms}};
    // Rounding down, not toward zero, keeps times before 1970 on their own day: -1 ms is
    // 23:59:59.999 on 1969-12-31.
    const sys_days date = floor<days>(time);
    const year_month_day ymd{date};
    const hh_mm_ss<milliseconds> clock{time - date};
    char text[64];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    InstantText out{};
    // Copies the 24 characters only; the zeroed out supplies the terminator.
    std::memcpy(out.text, text, INSTANT_LENGTH);
    return out;
}

std::optional<int64_t> parseInstant(std::string_view t) {
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The size test has to stand before the direct indexing; 20 is the length without a fraction.
    if (!digits(t, 0, 4, y) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, mo) ||
        t[7] != '-' || !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) ||
        t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s)) {
        return std::nullopt;
    }
    const year_month_day date{year{y} / month{static_cast<unsigned>(mo)} /
                              day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59) {
        return std::nullopt; // no such day (2023-02-29) or time of day
    }
    size_t at = 19;
    int32_t ms = 0;
    if (t[at] == '.') {
        size_t count = 0;
        // Digits after the third are counted but dropped: ".5899" gives 589.
        for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++count) {
            if (count < 3) {
                ms = ms * 10 + (t[at] - '0');
            }
        }
        if (count == 0 || count > 9) {
            return std::nullopt;
        }
        // Scales a short fraction up: ".5" is read as 5 and becomes 500.
        for (; count < 3; ++count) {
            ms *= 10;
        }
    }
    // When the text ends without a "Z", at equals the size; the length test then decides before
    // t[at] is read.
    if (at + 1 != t.size() || t[at] != 'Z') {
        return std::nullopt;
    }
    return instantOf(y, mo, d, h, mi, s, ms);
}

std::optional<InstantText> normalisedInstant(std::string_view text) {
    const std::optional<int64_t> ms = parseInstant(text);
    if (!ms) {
        return std::nullopt;
    }
    return instantText(*ms);
}
