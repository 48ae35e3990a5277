// Reading a history of 10,000 games and computing every figure, against
// reading the same lines with nlohmann-json alone; and adding one game to
// that history, fsync included.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "record/figures.h"
#include "record/history.h"

namespace {

namespace fs = std::filesystem;

// The histories hold the ids 1 to GAMES; AppendOneGame goes on from GAMES + 1.
constexpr int GAMES = 10000;

// A plausible game: random pins down ball by ball, each stroke of the given
// number of pen points.
HistoryGame randomGame(std::mt19937& random, uint64_t id, int32_t points = 20) {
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
        // At least one ball in four clears the rack; the others take a random subset of the
        // standing pins. The mask keeps a ball from knocking down a pin that is already gone.
        b.down = static_cast<uint16_t>(random() % 4 == 0 ? standing : random() & standing);
        b.lateral = 20480 + static_cast<int32_t>(random() % 4000);
        b.lateralSpeed = static_cast<int32_t>(random() % 200) - 100;
        b.hook = static_cast<int32_t>(random() % 20) - 10;
        // Gives exactly `points` points, 6 apart and moving up the screen: 20 run from y 150 to
        // 36, 7 from 150 to 114.
        for (int32_t y = 150; y > 150 - 6 * points; y -= 6) {
            b.points.push_back({static_cast<int32_t>(60 + random() % 40), y});
        }
        g.balls.push_back(b);
        const auto left = static_cast<uint16_t>(standing & ~b.down);
        // Frames 1 to 9: a second ball is rolled only when the first left pins, and it meets just
        // those; otherwise the next frame starts with a full rack.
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
            // The tenth frame: a second ball always follows, a third only after a strike or a
            // spare. This ball is already in the list, so at ball 2 the entry at size - 2 is the
            // frame's first ball. 6 pins and then 3 end the game; a strike and then 7 allow a
            // third ball. The frame number stays at 10, so the loop is left by the break.
            const bool more =
                ball == 1 ||
                (ball == 2 && (g.balls[g.balls.size() - 2].down == ALL_PINS || left == 0));
            if (!more) {
                break;
            }
            ball += 1;
            // A cleared rack is set up again; after a strike and then 7 pins, the third ball meets
            // the 3 left.
            standing = left == 0 ? ALL_PINS : left;
        }
    }
    // The score is worked out from the balls just made, so that the two agree in the written line.
    g.score = scoreOfBalls(g.balls).value_or(0);
    return g;
}

// 10,000 games whose strokes have 20 pen points (a quick stroke in the window),
// or 7 (a scripted one).
fs::path writeHistory(int32_t points) {
    // The process id keeps two runs at the same time apart, and the point count keeps this file
    // apart from that of historyFile.
    const fs::path file =
        fs::temp_directory_path() / ("zandrel_bench_history_" + std::to_string(getpid()) + "_" +
                                     std::to_string(points) + ".jsonl");
    // A fixed seed makes the same games in every run, so that timings of different runs can be
    // compared.
    std::mt19937 random(42);
    std::ofstream out(file, std::ios::binary);
    out << historyHeaderLine() << "\n";
    for (int i = 0; i < GAMES; ++i) {
        out << historyGameLine(randomGame(random, static_cast<uint64_t>(i + 1), points)) << "\n";
    }
    return file;
}

const fs::path& shortStrokes() {
    static const fs::path path = writeHistory(7);
    return path;
}

// The file is written at the first call and its path kept for later ones. The benchmarks call this
// before their timed loops, so the writing is not measured, however often the library enters a
// benchmark function.
const fs::path& historyFile() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() /
                              ("zandrel_bench_history_" + std::to_string(getpid()) + ".jsonl");
        std::mt19937 random(42);
        std::ofstream out(file, std::ios::binary);
        out << historyHeaderLine() << "\n";
        for (int i = 0; i < GAMES; ++i) {
            out << historyGameLine(randomGame(random, static_cast<uint64_t>(i + 1))) << "\n";
        }
        return file;
    }();
    return path;
}

void ReadAndComputeEveryFigure(benchmark::State& state) {
    const std::string path = historyFile().string();
    for (auto _ : state) {
        const HistoryRead read = readHistoryFile(path, false);
        const Figures figures = computeFigures(chooseGames(read.games, {}));
        benchmark::DoNotOptimize(figures.all.games);
        // A history read only in part would look fast, so the count is checked in each iteration.
        if (read.games.size() != GAMES) {
            state.SkipWithError("the history did not read whole");
        }
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(historyFile())) / 1e6;
}
// Wall time is reported because CPU time leaves out waiting for the file.
BENCHMARK(ReadAndComputeEveryFigure)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadAndComputeShortStrokes(benchmark::State& state) {
    const std::string path = shortStrokes().string();
    for (auto _ : state) {
        const HistoryRead read = readHistoryFile(path, false);
        benchmark::DoNotOptimize(computeFigures(chooseGames(read.games, {})).all.games);
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(shortStrokes())) / 1e6;
}
BENCHMARK(ReadAndComputeShortStrokes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its two halves apart: reading the file, and the figures of what was read.
void ReadOnly(benchmark::State& state) {
    const std::string path = historyFile().string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(readHistoryFile(path, false).games.size());
    }
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void FiguresOnly(benchmark::State& state) {
    // Read once, ahead of the loop, so that only choosing the games and computing their figures is
    // timed.
    const HistoryRead read = readHistoryFile(historyFile().string());
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeFigures(chooseGames(read.games, {})).all.games);
    }
}
BENCHMARK(FiguresOnly)->Unit(benchmark::kMillisecond);

// The same lines parsed by nlohmann-json, nothing checked or computed.
void ParseOnlyWithNlohmann(benchmark::State& state) {
    std::ifstream in(historyFile(), std::ios::binary);
    // The whole file is in memory before the timing starts: unlike ReadOnly, this measures no file
    // access, only splitting the text into lines and parsing them.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (auto _ : state) {
        std::istringstream lines(text);
        size_t count = 0;
        for (std::string line; std::getline(lines, line);) {
            // The sizes are summed to give the parsed values a use; the header line is parsed and
            // counted too.
            count += nlohmann::json::parse(line).size();
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(ParseOnlyWithNlohmann)->Unit(benchmark::kMillisecond);

// One finished game added to the 10,000: the work of the tick in which it ends.
void AppendOneGame(benchmark::State& state) {
    // The games go to a copy, because the other benchmarks share the original and one of them
    // checks that it holds exactly GAMES games.
    const fs::path copy = historyFile().string() + ".append";
    fs::copy_file(historyFile(), copy, fs::copy_options::overwrite_existing);
    std::mt19937 random(7);
    uint64_t id = GAMES + 1;
    for (auto _ : state) {
        int error = 0;
        // Making the random game falls within the timed part as well. Each gets the next id, from
        // 10001 on, so none repeats one in the history.
        if (!appendHistoryGame(copy.string(), randomGame(random, id++), error)) {
            state.SkipWithError("the game could not be appended");
        }
    }
    fs::remove(copy);
    fs::remove(copy.string() + ".ids"); // the index of its ids, made beside it
}
// The fixed count limits the growth of the file: 50 appends take it from 10,000 games to 10,050,
// so the last append meets nearly the same history as the first.
BENCHMARK(AppendOneGame)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both files are shared by several benchmarks, so they are removed only here, after the last
    // has run.
    fs::remove(historyFile());
    fs::remove(shortStrokes());
    return 0;
}
