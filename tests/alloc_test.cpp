// Counts every allocation made after start-up, to show that playing allocates
// nothing: the operators new and delete of the whole test program are
// replaced by counting ones (the game's own allocations all go through them).
#include <gtest/gtest.h>
#include <unistd.h>

// The replacement operators below pair malloc with free themselves; the
// compiler, seeing new and free meet after inlining, would warn otherwise.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "platform/sprites.h"
#include "platform/surface.h"
#include "ports/headless/headless.h"
#include "sim/ball_log.h"
#include "sprite_fixtures.h"

namespace {

std::atomic<long> allocations{0};
// A finished game is written to the history as JSON text, once per game: that
// work is counted apart.
std::atomic<bool> appending{false};
std::atomic<long> historyAppends{0};

void watchHistoryAppend(bool starting) {
    appending = starting;
    historyAppends += starting ? 1 : 0;
}

// Start-up allocates the work buffer as its last step, and the run destroys
// the surfaces after shutdown: between the two the game is playing.
void* counted(std::size_t size) {
    if (workBuffer.origin != nullptr && !appending) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = counted(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;

struct Counts {
    long allocations; // from the end of start-up on
    long effectPlays; // each may allocate its one voice header
    long historyAppends;
};

// Plays a script headless in a fresh data directory with the full picture
// set; counts the allocations and the sound effects it played.
Counts allocationsWhilePlaying(const std::string& name, const std::string& script) {
    const fs::path dir =
        fs::temp_directory_path() / ("zandrel_alloc_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "script.txt") << script;
    std::vector<std::string> args = {
        "zandrel",    "--headless", "--script", (dir / "script.txt").string(),
        "--data-dir", dir.string(), "--trace",  (dir / "trace.txt").string()};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    fixtures::setUpScreen();
    std::vector<std::vector<uint8_t>>& pictures = fixtures::pictures();
    if (pictures.empty()) {
        fixtures::loadCatalogue();
        freeAllSprites();
    }
    setBitmapSource(fixtures::pictureSource);
    constructSurfaces(); // no pixels until the run's start-up
    allocations = 0;
    historyAppends = 0;
    historyAppendObserver = watchHistoryAppend;
    const int status = runHeadless(static_cast<int>(argv.size()), argv.data());
    historyAppendObserver = nullptr;
    const long counted = allocations;
    setBitmapSource(nullptr);
    fixtures::tearDownScreen();
    EXPECT_EQ(status, 0) << name;
    long effects = 0;
    std::ifstream trace(dir / "trace.txt");
    for (std::string line; std::getline(trace, line);) {
        effects += line.find(" effect ") != std::string::npos ? 1 : 0;
    }
    return {counted, effects, historyAppends};
}

// Pen pixels of a logical point (the inverse of the pen mapping).
std::string at(int32_t x, int32_t y) {
    return std::to_string((3 * x + 2) / 2) + " " + std::to_string((3 * y + 2) / 2 + 26);
}

TEST(Allocation, NoneWhilePlayingAWholeGame) {
    // A one-player game from the menu: New Game, One Player, Ok on the initials.
    std::string game = "tick 3\ntap " + at(120, 94) + "\ntap " + at(120, 93) + "\ntap " +
                       at(149, 150) + "\ntick 20\n";
    for (int throwNo = 0; throwNo < 24; ++throwNo) {
        game += "stroke 120 300 121 280 122 250 124 220 127 190\ntick 40\ntap " + at(80, 80) +
                "\ntick 3\n";
        if (throwNo == 5) {
            // The drawer's stages, the score card, the menu with the help pages
            // and the high-score screen.
            for (int i = 0; i < 4; ++i) {
                game += "tap " + at(6, 49) + "\ntick 20\n";
            }
            game += "tap " + at(66, 9) + "\ntick 3\ntap " + at(80, 80) + "\ntick 3\n";
            game += "tap " + at(140, 52) + "\ntick 12\ntap " + at(130, 150) + "\ntick 2\n";
            for (int page = 0; page < 8; ++page) {
                game += "tap " + at(140, 150) + "\ntick 2\n";
            }
            game += "tap " + at(80, 150) + "\ntick 2\ntap " + at(120, 121) + "\ntick 2\ntap " +
                    at(20, 16) + "\ntick 2\ntap " + at(80, 80) + "\ntick 2\ntap " + at(140, 52) +
                    "\ntick 20\n";
        }
    }
    game += "tick 20\nquit\n";
    const Counts playing = allocationsWhilePlaying("game", game);
    const Counts idle = allocationsWhilePlaying("idle", "tick 3\nquit\n");
    // Start-up's end and shutdown are the same in both runs; the game adds
    // nothing but the one header of each sound effect it played.
    EXPECT_GT(playing.effectPlays, 24);
    EXPECT_EQ(idle.effectPlays, 0);
    EXPECT_EQ(playing.allocations, idle.allocations + playing.effectPlays);
    // Apart from the finished game's one line in the history.
    EXPECT_EQ(playing.historyAppends, 1);
    EXPECT_EQ(idle.historyAppends, 0);

    // The game was played to its end: its score reached the high-score table.
    std::ifstream in(fs::temp_directory_path() /
                         ("zandrel_alloc_game_" + std::to_string(getpid())) / "zdhs0.dat",
                     std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), sizeof(HighScoreTable));
    HighScoreTable table;
    std::memcpy(&table, bytes.data(), sizeof table);
    int32_t best = 0;
    for (const HighScoreEntry& e : table.entries) {
        best = std::max(best, e.games[0].totals[9]);
    }
    EXPECT_GT(best, 0);
}

} // namespace
