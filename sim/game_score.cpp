#include "sim/game_score.h"

namespace {

// The pins of ball i, or 0 for a ball not yet thrown.
int32_t ballPins(const int32_t* pins, int32_t count, int32_t i) {
    return i < count ? pins[i] : 0;
}

} // namespace

std::string pinList(uint16_t pins, char separator) {
    std::string text;
    for (int32_t pin = 1; pin <= RACK_PINS; ++pin) {
        if ((pins & (1u << (pin - 1))) == 0) {
            continue;
        }
        if (!text.empty()) {
            text += separator;
        }
        text += std::to_string(pin);
    }
    return text;
}

FrameTotals frameTotals(const int32_t* pins, int32_t count) {
    FrameTotals t{};
    int32_t sum = 0;
    int32_t i = 0; // the frame's first ball
    bool settling = true;
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
        const int32_t first = ballPins(pins, count, i);
        const int32_t second = ballPins(pins, count, i + 1);
        int32_t own = 2;    // balls of the frame's own
        int32_t counts = 2; // balls its total counts, its own and its bonus
        if (isStrike(first)) {
            own = frame == FRAMES - 1 ? 3 : 1;
            counts = 3;
        } else if (isSpare(first, second)) {
            own = frame == FRAMES - 1 ? 3 : 2;
            counts = 3;
        }
        if (i >= count) {
            own = 0; // not yet played: the frame adds nothing
            counts = 0;
        }
        for (int32_t k = 0; k < counts; ++k) {
            sum += ballPins(pins, count, i + k);
        }
        t.totals[frame] = sum;
        const bool played = own > 0 && i + own <= count;
        t.played += played ? 1 : 0;
        settling = settling && played && i + counts <= count;
        t.settled += settling ? 1 : 0;
        i += own;
    }
    return t;
}

int32_t gameScore(const int32_t* pins, int32_t count) {
    return frameTotals(pins, count).totals[FRAMES - 1];
}
