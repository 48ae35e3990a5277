// The common tick of a rolling ball and the full rebuild, each with the copy
// to the display, against two flat copies of the frame. The pictures are made
// here with the catalogue's sizes, so the work is that of the real artwork.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "platform/sprites.h"
#include "platform/surface.h"
#include "sim/ball.h"
#include "sim/game_reset.h"
#include "sprite_fixtures.h"
#include "view/lane_view.h"

namespace {

uint16_t displayBlock[240 * 320];

void setUpGame() {
    fixtures::setUpScreen();
    fixtures::loadCatalogue();
    attach(displaySurface, displayBlock);
    resetGameData();
    resetMatchRecord();
    game.shell.menuOpen = false;
    game.shell.panelStep = 0;
    composeFrame(); // the first rebuild
}

// Roll step i of 18: the ball's distance and a projected point moving up the lane.
void placeBall(int32_t i) {
    game.flags.ballRolling = true;
    game.ball.distance = LAUNCH_DISTANCE + (i + 1) * ROLL_STEP;
    game.ball.lateral = CENTRE_LATERAL;
    game.ball.screenX = 80 - i / 3;
    game.ball.screenY = 175 - 7 * i;
}

void BM_RollingTick(benchmark::State& state) {
    setUpGame();
    int32_t step = 0;
    for (auto _ : state) {
        placeBall(step);
        composeFrame();
        copyFrom(displaySurface, workBuffer);
        step = (step + 1) % 18;
    }
    benchmark::DoNotOptimize(displayBlock);
}
BENCHMARK(BM_RollingTick);

void BM_RebuildTick(benchmark::State& state) {
    setUpGame();
    placeBall(9);
    for (auto _ : state) {
        game.shell.redrawAll = true;
        composeFrame();
        copyFrom(displaySurface, workBuffer);
    }
    benchmark::DoNotOptimize(displayBlock);
}
BENCHMARK(BM_RebuildTick);

void BM_TwoFrameCopies(benchmark::State& state) {
    setUpGame();
    for (auto _ : state) {
        copyFrom(workBuffer, backgroundBuffer);
        copyFrom(displaySurface, workBuffer);
    }
    benchmark::DoNotOptimize(displayBlock);
}
BENCHMARK(BM_TwoFrameCopies);

// Prints the usual table, then each tick's cost in copies of the floor (run
// with --benchmark_repetitions=N to take the fastest of N).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The fastest repetition: the machine may be busy with other work.
            if (run.run_type == Run::RT_Iteration) {
                const std::string name = run.run_name.function_name;
                const double t = run.GetAdjustedRealTime();
                const auto it = times.find(name);
                if (it == times.end() || t < it->second) {
                    times[name] = t;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto floor = reporter.times.find("BM_TwoFrameCopies");
    if (floor != reporter.times.end() && floor->second > 0) {
        for (const auto& [name, goal] :
             {std::pair{"BM_RollingTick", 1.5}, {"BM_RebuildTick", 20.0}}) {
            const auto t = reporter.times.find(name);
            if (t != reporter.times.end()) {
                std::printf("%s / BM_TwoFrameCopies = %.2f (goal %.1f or less)\n", name,
                            t->second / floor->second, goal);
            }
        }
    }
    freeAllSprites();
    return 0;
}
