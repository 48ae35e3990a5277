#include "shell/live.h"

#include <cstdio>
#include <deque>
#include <utility>

#include "data/game_data.h"
#include "line/game_id.h"
#include "line/instant.h"
#include "line/json_line.h"
#include "record/finished_games.h"
#include "record/history.h"
#include "shell/ball_feed.h"
#include "shell/game_api.h"
#include "shell/menu_panel.h"
#include "sim/ball_log.h"
#include "sim/match.h"
#include "sim/saved_files.h"
#include "view/lane_view.h"

namespace {

constexpr int32_t TWO_PLAYERS = 3; // the game type of the two-player match

struct OutgoingStroke {
    int64_t n;
    std::string body;
    LoggedBall rolled; // as this device's game rolled it
};

struct Live {
    bool entering; // the initials page takes this seat's initials
    bool entered;
    bool active;
    int32_t seat; // this device's, 0 or 1
    int64_t ownBalls;
    int64_t otherBalls; // the other seat's balls the game has taken
    int64_t otherArrived;
    std::deque<HistoryBall> otherQueue;
    std::deque<OutgoingStroke> outbox; // strokes not yet answered by the board
    size_t sentOfOutbox;               // of those, the ones handed to the port
    BallFeed feed;
    std::string problem;
    // Per seat: the board's time of its game's last ball, and the game's line
    // as this device added it to the history.
    bool endKnown[2];
    std::string ended[2];
    std::string lines[2];
    uint64_t otherGame;        // the board's id of the other seat's game
    std::string otherLastBall; // the board's time of it, from its event
};

Live live;

int32_t otherSeat() {
    return 1 - live.seat;
}

void setInitials(int32_t seat, std::string_view initials) {
    for (size_t i = 0; i < 3; ++i) {
        const char c = i < initials.size() ? initials[i] : '-';
        game.match.initials[seat][i] = c >= 'A' && c <= 'Z' ? c - 'A' : -1;
    }
}

std::string initialsOf(int32_t seat) {
    std::string text;
    for (int32_t letter : game.match.initials[seat]) {
        text += letter >= 0 && letter < 26 ? static_cast<char>('A' + letter) : '-';
    }
    return text;
}

void point(std::string& out, const StrokePoint& p) {
    out += '[' + std::to_string(p.x) + ',' + std::to_string(p.y) + ']';
}

// What the board takes of a stroke: its pen-down, kept points and pen-up.
std::string strokeBody(int64_t n, const LoggedBall& b) {
    std::string body = "{\"n\":" + std::to_string(n) + ",\"pen_down\":";
    point(body, b.penDown);
    body += ",\"points\":[";
    for (int32_t i = 0; i < b.pointCount; ++i) {
        if (i > 0) {
            body += ',';
        }
        point(body, b.points[i]);
    }
    body += "],\"pen_up\":";
    point(body, b.penUp);
    body += '}';
    return body;
}

// A ball the board sent, read as a game line's ball is read.
bool readBoardBall(std::string_view text, HistoryBall& ball, std::string& reason) {
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!readBallValue(value, ball, reason, true)) {
        reason = "the board's ball cannot be read: " + reason;
        return false;
    }
    return true;
}

// A seat's game enters the history once it is finished and the board's time
// of its last ball is known (and, for the other seat's, the board's id of
// it): until then it waits in the saved balls. In a tick the tick's own save
// of the scored ball then adds it; between ticks it is saved and added here.
void releaseWhenDue(int32_t seat, bool inTick) {
    BallLog& log = game.ballLogs.seats[seat];
    if (!game.ballLogs.awaitsBoard[seat] || !live.endKnown[seat] ||
        !game.ballLogs.finishedGame[seat]) {
        return;
    }
    if (seat == otherSeat()) {
        log.id = live.otherGame;
    }
    std::snprintf(log.ended, sizeof log.ended, "%s", live.ended[seat].c_str());
    game.ballLogs.awaitsBoard[seat] = false;
    live.lines[seat] = historyGameLine(gameOfSeat(seat));
    if (!inTick) {
        // The balls are saved with their end first, then the game is added:
        // a kill between the two leaves it in the saved balls, where the next
        // start finds it.
        saveGameFiles();
        addFinishedGamesToHistory();
    }
}

bool boardEnded(int32_t seat, const std::string& ended, std::string& reason) {
    const auto instant = normalisedInstant(ended);
    if (!instant) {
        reason = "the board's time of seat " + std::to_string(seat + 1) + "'s last ball, " + ended +
                 ", is no ISO 8601 UTC time";
        return false;
    }
    live.endKnown[seat] = true;
    live.ended[seat] = std::string(instant->view());
    releaseWhenDue(seat, false);
    return true;
}

