// The history's read in any build, the browser build's included (Node.js runs
// it there; Google Benchmark is not built for it): 10,000 games written as the
// game writes them, and the same games written otherwise (keys sorted, as
// another tool writes JSON), each read whole as the figures read it; the
// median of ROUNDS reads of each, in ms, and their ratio.
// usage: zandrel-history-read [FOLDER] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "record/history.h"

namespace {

constexpr int GAMES = 10000;

HistoryGame randomGame(std::mt19937& random, uint64_t id) {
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
        for (int32_t y = 150; y > 30; y -= 6) {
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

std::string writeHistory(const std::string& path, bool asTheGameWrites) {
    std::mt19937 random(42);
    std::ofstream out(path, std::ios::binary);
    out << historyHeaderLine() << "\n";
    for (int i = 0; i < GAMES; ++i) {
        const std::string line = historyGameLine(randomGame(random, static_cast<uint64_t>(i + 1)));
        out << (asTheGameWrites ? line : nlohmann::json::parse(line).dump()) << "\n";
    }
    return path;
}

double medianMs(const std::string& path, int rounds) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const HistoryRead read = readHistoryFile(path, false);
        const auto end = std::chrono::steady_clock::now();
        if (read.games.size() != GAMES) {
            std::fprintf(stderr, "%s: %zu games read\n", path.c_str(), read.games.size());
            return -1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string own = writeHistory(folder + "/zandrel-read-own.jsonl", true);
    const std::string other = writeHistory(folder + "/zandrel-read-other.jsonl", false);
    const double ownMs = medianMs(own, rounds);
    const double otherMs = medianMs(other, rounds);
    std::printf("10,000 games as the game writes them: %.1f ms\n", ownMs);
    std::printf("the same written otherwise (keys sorted): %.1f ms\n", otherMs);
    std::printf("written otherwise / as the game writes them: %.2f\n", otherMs / ownMs);
    std::remove(own.c_str());
    std::remove(other.c_str());
    return ownMs < 0 || otherMs < 0 ? 1 : 0;
}
