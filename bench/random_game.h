// The benchmarks' games: plausible ones, random pins down ball by ball, for
// the history's benchmark and for its read in every build.
#pragma once

#include <cstdint>
#include <random>

#include "record/history.h"

// A plausible game: random pins down ball by ball, each stroke of the given
// number of pen points.
inline HistoryGame randomGame(std::mt19937& random, uint64_t id, int32_t points = 20) {
    HistoryGame g{};
    g.id = id;
    g.ended = "2026-01-01T12:00:00.000Z";
    g.type = "one";
    g.seat = 1;
    g.initials = random() % 2 ? "ABC" : "DEF";
    g.oil = static_cast<int32_t>(random() % 8 + 1);
    g.throwDifficulty = 1;
    g.opponentDifficulty = 4;
    int32_t frame = 1;
    int32_t ball = 1;
    uint16_t standing = ALL_PINS;
    while (frame <= 10) {
        HistoryBall b{};
        b.frame = frame;
        b.ball = ball;
        b.standing = standing;
        b.down = static_cast<uint16_t>(random() % 4 == 0 ? standing : random() & standing);
        b.lateral = 20480 + static_cast<int32_t>(random() % 4000);
        b.lateralSpeed = static_cast<int32_t>(random() % 200) - 100;
        b.hook = static_cast<int32_t>(random() % 20) - 10;
        for (int32_t y = 150; y > 150 - 6 * points; y -= 6) {
            b.points.push_back({static_cast<int32_t>(60 + random() % 40), y});
        }
        g.balls.push_back(b);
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
            const bool more =
                ball == 1 ||
                (ball == 2 && (g.balls[g.balls.size() - 2].down == ALL_PINS || left == 0));
            if (!more) {
                break;
            }
            ball += 1;
            standing = left == 0 ? ALL_PINS : left;
        }
    }
    g.score = scoreOfBalls(g.balls).value_or(0);
    return g;
}
