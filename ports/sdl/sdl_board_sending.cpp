/*
 * Runs one background thread that sends unsent games in passes and sleeps in between, until a
 * nudge, a stop or the end of the pause wakes it. After each pass it publishes the latest answer
 * under the mutex, where the window's thread picks up a copy. The sending pointer itself has no
 * lock, so start, nudge, stop and the answer's reader belong on one thread.
 */
#include "ports/sdl/sdl_board_sending.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <vector>

namespace sdlwindow {

namespace {

using namespace std::chrono_literals;

// The pause after a pass that left games waiting: doubled each time, up to
// the longest.
constexpr auto FIRST_RETRY = 30s;
// With nothing heard from the board the pauses run 30 s, 1, 2, 4, 8, then 15 min, as 16 is cut to
// the limit.
constexpr auto LONGEST_RETRY = 15min;

struct Sending {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool nudged = false;
    // Atomic because a pass under way reads it through a pointer without holding the mutex; nudged
    // and latest are touched only under the mutex.
    std::atomic<bool> stopping{false};
    std::optional<SentAnswer> latest;
};

Sending* sending = nullptr;

// The answer kept for the player's game that entered the history last.
std::optional<SentAnswer> answerOfLatestGame(const std::string& dataDir) {
    std::vector<PlayersGame> games;
    if (!playersGamesOfFolder(dataDir, games) || games.empty()) {
        return std::nullopt;
    }
    const auto kept = keptAnswers(dataDir);
    const auto found = kept.find(gameIdText(games.back().id));
    return found == kept.end() ? std::nullopt : std::optional<SentAnswer>(found->second);
}

void run(Sending& s, std::string boardUrl, std::string dataDir) {
    std::chrono::seconds retry = FIRST_RETRY;
    bool waiting = false;
    while (!s.stopping) {
        const SendPass pass = sendUnsentGames(
            boardUrl, dataDir, [](const SentAnswer&) {}, &s.stopping);
        if (!pass.problem.empty()) {
            std::fprintf(stderr, "zandrel: %s\n", pass.problem.c_str());
        }
        // Looked up before the lock is taken, so a reader of the latest answer never waits for
        // this work.
        const auto latest = answerOfLatestGame(dataDir);
        waiting = pass.waiting > 0 || pass.busy;
        std::unique_lock lock(s.mutex);
        s.latest = latest;
        std::chrono::seconds pause = LONGEST_RETRY;
        if (waiting) {
            // The board's own wait wins when longer, even beyond the 15 min limit: with retry at
            // 60 s and 300 s asked for, the pause is 300 s and the next retry 120 s.
            pause =
                std::max<std::chrono::seconds>(retry, std::chrono::seconds(pass.retryAfterSeconds));
            retry = std::min<std::chrono::seconds>(retry * 2, LONGEST_RETRY);
        } else {
            retry = FIRST_RETRY;
        }
        // A nudge that came during the pass is still set here, so the wait ends at once and the
        // new game is not left for the long pause.
        s.wake.wait_for(lock, pause, [&] { return s.nudged || s.stopping.load(); });
        s.nudged = false;
    }
}

} // namespace

void startBoardSending(const std::string& boardUrl, const std::string& dataDir) {
    if (sending != nullptr) {
        return;
    }
    sending = new Sending;
    const std::string folder = dataDir.empty() || dataDir.back() == '/' ? dataDir : dataDir + "/";
    sending->thread = std::thread(run, std::ref(*sending), boardUrl, folder);
}

void nudgeBoardSending() {
    if (sending == nullptr) {
        return;
    }
    std::lock_guard lock(sending->mutex);
    sending->nudged = true;
    sending->wake.notify_one();
}

void stopBoardSending() {
    if (sending == nullptr) {
        return;
    }
    {
        std::lock_guard lock(sending->mutex);
        // Set under the mutex so that it cannot slip in between the thread's check and its sleep,
        // which would lose the wake-up. The lock is released before the join, since the thread
        // needs it to leave its wait.
        sending->stopping = true;
        sending->wake.notify_one();
    }
    sending->thread.join();
    delete sending;
    sending = nullptr;
}

std::optional<SentAnswer> latestBoardAnswer() {
    if (sending == nullptr) {
        return std::nullopt;
    }
    std::lock_guard lock(sending->mutex);
    return sending->latest;
}

} // namespace sdlwindow
