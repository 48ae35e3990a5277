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

#include "random_game.h"
#include "record/figures.h"
#include "record/history.h"

namespace {

namespace fs = std::filesystem;

// The histories hold the ids 1 to GAMES; AppendOneGame goes on from GAMES + 1.
constexpr int GAMES = 10000;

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
