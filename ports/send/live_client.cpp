#include "ports/send/live_client.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "ports/send/board_http.h"
#include "ports/send/board_rules.h"
#include "shell/game_api.h"

namespace {

using json = nlohmann::json;

// A stroke whose answer was lost (no answer, 503) is sent again, the same n
// and the same stroke, which the board answers as it first did.
constexpr int STROKE_TRIES = 6;
constexpr int64_t STROKE_RETRY_MS = 500;
// How long a stroke thrown before seat 2 is taken waits for it.
constexpr int32_t JOIN_WAIT_MS = 30000;
// How long a run whose match is over waits at its end for the board's lines.
constexpr int32_t OVER_WAIT_MS = 10000;

struct LiveRun {
    bool create; // seat 1, else seat 2
    std::string board;
    std::string match;
    std::string join;
    std::string token;
    int32_t seat = 1;
    std::string seatOneInitials; // the joiner's: from the match
    int32_t oil = 0;
    int32_t throwDifficulty = 0;
    bool started = false;
    bool joined = false; // seat 2 is taken: the match is played
    MatchEventStream events;
    int64_t waitedFor = 0; // the other seat's balls a wait other has had
    std::vector<std::string> overLines;
    bool over = false;
    std::string abandoned;
};

std::unique_ptr<LiveRun> run;

std::optional<json> jsonOf(const HttpAnswer& answer) {
    json doc = json::parse(answer.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return std::nullopt;
    }
    return doc;
}

std::string answerProblem(const std::string& what, const HttpAnswer& answer) {
    if (answer.status == 0) {
        return what + ": the board cannot be reached (" + answer.error + ")";
    }
    return what + ": the board answered " + std::to_string(answer.status) + " " + answer.body;
}

std::string matchUrl() {
    return run->board + "/api/matches/" + run->match;
}

bool lookUpMatch(std::string& problem) {
    const HttpAnswer answer = boardRequest(matchUrl(), nullptr);
    const auto doc = answer.status == 200 ? jsonOf(answer) : std::nullopt;
    if (!doc) {
        problem = answerProblem("the match " + run->match, answer);
        return false;
    }
    if (doc->value("state", std::string()) != "waiting") {
        problem = "the match " + run->match + " is " + doc->value("state", std::string("unknown")) +
                  ": seat 2 can no longer be taken";
        return false;
    }
    run->oil = doc->value("oil", 0);
    run->throwDifficulty = doc->value("throw_difficulty", 0);
    for (const json& seat : doc->value("seats", json::array())) {
        if (seat.value("seat", 0) == 1 && seat.contains("initials") &&
            seat["initials"].is_string()) {
            run->seatOneInitials = seat["initials"].get<std::string>();
        }
    }
    return true;
}

// The seat is taken on the board with the initials entered; the match starts.
bool takeSeat(const std::string& initials, std::string& problem) {
    HttpAnswer answer;
    if (run->create) {
        liveMatchSettings(run->oil, run->throwDifficulty);
        const json body = {{"initials", initials},
                           {"oil", run->oil},
                           {"throw_difficulty", run->throwDifficulty},
                           {"board", false}};
        const std::string text = body.dump();
        answer = boardRequest(run->board + "/api/matches", &text);
    } else {
        const json body = {{"code", run->join}, {"initials", initials}, {"board", false}};
        const std::string text = body.dump();
        answer = boardRequest(matchUrl() + "/join", &text);
    }
    const auto doc = answer.status == 201 ? jsonOf(answer) : std::nullopt;
    if (!doc || !(*doc)["token"].is_string() || !(*doc)["game"].is_string()) {
        problem = answerProblem(run->create ? "creating the match" : "joining the match", answer);
        return false;
    }
    run->token = (*doc)["token"].get<std::string>();
    if (run->create) {
        run->match = doc->value("match", std::string());
        run->join = doc->value("join", std::string());
        if (!isMatchId(run->match) || !isJoinCode(run->join)) {
            problem = answerProblem("creating the match", answer);
            return false;
        }
        // The link the other device joins by, alone on its line.
        LiveLink link;
        link.board = run->board;
        link.match = run->match;
        link.join = run->join;
        std::cout << liveLinkText(link) << std::endl;
    }
    LiveMatchStart start;
    start.seat = run->seat;
    start.initials[0] = run->create ? initials : run->seatOneInitials;
    start.initials[1] = run->create ? std::string("---") : initials;
    start.oil = run->oil;
    start.throwDifficulty = run->throwDifficulty;
    start.ownGame = (*doc)["game"].get<std::string>();
    if (!startLiveMatch(start, problem)) {
        problem = "the board's match cannot be played: " + problem;
        return false;
    }
    run->started = true;
    run->joined = !run->create;
    run->events.open(matchUrl() + "/events", run->token);
    return true;
}

bool readEvents(int32_t waitMs, std::string& problem);

// Seat 1 may throw before seat 2 is taken; its stroke goes once the board
// tells of the join.
bool awaitJoin(std::string& problem) {
    const int64_t until = steadyMs() + JOIN_WAIT_MS;
    while (!run->joined) {
        const int64_t left = until - steadyMs();
        if (left <= 0 || run->events.finished()) {
            problem = "nobody took seat 2 within " + std::to_string(JOIN_WAIT_MS) + " ms";
            return false;
        }
        if (!readEvents(static_cast<int32_t>(left), problem)) {
            return false;
        }
    }
    return true;
}

bool sendStrokes(std::string& problem) {
    int64_t n = 0;
    std::string body;
    while (liveStrokeToSend(n, body)) {
        if (!awaitJoin(problem)) {
            return false;
        }
        HttpAnswer answer;
        for (int attempt = 0; attempt < STROKE_TRIES; ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(STROKE_RETRY_MS << (attempt - 1)));
            }
            answer = boardRequest(matchUrl() + "/balls", &body, run->token);
            if (answer.status != 0 && answer.status != 503) {
                break;
            }
        }
        const auto doc =
            answer.status == 201 || answer.status == 200 ? jsonOf(answer) : std::nullopt;
        if (!doc || !(*doc)["ball"].is_object()) {
            problem = answerProblem("ball " + std::to_string(n), answer);
            return false;
        }
        const json& ball = (*doc)["ball"];
        std::string ended = doc->value("ended", std::string());
        if (ended.empty()) {
            ended = ball.value("ended", std::string());
        }
        if (!liveStrokeAnswered(n, ball.dump(), ended, problem)) {
            return false;
        }
    }
    return true;
}

