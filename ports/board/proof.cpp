#include "ports/board/proof.h"

#include "data/game_data.h"
#include "line/instant.h"
#include "sim/match.h"
#include "sim/replay.h"

namespace {

constexpr int64_t DAY_MS = 24 * 60 * 60 * 1000;

std::optional<std::string> fieldProblem(const HistoryGame& g, int64_t receivedMs) {
    if (g.computer || (g.type == "computer" && g.seat == 2)) {
        return "a computer's game";
    }
    if ((g.type == "one" || g.type == "computer") && g.seat != 1) {
        return "a " + g.type + " game has no seat " + std::to_string(g.seat);
    }
    const auto ended = parseInstant(g.ended);
    if (!ended) {
        return std::string("\"ended\" is not an ISO 8601 UTC time");
    }
    if (*ended > receivedMs + DAY_MS) {
        return std::string("\"ended\" lies more than a day after the board received it");
    }
    // The game is listed on its own oil, which is the lane's at its last ball
    // (the slider may change it between balls; each ball carries its own).
    if (!g.balls.empty() && g.balls.back().carriesLane && g.oil != g.balls.back().oil) {
        return "\"oil\" is " + std::to_string(g.oil) + ", not its last ball's " +
               std::to_string(g.balls.back().oil);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> rejectionOf(const HistoryGame& g, int64_t receivedMs) {
    if (auto problem = fieldProblem(g, receivedMs)) {
        return problem;
    }
    // A one-player match at the game's throw difficulty: a seat's own balls
    // fall and score the same whoever bowls between its frames.
    game.shell.menuOpen = false;
    game.settings.throwDifficulty = g.throwDifficulty;
    game.settings.laneOil = g.balls.empty() ? g.oil : g.balls.front().oil;
    startNewGame(1);
    for (size_t i = 0; i < g.balls.size(); ++i) {
        BallReplay replayed;
        ReplayAnswer answer = replay::begin(replayed, g.balls[i], i);
        if (answer.progress != ReplayProgress::Refused) {
            answer = replay::rollToPins(replayed);
        }
        if (answer.progress != ReplayProgress::Fell) {
            return answer.reason;
        }
        replay::continueMatch();
    }
    const ScoreSheet& sheet = game.match.sheets[0];
    if (!sheet.finished) {
        return std::string("an unfinished game");
    }
    if (sheet.totals[9] != g.score) {
        return "its balls score " + std::to_string(sheet.totals[9]) + ", not " +
               std::to_string(g.score);
    }
    return std::nullopt;
}
