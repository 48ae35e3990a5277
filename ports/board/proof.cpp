#include "ports/board/proof.h"

#include <cstdio>

#include "data/game_data.h"
#include "platform/calendar.h"
#include "record/history_replay.h"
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
    const auto ended = isoUtcMilliseconds(g.ended);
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

std::optional<int64_t> isoUtcMilliseconds(const std::string& t) {
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    const auto digits = [&](size_t at, size_t count, int64_t& out) {
        if (at + count > t.size()) {
            return false;
        }
        out = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9') {
                return false;
            }
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (t.size() < 20 || !digits(0, 4, y) || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' ||
        !digits(8, 2, d) || t[10] != 'T' || !digits(11, 2, h) || t[13] != ':' ||
        !digits(14, 2, mi) || t[16] != ':' || !digits(17, 2, s)) {
        return std::nullopt;
    }
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    const int32_t days =
        daysFromDate(static_cast<int32_t>(y), static_cast<int32_t>(mo), static_cast<int32_t>(d));
    int32_t checkY = 0, checkM = 0, checkD = 0;
    dateFromDays(days, checkY, checkM, checkD);
    if (checkY != y || checkM != mo || checkD != d) {
        return std::nullopt; // no such day, as 2023-02-29
    }
    size_t at = 19;
    int64_t ms = 0;
    if (t[at] == '.') {
        size_t count = 0;
        for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++count) {
            if (count < 3) {
                ms = ms * 10 + (t[at] - '0');
            }
        }
        if (count == 0 || count > 9) {
            return std::nullopt;
        }
        for (; count < 3; ++count) {
            ms *= 10;
        }
    }
    if (at + 1 != t.size() || t[at] != 'Z') {
        return std::nullopt;
    }
    return ((int64_t{days} * 24 + h) * 60 + mi) * 60000 + s * 1000 + ms;
}

std::string isoUtcText(int64_t ms) {
    const int64_t days = ms >= 0 ? ms / DAY_MS : (ms - DAY_MS + 1) / DAY_MS;
    const int64_t rest = ms - days * DAY_MS;
    int32_t y = 0, m = 0, d = 0;
    dateFromDays(static_cast<int32_t>(days), y, m, d);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", y, m, d,
                  static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return text;
}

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
        ReplayAnswer answer = replay::begin(replayed, replayBallOf(g.balls[i]), i);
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
