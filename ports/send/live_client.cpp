#include "ports/send/live_client.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "ports/send/live_transport.h"
#include "shell/game_api.h"

namespace {

// How long a run waits, in real time, for the match to be made, joined or
// resumed before its script plays; for its unsent strokes to be answered at
// its end; and for the board's end of a match played out here.
constexpr int32_t START_WAIT_MS = 5000;
constexpr int32_t SEND_WAIT_MS = 30000;
constexpr int32_t OVER_WAIT_MS = 10000;

struct LiveRun {
    LiveTransport transport;
    bool printedLink = false;
    int64_t waitedFor = 0; // the other seat's balls a wait other has had
};

std::unique_ptr<LiveRun> run;

bool starting(LivePhase phase) {
    return phase == LivePhase::Creating || phase == LivePhase::Joining;
}

// The board's answers and events taken; the creator's link printed, alone on
// its line, once the match has one. false with the reason once the match
// cannot go on here.
bool pumpOnce(std::string& problem, int32_t waitMs = 0) {
    if (waitMs > 0) {
        run->transport.pumpWaiting(waitMs);
    } else {
        run->transport.pump();
    }
    const LiveStatus s = liveStatus();
    if (!run->printedLink && !s.link.empty()) {
        std::cout << s.link << std::endl;
        run->printedLink = true;
    }
    if (s.phase == LivePhase::Failed) {
        problem = s.problem;
        return false;
    }
    return true;
}

// Pumps until done() holds or ms have passed; false (with the reason, or
// what the match waits for) when it did not.
template <typename Done> bool pumpUntil(Done done, int32_t ms, std::string& problem) {
    const int64_t until = liveClockMs() + ms;
    for (;;) {
        if (!pumpOnce(problem)) {
            return false;
        }
        if (done()) {
            return true;
        }
        const int64_t left = until - liveClockMs();
        if (left <= 0) {
            problem = liveStatus().problem;
            return false;
        }
        if (!pumpOnce(problem, static_cast<int32_t>(std::min<int64_t>(left, 100)))) {
            return false;
        }
    }
}

// The match made, joined or rebuilt before the script goes on.
bool awaitStart(std::string& problem) {
    if (!starting(liveStatus().phase)) {
        return pumpOnce(problem);
    }
    // A board that cannot be reached, or answers busy, at the start ends the
    // run at once: nothing is played yet.
    const auto settled = [] {
        const LiveStatus s = liveStatus();
        return !starting(s.phase) || !s.problem.empty();
    };
    if (!pumpUntil(settled, START_WAIT_MS, problem) || starting(liveStatus().phase)) {
        if (problem.empty()) {
            problem = liveStatus().problem;
        }
        if (problem.empty()) {
            problem = "the board did not answer within " + std::to_string(START_WAIT_MS) + " ms";
        }
        return false;
    }
    return true;
}

bool started() {
    const LivePhase phase = liveStatus().phase;
    return phase != LivePhase::None && phase != LivePhase::Entering && !starting(phase);
}

} // namespace

bool beginLiveRun(bool create, const std::string& target, std::string& problem) {
    run = std::make_unique<LiveRun>();
    const bool begun = create ? liveBeginCreate(target, problem) : liveBeginJoin(target, problem);
    return begun && awaitStart(problem);
}

bool resumeLiveRun(std::string& problem) {
    if (!liveResumeSaved()) {
        return false;
    }
    run = std::make_unique<LiveRun>();
    if (!awaitStart(problem)) {
        problem = "the kept live match cannot be resumed: " + problem;
    }
    return true;
}

bool afterLiveCommand(std::string& problem) {
    return awaitStart(problem);
}

bool waitForOther(int32_t ms, std::string& problem) {
    if (!awaitStart(problem)) {
        return false;
    }
    if (!started()) {
        problem = "wait other: the match has not started (the initials are not entered)";
        return false;
    }
    const int64_t due = run->waitedFor + 1;
    const int64_t until = liveClockMs() + ms;
    while (liveOtherBallsArrived() < due) {
        const LiveStatus s = liveStatus();
        const int64_t left = until - liveClockMs();
        if (s.phase == LivePhase::Abandoned || s.phase == LivePhase::Over || left <= 0) {
            problem = s.phase == LivePhase::Abandoned ? "wait other: " + s.problem
                      : s.phase == LivePhase::Over
                          ? std::string("wait other: the match is over")
                          : "wait other: the other seat's ball did not come within " +
                                std::to_string(ms) + " ms";
            return false;
        }
        if (!pumpOnce(problem, static_cast<int32_t>(std::min<int64_t>(left, 100)))) {
            return false;
        }
    }
    run->waitedFor = due;
    return true;
}

bool endLiveRun(std::string& problem) {
    if (!awaitStart(problem)) {
        return false;
    }
    if (!started()) {
        problem = "the script ended before the initials were entered: no match was played";
        return false;
    }
    // This seat's strokes still unsent go, once seat 2 is there to take them.
    const auto settled = [] {
        const LiveStatus s = liveStatus();
        return s.unsent == 0 || s.phase == LivePhase::Over || s.phase == LivePhase::Abandoned;
    };
    if (!pumpUntil(settled, SEND_WAIT_MS, problem)) {
        problem = "this seat's strokes were not answered within " + std::to_string(SEND_WAIT_MS) +
                  " ms" + (problem.empty() ? "" : ": " + problem);
        return false;
    }
    // A match played out here waits briefly for the board's end of it; one
    // the script left unfinished is kept for the next run.
    if (liveStatus().finished && !pumpUntil(
                                     [] {
                                         const LivePhase p = liveStatus().phase;
                                         return p == LivePhase::Over || p == LivePhase::Abandoned;
                                     },
                                     OVER_WAIT_MS, problem)) {
        problem = "the board did not tell the match's end within " + std::to_string(OVER_WAIT_MS) +
                  " ms" + (problem.empty() ? "" : ": " + problem);
        return false;
    }
    const LiveStatus s = liveStatus();
    if (s.phase == LivePhase::Abandoned) {
        problem = s.problem;
        return false;
    }
    return s.phase != LivePhase::Over || liveLinesAgree(problem);
}

void closeLiveRun() {
    run.reset();
}