void otherBallStep() {
    ReplayAnswer answer;
    const bool othersTurn = game.match.currentPlayer == otherSeat();
    switch (feedTick(live.feed, othersTurn, answer)) {
    case FedTick::Refused:
        live.problem = "the board's ball " + std::to_string(live.ownBalls + live.otherBalls + 1) +
                       " does not roll as the board says: " + answer.reason;
        live.otherQueue.clear();
        return;
    case FedTick::Fell:
        ++live.otherBalls;
        live.otherQueue.pop_front();
        return;
    case FedTick::Ready:
        break;
    default:
        return;
    }
    if (!othersTurn || live.otherQueue.empty() || game.match.matchOver || !strokeThrowable() ||
        !menuPanelAway() || game.flags.pinsFlying) {
        return;
    }
    const ReplayAnswer begun =
        beginFedBall(live.feed, live.otherQueue.front(), static_cast<size_t>(live.otherBalls));
    if (begun.progress == ReplayProgress::Refused) {
        live.problem = "the board's ball does not roll as the board says: " + begun.reason;
        live.otherQueue.clear();
    }
}

// A ball of this seat that ended its roll in this tick goes to the board.
void noteOwnBall() {
    const BallLog& log = game.ballLogs.seats[live.seat];
    const int64_t thrown = live.ownBalls;
    if (log.id == 0 || log.ballCount == 0 || !game.flags.ballScored ||
        game.match.currentPlayer != live.seat) {
        return;
    }
    // The ball just scored is the log's last; its place in the match follows
    // every ball before it, of both seats.
    const LoggedBall& b = log.balls[log.ballCount - 1];
    const int64_t n = thrown + live.otherBalls + 1;
    live.outbox.push_back({n, strokeBody(n, b), b});
    ++live.ownBalls;
}

} // namespace

bool takeLiveInitialsOk() {
    if (!live.entering) {
        return false;
    }
    live.entering = false;
    live.entered = true;
    return true;
}

void liveTick() {
    if (!live.active) {
        return;
    }
    noteOwnBall();
    if (live.problem.empty()) {
        otherBallStep();
    }
    releaseWhenDue(0, true);
    releaseWhenDue(1, true);
}

// --- the port's calls (shell/game_api.h) ---

void beginLiveInitials(int32_t seat) {
    live = Live{};
    live.entering = true;
    live.seat = seat == 2 ? 1 : 0;
    ShellState& s = game.shell;
    s.menuOpen = true;
    s.panelStep = s.panelX > PANEL_OPEN_X ? -PANEL_SLIDE : 0;
    s.menuPage = PAGE_INITIALS;
    s.chosenGameType = TWO_PLAYERS;
    s.initialsPlayer = live.seat;
    s.initialsCursor = 0;
    s.redrawAll = true;
}

bool liveInitialsEntered(std::string& initials) {
    if (!live.entered) {
        return false;
    }
    initials = initialsOf(live.seat);
    return true;
}

void liveMatchSettings(int32_t& oil, int32_t& throwDifficulty) {
    oil = game.settings.laneOil;
    throwDifficulty = game.settings.throwDifficulty;
}

bool startLiveMatch(const LiveMatchStart& start, std::string& reason) {
    const auto ownGame = parseGameId(start.ownGame);
    if (!ownGame || *ownGame == 0 || start.ownGame.size() != GAME_ID_DIGITS) {
        reason = "the board's game id " + start.ownGame + " is not 16 hex digits";
        return false;
    }
    if (!DIFFICULTIES.holds(start.oil) || !DIFFICULTIES.holds(start.throwDifficulty)) {
        reason = "the match's oil " + std::to_string(start.oil) + " or throw difficulty " +
                 std::to_string(start.throwDifficulty) + " lies outside 1..8";
        return false;
    }
    for (const std::string& initials : start.initials) {
        if (!isInitials(initials)) {
            reason = "the initials " + initials + " are not three of A-Z and -";
            return false;
        }
    }
    live.active = true;
    live.seat = start.seat == 2 ? 1 : 0;
    game.settings.laneOil = start.oil;
    game.settings.throwDifficulty = start.throwDifficulty;
    setInitials(0, start.initials[0]);
    setInitials(1, start.initials[1]);
    startNewGame(TWO_PLAYERS);
    backToGame();
    game.shell.menuPage = PAGE_MAIN;
    game.ballLogs.boardMatch = true;
    game.ballLogs.boardIds[live.seat] = *ownGame;
    game.ballLogs.awaitsBoard[0] = true;
    game.ballLogs.awaitsBoard[1] = true;
    live.feed.pause = 0;
    return true;
}