bool takeEvent(const StreamEvent& event, std::string& problem) {
    const json data = json::parse(event.data, nullptr, false);
    if (data.is_discarded() || !data.is_object()) {
        problem = "the board's " + event.event + " event " + event.id + " cannot be read";
        return false;
    }
    if (event.event == "joined") {
        run->joined = true;
        liveSeatTaken(data.value("seat", 0), data.value("initials", std::string()));
    } else if (event.event == "ball") {
        // The ball as the board rolled it, either alone or as the thrower's
        // answer held it ({"ball","score","ended"}); its end either way.
        const bool answered = data.contains("ball") && data["ball"].is_object();
        const json& ball = answered ? data["ball"] : data;
        const int32_t seat = ball.value("seat", 0);
        if (seat != run->seat) {
            if (!liveOtherBall(ball.value("n", int64_t{0}), ball.dump(), problem)) {
                return false;
            }
            std::string ended = data.value("ended", std::string());
            if (ended.empty()) {
                ended = ball.value("ended", std::string());
            }
            if (!ended.empty()) {
                liveOtherGameEnded(ended);
            }
        }
    } else if (event.event == "over") {
        for (const json& line : data.value("games", json::array())) {
            if (line.is_string()) {
                run->overLines.push_back(line.get<std::string>());
            }
        }
        run->over = true;
        run->events.finish();
        if (!liveMatchOver(run->overLines, problem)) {
            return false;
        }
    } else if (event.event == "abandoned") {
        run->abandoned = "the board abandoned the match: seat " +
                         std::to_string(data.value("seat", 0)) + " did not throw in time";
        run->events.finish();
    }
    // away and back tell of the other device's stream; the game has no use
    // for them.
    return true;
}

