// The common tick of a rolling ball (and the same tick copying the whole frame
// from the cache) and the full rebuild, each with the copy to the display,
// against two flat copies of the frame. The pictures are made here with the
// catalogue's sizes, so the work is that of the real artwork.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// The rolling ball's tick: with wholeCopy the whole frame is copied from the
// cache, as every tick did before the restore copied back only what was drawn.
void rollTicks(benchmark::State& state, bool wholeCopy) {
    setUpGame();
    int32_t step = 0;
    for (auto _ : state) {
        placeBall(step);
        if (wholeCopy) {
            surfaceWritten(workBuffer);
        }
        composeFrame();
        copyFrom(displaySurface, workBuffer);
        step = (step + 1) % 18;
    }
    benchmark::DoNotOptimize(displayBlock);
}

void BM_RollingTick(benchmark::State& state) {
    rollTicks(state, false);
}
BENCHMARK(BM_RollingTick);

void BM_RollingTickWholeCopy(benchmark::State& state) {
    rollTicks(state, true);
}
BENCHMARK(BM_RollingTickWholeCopy);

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

// The ball's keyed blit alone: the nearest (largest) ball sprite, its corners
// the key, onto the lane, as every rolling tick draws it.
void BM_KeyedBlit(benchmark::State& state) {
    setUpGame();
    const int32_t i = 502 - FIRST_SPRITE;
    for (auto _ : state) {
        blitKeyed(workBuffer, 60, 120, spriteWidths[i], spriteHeights[i], spriteTable[i], colourKey,
                  0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeyedBlit);

// The same blit one pixel an iteration, as the rule states it: the reference
// the keyed blit is measured against.
void BM_KeyedBlitPixelByPixel(benchmark::State& state) {
    setUpGame();
    const int32_t i = 502 - FIRST_SPRITE;
    const Sprite& s = *spriteTable[i];
    for (auto _ : state) {
        uint16_t* row = workBuffer.origin + 60 * workBuffer.xPitch + 120 * workBuffer.yPitch;
        const uint16_t* src = s.pixels;
        for (int32_t y = 0; y < s.height; ++y, row += workBuffer.yPitch) {
            uint16_t* d = row;
            for (int32_t x = 0; x < s.width; ++x, d += workBuffer.xPitch) {
                const uint16_t p = *src++;
                if (p != colourKey) {
                    *d = p;
                }
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeyedBlitPixelByPixel);

// Prints the usual table, then each tick's cost in copies of the floor: the
// medians of the repetitions (run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true, so that the machine's other
// work falls on every benchmark alike).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            } else if (run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Benchmark's own median when only the aggregates were reported.
    double median(const std::string& name) {
        if (const auto m = medians.find(name); m != medians.end()) {
            return m->second;
        }
        std::vector<double>& t = times[name];
        if (t.empty()) {
            return 0;
        }
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return n % 2 == 1 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Ratio {
        const char* name;
        const char* reference;
        const char* goal;
    };
    for (const Ratio& r : {Ratio{"BM_RollingTick", "BM_TwoFrameCopies", "1.1 or less"},
                           Ratio{"BM_RollingTickWholeCopy", "BM_TwoFrameCopies", "the tick before"},
                           Ratio{"BM_RebuildTick", "BM_TwoFrameCopies", "5 or less"},
                           Ratio{"BM_KeyedBlit", "BM_TwoFrameCopies", "its share of the tick"},
                           Ratio{"BM_KeyedBlit", "BM_KeyedBlitPixelByPixel", "below 1"}}) {
        const double t = reporter.median(r.name);
        const double reference = reporter.median(r.reference);
        if (t > 0 && reference > 0) {
            std::printf("%s / %s = %.2f (medians; goal %s)\n", r.name, r.reference, t / reference,
                        r.goal);
        }
    }
    freeAllSprites();
    return 0;
}
