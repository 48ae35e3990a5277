// The time a game ended, as a line gives it: ISO 8601 in UTC,
// 2026-03-14T09:26:53.589Z. The game writes exactly three fraction digits;
// a line may give from none to nine, which are read to the millisecond
// (truncated) and kept, stored and served with three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

constexpr size_t INSTANT_LENGTH = 24; // YYYY-MM-DDTHH:MM:SS.mmmZ

// The text of a time, kept without allocating (the balls file holds it).
struct InstantText {
    char text[INSTANT_LENGTH + 1];
    std::string_view view() const { return {text, INSTANT_LENGTH}; }
};
// Milliseconds since 1970-01-01T00:00:00Z, for years 0000 to 9999.
InstantText instantText(int64_t ms);

// The milliseconds since 1970 of YYYY-MM-DDTHH:MM:SS[.f]Z, the fraction
// of 0 to 9 digits, of a real day; nullopt for any other text.
std::optional<int64_t> parseInstant(std::string_view text);

// The text as the game writes it, of a text parseInstant takes.
std::optional<InstantText> normalisedInstant(std::string_view text);

// The milliseconds since 1970 of a date and time of day, each in its range.
int64_t instantOf(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second, int32_t millisecond);
