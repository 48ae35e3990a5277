#include "record/finished_games.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "sim/ball_log.h"
#include "sim/upcalls.h"

namespace {

void report(const std::string& what) {
    std::fprintf(stderr, "zandrel: %s\n", what.c_str());
}

HistoryBall historyBall(const LoggedBall& b) {
    HistoryBall h{};
    h.frame = b.frame;
    h.ball = b.ball;
    h.standing = static_cast<uint16_t>(b.standing);
    h.down = static_cast<uint16_t>(b.down);
    h.lateral = b.lateral;
    h.lateralSpeed = b.lateralSpeed;
    h.hook = b.hook;
    h.points.assign(b.points, b.points + b.pointCount);
    // Zero means that the log never kept this group, since real values start at 1; the flags
    // decide whether a history line gets the group at all.
    h.carriesStroke = b.strokeDifficulty != 0;
    h.carriesLane = b.oil != 0;
    h.penDown = b.penDown;
    h.penUp = b.penUp;
    h.strokeDifficulty = b.strokeDifficulty;
    h.oil = b.oil;
    h.tableDifficulty = b.tableDifficulty;
    return h;
}

} // namespace

HistoryGame gameOfSeat(int32_t seat) {
    return gameOfLog(game.ballLogs.seats[seat], seat);
}

HistoryGame gameOfLog(const BallLog& log, int32_t seat) {
    const MatchRecord& m = game.match;
    HistoryGame g{};
    g.id = log.id;
    if (log.ended[0] != '\0') {
        g.ended = log.ended; // stamped when its last ball was saved
    } else {
        char now[32];
        endedNow(now);
        g.ended = now;
    }
    g.type = m.playerCount == 1 ? "one" : (m.vsComputer ? "computer" : "two");
    g.seat = seat + 1;
    for (int32_t letter : m.initials[seat]) {
        g.initials += letter >= 0 && letter < 26 ? static_cast<char>('A' + letter) : '-';
    }
    g.computer = m.vsComputer && seat == 1;
    // The oil its last ball rolled on: the slider may have moved since, and a
    // game added at a later start meets that start's slider. Balls saved
    // before they kept their oil have only the slider's.
    const int32_t lastOil = log.ballCount > 0 ? log.balls[log.ballCount - 1].oil : 0;
    g.oil = lastOil != 0 ? lastOil : game.settings.laneOil;
    // The difficulty the match is played at, whose hit table it is; a match
    // resumed from a record that did not keep it has only the slider's.
    g.throwDifficulty = m.throwDifficulty != 0 ? m.throwDifficulty : game.settings.throwDifficulty;
    // A live match has no computer bowler: its games name the lowest setting,
    // as the board that refereed them writes them.
    g.opponentDifficulty = game.ballLogs.boardMatch ? 1 : game.settings.opponentDifficulty;
    g.score = m.sheets[seat].totals[9];
    for (int32_t i = 0; i < log.ballCount; ++i) {
        g.balls.push_back(historyBall(log.balls[i]));
    }
    return g;
}

void appendFinishedGame(int32_t seat) {
    BallLog& log = game.ballLogs.seats[seat];
    const HistoryGame g = gameOfSeat(seat);
    // The game was copied above, so the log can be emptied now, before the checks: it ends up
    // empty even when the game is not saved.
    log.id = 0;
    log.ballCount = 0;
    log.ended[0] = '\0';
    // Balls that do not make one whole game give no score at all, which is unequal to g.score too.
    if (scoreOfBalls(g.balls) != std::optional<int32_t>(g.score)) {
        report("the balls of the finished game do not add up to its score; it is left out of "
               "the history");
        return;
    }
    const std::string path = dataFolderPath(HISTORY_FILE_NAME);
    if (path.empty()) {
        return; // no data folder: start-up has told it already
    }
    int error = 0;
    if (!appendHistoryGame(path, g, error)) {
        if (error == NOT_A_HISTORY) {
            report(path + " is not a history of this game; the finished game is not added to it");
        }
        // NOT_A_HISTORY is this program's own code, so EINVAL is passed on in its place.
        reportFailedSave(path, error == NOT_A_HISTORY ? EINVAL : error);
    }
}
