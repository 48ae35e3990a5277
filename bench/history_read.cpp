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

#include "random_game.h"
#include "record/history.h"

namespace {

constexpr int GAMES = 10000;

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
