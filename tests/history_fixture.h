// Hand-made games for the history tests: a game is written as the pins each
// ball knocks down, and the builder fills in frame, ball and the pins standing
// as the lane would have them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "record/history.h"

namespace history_fixture {

// "1 2 4" -> the set of those pin numbers; "X" -> all ten; "-" -> none.
inline uint16_t pins(const std::string& text) {
    if (text == "X") {
        return ALL_PINS;
    }
    uint16_t set = 0;
    std::istringstream in(text);
    for (int pin; in >> pin;) {
        set = static_cast<uint16_t>(set | (1u << (pin - 1)));
    }
    return set;
}

// The first n pins in number order.
inline uint16_t first(int n) {
    return static_cast<uint16_t>((1u << n) - 1);
}

// The pins standing before the ball that are not in leave.
inline uint16_t allBut(uint16_t standing, uint16_t leave) {
    return static_cast<uint16_t>(standing & ~leave);
}

// Builds the balls of one game from what each ball knocks down (only the
// pins still standing can fall).
inline std::vector<HistoryBall> balls(const std::vector<uint16_t>& downs) {
    std::vector<HistoryBall> out;
    int32_t frame = 1;
    int32_t ball = 1;
    uint16_t standing = ALL_PINS;
    for (uint16_t down : downs) {
        HistoryBall b{};
        b.frame = frame;
        b.ball = ball;
        b.standing = standing;
        b.down = static_cast<uint16_t>(down & standing);
        b.lateral = 20480;
        b.points = {{60, 150}, {61, 120}};
        out.push_back(b);
        const auto left = static_cast<uint16_t>(standing & ~b.down);
        if (frame < 10) {
            if (ball == 1 && left != 0) {
                ball = 2;
                standing = left;
            } else {
                frame += 1;
                ball = 1;
                standing = ALL_PINS;
            }
        } else {
            ball += 1;
            standing = left == 0 ? ALL_PINS : left;
        }
    }
    return out;
}

inline HistoryGame makeGame(const std::vector<uint16_t>& downs, const std::string& initials = "ABC",
                            int32_t oil = 4) {
    HistoryGame g{};
    static uint64_t nextId = 1;
    g.id = nextId++;
    g.ended = "2000-01-01T12:00:00.000Z";
    g.type = "one";
    g.seat = 1;
    g.initials = initials;
    g.oil = oil;
    g.throwDifficulty = 1;
    g.opponentDifficulty = 4;
    g.balls = balls(downs);
    g.score = scoreOfBalls(g.balls).value_or(-1);
    return g;
}

// The pins standing for the ball after these.
inline uint16_t standingNext(std::vector<uint16_t> downs) {
    downs.push_back(0);
    return balls(downs).back().standing;
}

inline std::vector<uint16_t> repeat(std::initializer_list<uint16_t> frame, int times) {
    std::vector<uint16_t> out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), frame);
    }
    return out;
}

inline std::vector<uint16_t> join(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace history_fixture