bool readEvents(int32_t waitMs, std::string& problem) {
    if (!run->started) {
        return true;
    }
    run->events.pump(waitMs);
    auto& events = run->events.reader().events();
    while (!events.empty()) {
        const StreamEvent event = std::move(events.front());
        events.pop_front();
        if (!takeEvent(event, problem)) {
            return false;
        }
    }
    if (!liveProblem().empty()) {
        problem = liveProblem();
        return false;
    }
    return true;
}

// A board's answer of the wrong shape (a field of another type) is told as
// the match's end, never thrown past the runner.
template <typename Step> bool guarded(std::string& problem, Step step) {
    try {
        return step();
    } catch (const json::exception& e) {
        problem = std::string("the board's answer cannot be read: ") + e.what();
        return false;
    }
}

bool startRun(bool create, const std::string& target, std::string& problem) {
    run = std::make_unique<LiveRun>();
    run->create = create;
    if (create) {
        const auto board = boardAddressOf(target);
        if (!board) {
            problem = "not a board's address: " + target;
            return false;
        }
        run->board = *board;
    } else {
        const auto link = liveLinkOf(target, problem);
        if (!link) {
            return false;
        }
        run->board = link->board;
        run->match = link->match;
        run->join = link->join;
        run->seat = 2;
        if (!lookUpMatch(problem)) {
            return false;
        }
    }
    beginLiveInitials(run->seat);
    return true;
}

bool afterCommand(std::string& problem) {
    std::string initials;
    if (!run->started && liveInitialsEntered(initials) && !takeSeat(initials, problem)) {
        return false;
    }
    return sendStrokes(problem) && readEvents(0, problem);
}

bool waitOther(int32_t ms, std::string& problem) {
    if (!afterCommand(problem)) {
        return false;
    }
    if (!run->started) {
        problem = "wait other: the match has not started (the initials are not entered)";
        return false;
    }
    const int64_t due = run->waitedFor + 1;
    const int64_t until = steadyMs() + ms;
    while (liveOtherBallsArrived() < due) {
        const int64_t left = until - steadyMs();
        if (left <= 0 || run->events.finished()) {
            problem = !run->abandoned.empty() ? "wait other: " + run->abandoned
                      : run->over             ? std::string("wait other: the match is over")
                                  : "wait other: the other seat's ball did not come within " +
                                        std::to_string(ms) + " ms";
            return false;
        }
        if (!readEvents(static_cast<int32_t>(left), problem)) {
            return false;
        }
    }
    run->waitedFor = due;
    return true;
}

bool finishRun(std::string& problem) {
    bool good = afterCommand(problem);
    if (good && !run->started) {
        problem = "the script ended before the initials were entered: no match was played";
        good = false;
    }
    if (good && liveMatchFinished() && !run->over) {
        const int64_t until = steadyMs() + OVER_WAIT_MS;
        while (good && !run->over && !run->events.finished() && steadyMs() < until) {
            good = readEvents(static_cast<int32_t>(until - steadyMs()), problem);
        }
    }
    if (good && !run->abandoned.empty()) {
        problem = run->abandoned;
        good = false;
    }
    // A script that ended before its screen played the match out has fewer
    // lines: only a match played to its end here is held to the board's.
    if (good && run->over && liveMatchFinished() && !liveLinesAgree(run->overLines, problem)) {
        good = false;
    }
    return good;
}

} // namespace

bool beginLiveRun(bool create, const std::string& target, std::string& problem) {
    return guarded(problem, [&] { return startRun(create, target, problem); });
}

bool afterLiveCommand(std::string& problem) {
    return guarded(problem, [&] { return afterCommand(problem); });
}

bool waitForOther(int32_t ms, std::string& problem) {
    return guarded(problem, [&] { return waitOther(ms, problem); });
}

bool endLiveRun(std::string& problem) {
    return guarded(problem, [&] { return finishRun(problem); });
}

void closeLiveRun() {
    run.reset();
    endLiveMatch();
}
