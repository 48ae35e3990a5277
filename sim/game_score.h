// The score sheet's arithmetic, written once: what a strike and a spare are,
// the bonus each earns, and the running totals of a game from the pins each
// ball knocked down. The match's sheet, the history's check of every game it
// reads, and the figures' rescoring of a game all count with it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>

constexpr int32_t FRAMES = 10;
constexpr int32_t RACK_PINS = 10;

// A first ball that knocked down the whole rack.
constexpr bool isStrike(int32_t firstBallPins) {
    return firstBallPins == RACK_PINS;
}
// A frame's two balls that knocked down the whole rack between them, the first
// not a strike.
constexpr bool isSpare(int32_t firstBallPins, int32_t secondBallPins) {
    return !isStrike(firstBallPins) && firstBallPins + secondBallPins == RACK_PINS;
}

// How many pins a set holds, bit i standing for pin i + 1. A rack's sets are
// counted from a table: a build for the plain x86-64 has no instruction for it
// and would call out of line for every ball.
inline constexpr std::array<uint8_t, 1024> PIN_SET_COUNTS = [] {
    std::array<uint8_t, 1024> counts{};
    for (uint32_t set = 0; set < counts.size(); ++set) {
        counts[set] = static_cast<uint8_t>(std::popcount(set));
    }
    return counts;
}();
constexpr int32_t pinCount(uint32_t pins) {
    return pins < PIN_SET_COUNTS.size() ? PIN_SET_COUNTS[pins] : std::popcount(pins);
}
// A pin set's pin numbers in order, between separators: "1-2-4".
std::string pinList(uint16_t pins, char separator);

struct FrameTotals {
    int32_t totals[FRAMES]; // the running total after each frame; a frame not yet played adds 0
    int32_t played;         // frames whose own balls are all thrown
    int32_t settled;        // frames, from the first, whose bonus balls are thrown too
};

// The totals of a game from the pins of each ball thrown so far, in order
// (at most 21 balls); a bonus ball not yet thrown counts 0.
FrameTotals frameTotals(const int32_t* pins, int32_t count);

// The final score of a whole game's balls.
int32_t gameScore(const int32_t* pins, int32_t count);
