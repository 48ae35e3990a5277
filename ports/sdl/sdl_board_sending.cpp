/*
 * Repeats a sending pass over the data folder on one thread, stores the newest game's answer, then
 * sleeps until a nudge, a stop or the end of a pause. The thread and its callers share one heap
 * object, whose mutex guards the nudge and the stored answer. Starting creates that object, and
 * stopping joins the thread before deleting it. Outside that span a nudge does nothing and there
 * is no answer.
 */
#include "ports/sdl/sdl_board_sending.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/game_api.h"

namespace sdlwindow {

namespace {

struct Sending {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool nudged = false;
    // Atomic because a pass under way is handed its address and the loop tests it without the
    // mutex.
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
    const auto found = kept.find(sentGameId(games.back().id));
    return found == kept.end() ? std::nullopt : std::optional<SentAnswer>(found->second);
}

void run(Sending& s, std::string boardUrl, std::string dataDir) {
    int waits = 0; // passes in a row that left games waiting
    while (!s.stopping) {
        const SendPass pass = sendUnsentGames(
            boardUrl, dataDir, [](const SentAnswer&) {}, &s.stopping);
        if (!pass.problem.empty()) {
            std::fprintf(stderr, "zandrel: %s\n", pass.problem.c_str());
        }
        if (pass.wrongAddress) {
            // Told once; nothing more is sent in this run, and nothing kept,
            // so the games go once the address is right.
            std::fprintf(stderr, "zandrel: no games are sent to the board %s: %s\n",
                         boardUrl.c_str(), pass.wrongAddress->reason.c_str());
        }
        // Read before the lock is taken, so this file access does not hold up a caller asking for
        // the answer.
        const auto latest = answerOfLatestGame(dataDir);
        waits = pass.waiting > 0 || pass.busy ? waits + 1 : 0;
        std::unique_lock lock(s.mutex);
        s.latest = latest;
        if (pass.wrongAddress) {
            // A nudge does not end this wait; the answer stored above stays available until the
            // stop.
            s.wake.wait(lock, [&] { return s.stopping.load(); });
            break;
        }
        const std::chrono::seconds pause =
            waits > 0 ? retryPause(waits, pass.retryAfterSeconds) : LONGEST_RETRY;
        // A nudge that came during the pass is still set here, so the next pass starts at once.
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
        // Under the mutex the stop cannot slip between the thread's test and its sleep, which
        // would leave the join waiting out the pause.
        std::lock_guard lock(sending->mutex);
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