bool liveMatchActive() {
    return live.active;
}

bool liveMatchFinished() {
    return live.active && game.match.matchOver != 0;
}

void liveSeatTaken(int32_t seat, std::string_view initials) {
    if (seat == 1 || seat == 2) {
        setInitials(seat - 1, initials);
        game.shell.redrawAll = true;
    }
}

bool liveOthersTurn() {
    return live.active && !game.match.matchOver && game.match.currentPlayer == otherSeat();
}

bool liveOtherBall(int64_t n, std::string_view ballJson, std::string& reason) {
    const int64_t expected =
        live.ownBalls + live.otherBalls + static_cast<int64_t>(live.otherQueue.size()) + 1;
    if (n != expected) {
        reason = "the board sent ball " + std::to_string(n) + " of the other seat where ball " +
                 std::to_string(expected) + " was due";
        return false;
    }
    HistoryBall ball;
    if (!readBoardBall(ballJson, ball, reason)) {
        return false;
    }
    live.otherQueue.push_back(std::move(ball));
    ++live.otherArrived;
    return true;
}

int64_t liveOtherBallsArrived() {
    return live.otherArrived;
}

bool liveStrokeToSend(int64_t& n, std::string& body) {
    if (live.sentOfOutbox >= live.outbox.size()) {
        return false;
    }
    const OutgoingStroke& s = live.outbox[live.sentOfOutbox++];
    n = s.n;
    body = s.body;
    return true;
}

bool liveStrokeAnswered(int64_t n, std::string_view ballJson, const std::string& ended,
                        std::string& reason) {
    if (live.outbox.empty() || live.outbox.front().n != n) {
        reason = "the board answered ball " + std::to_string(n) + ", which was not sent";
        return false;
    }
    const LoggedBall rolled = live.outbox.front().rolled;
    live.outbox.pop_front();
    --live.sentOfOutbox;
    HistoryBall board;
    if (!readBoardBall(ballJson, board, reason)) {
        return false;
    }
    const bool same = board.frame == rolled.frame && board.ball == rolled.ball &&
                      board.standing == rolled.standing && board.down == rolled.down &&
                      board.lateral == rolled.lateral &&
                      board.lateralSpeed == rolled.lateralSpeed && board.hook == rolled.hook &&
                      board.oil == rolled.oil &&
                      board.strokeDifficulty == rolled.strokeDifficulty &&
                      board.tableDifficulty == rolled.tableDifficulty;
    if (!same) {
        reason = "the board rolled ball " + std::to_string(n) +
                 " otherwise than this game did (its oil or throw difficulty moved?)";
        return false;
    }
    return ended.empty() || boardEnded(live.seat, ended, reason);
}

void liveOtherGameEnded(const std::string& ended) {
    live.otherLastBall = ended;
}

bool liveMatchOver(const std::vector<std::string>& lines, std::string& reason) {
    // The other seat's game takes its id and, when its last ball's event did
    // not carry it, its end from the board's line of it.
    for (const std::string& text : lines) {
        HistoryGame line;
        if (!parseHistoryGame(text, line, reason)) {
            reason = "the board's line of a game cannot be read: " + reason;
            return false;
        }
        if (line.seat - 1 == otherSeat()) {
            live.otherGame = line.id;
            if (!boardEnded(otherSeat(),
                            live.otherLastBall.empty() ? line.ended : live.otherLastBall, reason)) {
                return false;
            }
        }
    }
    return true;
}

bool liveLinesAgree(const std::vector<std::string>& lines, std::string& reason) {
    for (const std::string& text : lines) {
        HistoryGame line;
        if (!parseHistoryGame(text, line, reason) || (line.seat != 1 && line.seat != 2)) {
            reason = "the board's line of a game cannot be read: " + reason;
            return false;
        }
        const std::string& ours = live.lines[line.seat - 1];
        if (ours.empty()) {
            reason = "seat " + std::to_string(line.seat) + "'s game is not in the history";
            return false;
        }
        if (ours != text) {
            reason = "seat " + std::to_string(line.seat) +
                     "'s game is not the board's: the history has\n" + ours + "\nand the board\n" +
                     text;
            return false;
        }
    }
    return true;
}

const std::string& liveProblem() {
    return live.problem;
}

void endLiveMatch() {
    live = Live{};
}
