// The page's world board asks the game's module for the client's rules
// (ports/send/board_rules.h), so that the page's outbox and the window's
// sender follow one table: what an answer means, the pause before the next
// try, the board's address from any of its links; and for the throw
// difficulty of the player's settings file, whose layout the game owns.
#include <emscripten.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ports/send/board_rules.h"
#include "shell/game_api.h"

namespace {

// The text of the last answer, kept until the next call.
const char* kept(std::string text) {
    static std::string answer;
    answer = std::move(text);
    return answer.c_str();
}

} // namespace

// The answer to one posted game, as JSON: {"final", "wrongAddress", "verdict",
// "rank" (when given), "reason", "retryAfterSeconds"}.
extern "C" EMSCRIPTEN_KEEPALIVE const char*
webBoardJudge(int status, const char* body, const char* retryAfter, const char* detail) {
    const SentAnswer a = judgedAnswer({}, status, body, retryAfter, detail);
    nlohmann::json out = {{"final", a.final},
                          {"wrongAddress", a.wrongAddress},
                          {"verdict", a.verdict},
                          {"reason", a.reason},
                          {"retryAfterSeconds", a.retryAfterSeconds}};
    if (a.rank) {
        out["rank"] = *a.rank;
    }
    return kept(out.dump());
}

// The pause in milliseconds after `waits` passes in a row left a game waiting.
extern "C" EMSCRIPTEN_KEEPALIVE double webBoardRetryMs(int waits, double retryAfterSeconds) {
    const auto pause = retryPause(waits, static_cast<int64_t>(retryAfterSeconds));
    return static_cast<double>(std::chrono::milliseconds(pause).count());
}

// The board's address that a link names, or "" when it names none.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webBoardAddress(const char* link) {
    return kept(boardAddressOf(link).value_or(""));
}

// The throw difficulty of the player's settings file in the page's saves folder.
extern "C" EMSCRIPTEN_KEEPALIVE int webThrowDifficulty() {
    return savedThrowDifficulty("/saves/");
}
