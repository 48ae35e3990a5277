// A whole scripted match played by the headless runner, without and with a
// trace: ticks per second of the runner as a script author meets it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ports/headless/headless.h"

namespace {

namespace fs = std::filesystem;

const fs::path SCRIPT = fs::path(ZANDREL_SOURCE_DIR) / "tests" / "scripts" / "one_player.txt";

// Plays the match in a fresh data folder; true when the run succeeded.
bool playMatch(const fs::path& folder, bool traced) {
    fs::remove_all(folder);
    std::vector<std::string> args = {"zandrel",       "--headless", "--script",
                                     SCRIPT.string(), "--data-dir", folder.string()};
    if (traced) {
        args.insert(args.end(), {"--trace", (folder.string() + ".trace")});
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    return runHeadless(static_cast<int>(argv.size()), argv.data()) == 0;
}

// The ticks of one match: its frames, counted in a traced run.
long ticksOfTheMatch(const fs::path& folder) {
    if (!playMatch(folder, true)) {
        return 0;
    }
    std::ifstream trace(folder.string() + ".trace");
    long ticks = 0;
    for (std::string line; std::getline(trace, line);) {
        ticks += line.find(" frame ") != std::string::npos ? 1 : 0;
    }
    return ticks;
}

void BM_ScriptedMatch(benchmark::State& state) {
    const bool traced = state.range(0) != 0;
    const fs::path folder = fs::temp_directory_path() / "zandrel_match_bench";
    const long ticks = ticksOfTheMatch(folder);
    if (ticks == 0) {
        state.SkipWithError("the match script did not play");
        return;
    }
    for (auto _ : state) {
        if (!playMatch(folder, traced)) {
            state.SkipWithError("the match script did not play");
            break;
        }
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(traced ? "with a trace" : "without a trace");
    fs::remove_all(folder);
    fs::remove(folder.string() + ".trace");
}
BENCHMARK(BM_ScriptedMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
