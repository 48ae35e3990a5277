#include "shell/live.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "data/game_data.h"
#include "line/game_id.h"
#include "line/instant.h"
#include "line/json_line.h"
#include "platform/files.h"
#include "platform/sound_effects.h"
#include "record/finished_games.h"
#include "record/history.h"
#include "shell/ball_feed.h"
#include "shell/game_api.h"
#include "shell/menu_panel.h"
#include "shell/set_aside.h"
#include "shell/shell.h"
#include "sim/ball_log.h"
#include "sim/game_reset.h"
#include "sim/match.h"
#include "sim/random.h"
#include "sim/replay.h"
#include "sim/saved_files.h"
#include "sim/scoring.h"
#include "sim/upcalls.h"
#include "view/lane_view.h"

namespace {

using json = nlohmann::json;

constexpr int32_t TWO_PLAYERS = 3; // the game type of the two-player match
constexpr const char* LIVE_FILE_NAME = "zdlive.json";
constexpr int32_t LIVE_FILE_VERSION = 1;
// A request that found no board, or a busy one, is offered again after
// 0.5 s, doubled after each failure in a row up to 15 s, and never before the
// board's own Retry-After.
constexpr int64_t FIRST_RETRY_MS = 500;
constexpr int64_t LONGEST_RETRY_MS = 15000;
// A passing notice ("ABC is back") stays three seconds at the default
// animation speed.
constexpr int32_t PASSING_NOTICE_TICKS = 60;

// What the request in flight, or the next one, asks.
enum class Ask {
    None,
    Create, // POST /api/matches
    LookUp, // GET the match before its seat 2 is taken
    Join,   // POST .../join
    Follow, // GET the match to play it from its balls (a resume, a continue, a watch)
    Sync,   // GET the match after the board refused a stroke
    Stroke, // POST .../balls
};

// A ball as the board rolled it: its place in the match (from 1), its seat
// (0 or 1), the ball, and for a seat's last ball the board's time of it.
struct BoardBall {
    int64_t n;
    int32_t seat;
    HistoryBall ball;
    std::string ended;
};

struct OutgoingStroke {
    int64_t n;
    std::string body;
    LoggedBall rolled; // as this device's game rolled it
    bool rolledHere;   // false: kept across a restart, its ball not in the game
};

struct Live {
    // The match and this device's part in it.
    bool session; // a live match is begun (liveBeginCreate to liveLeave)
    bool active;  // its match is on the lane
    LivePhase phase;
    bool watching;
    int32_t seat; // this device's, 0 or 1
    std::string board;
    std::string match;
    std::string join;
    std::string token;
    uint64_t gameIds[2]; // the board's ids of the seats' games, 0 until known
    bool onWorldBoard;
    bool entering; // the initials page takes this seat's initials
    bool entered;
    bool joined; // seat 2 is taken
    int32_t oil; // the match's
    int32_t throwDifficulty;
    bool ownKept; // the player's own oil and throw difficulty, while the match's hold
    int32_t ownOil;
    int32_t ownThrowDifficulty;
    std::string initials[2];

    // The board's balls and the game's.
    std::vector<BoardBall> boardBalls;  // every ball the board has told, in order
    std::map<int64_t, BoardBall> early; // balls told before the one due
    int64_t ballsInGame;                // balls the game has taken (rolled here or fed)
    std::deque<HistoryBall> feedQueue;  // the board's balls the game has not taken yet
    std::deque<OutgoingStroke> outbox;  // this seat's strokes the board has not answered
    BallFeed feed;
    bool feeding; // the feed's pen events are being handed to the game
    int64_t otherArrived;

    // The end: per seat, the board's time of its last ball, and its line as
    // this device added it to the history.
    bool endKnown[2];
    std::string ended[2];
    bool released[2];
    std::string lines[2];
    std::vector<std::string> overLines;

    // The transport.
    Ask next;     // what is to be asked
    Ask inFlight; // what is being asked (None: nothing)
    int64_t tag;
    int64_t notBefore; // the port's ms
    int32_t failures;  // of the request, in a row
    int64_t lastEvent;
    int64_t streamAfter;
    bool streamWanted;
    bool connected;
    bool streamTried; // opened or lost once: a drop is then said

    // What is shown.
    bool otherAway;
    std::string passing; // a notice for a while
    int32_t passingTicks;
    std::string problem;
    std::string refusal; // why the board refused the stroke it was sent last
};

Live live;
int64_t tags = 0;
int64_t answeredAt = 0; // the port's clock at the answer being taken
void (*releasedHook)(const std::string&, const std::string&, int32_t) = nullptr;

// The player's whole game while a watched match plays on a scratch copy.
SetAsideGame playersGame;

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

std::string matchUrl() {
    return live.board + "/api/matches/" + live.match;
}

std::string keptSeatPath() {
    return dataFolderPath(LIVE_FILE_NAME);
}

void fail(std::string why) {
    live.phase = LivePhase::Failed;
    live.problem = std::move(why);
    live.streamWanted = false;
    live.next = Ask::None;
}

// --- the kept seat (zdlive.json) ---

std::string keptSeatText() {
    json doc = {{"version", LIVE_FILE_VERSION},
                {"board", live.board},
                {"match", live.match},
                {"seat", live.seat + 1},
                {"token", live.token},
                {"join", live.join},
                {"game", live.gameIds[live.seat] != 0
                             ? std::string(gameIdText(live.gameIds[live.seat]).view())
                             : std::string()},
                {"on_world_board", live.onWorldBoard},
                {"last_event", live.lastEvent},
                {"own_oil", live.ownOil},
                {"own_throw_difficulty", live.ownThrowDifficulty}};
    json unsent = json::array(); // each stroke's body as it goes, byte for byte
    for (const OutgoingStroke& s : live.outbox) {
        unsent.push_back(s.body);
    }
    doc["unsent"] = unsent;
    if (!live.overLines.empty()) {
        doc["over"] = live.overLines;
    }
    return doc.dump() + "\n";
}

void saveKeptSeat() {
    // A match that has ended keeps no seat: an answer that comes after the
    // stream told the end (the two travel apart) must not bring it back.
    if (live.watching || !live.session || live.token.empty() || live.phase == LivePhase::Over ||
        live.phase == LivePhase::Abandoned) {
        return;
    }
    const std::string path = keptSeatPath();
    if (path.empty()) {
        return;
    }
    const std::string text = keptSeatText();
    int error = 0;
    if (!writePrivateFile(path.c_str(), text.data(), text.size(), &error)) {
        reportFailedSave(path, error);
    }
}

void dropKeptSeat() {
    const std::string path = keptSeatPath();
    int error = 0;
    if (!path.empty() && !removeSavedFile(path.c_str(), &error)) {
        reportFailedSave(path, error);
    }
}

// The player's own oil and throw difficulty come back.
void restoreOwnSettings() {
    if (!live.ownKept) {
        return;
    }
    live.ownKept = false;
    game.settings.laneOil = live.ownOil;
    game.settings.throwDifficulty = live.ownThrowDifficulty;
    saveSettings();
}

// --- the match on the lane ---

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

bool sameBall(const HistoryBall& board, const LoggedBall& rolled) {
    if (board.frame != rolled.frame || board.ball != rolled.ball ||
        board.standing != rolled.standing || board.down != rolled.down ||
        board.lateral != rolled.lateral || board.lateralSpeed != rolled.lateralSpeed ||
        board.hook != rolled.hook || board.oil != rolled.oil ||
        board.strokeDifficulty != rolled.strokeDifficulty ||
        board.tableDifficulty != rolled.tableDifficulty || board.penDown != rolled.penDown ||
        board.penUp != rolled.penUp ||
        board.points.size() != static_cast<size_t>(rolled.pointCount)) {
        return false;
    }
    return std::equal(board.points.begin(), board.points.end(), rolled.points);
}

bool sameBalls(const HistoryBall& a, const HistoryBall& b) {
    return a.frame == b.frame && a.ball == b.ball && a.standing == b.standing && a.down == b.down &&
           a.lateral == b.lateral && a.lateralSpeed == b.lateralSpeed && a.hook == b.hook &&
           a.points == b.points && a.penDown == b.penDown && a.penUp == b.penUp && a.oil == b.oil &&
           a.strokeDifficulty == b.strokeDifficulty && a.tableDifficulty == b.tableDifficulty;
}

// A seat's game enters the history once it is finished, the board's time of
// its last ball is known and so is the board's id of it: until then it waits
// in the saved balls. In a tick whose ball was scored the tick's own save of
// it then adds it; otherwise it is saved and added here.
void releaseWhenDue(int32_t seat, bool inTick) {
    BallLog& log = game.ballLogs.seats[seat];
    if (live.watching || !live.active || !game.ballLogs.awaitsBoard[seat] || !live.endKnown[seat] ||
        live.gameIds[seat] == 0 || !game.ballLogs.finishedGame[seat]) {
        return;
    }
    log.id = live.gameIds[seat];
    std::snprintf(log.ended, sizeof log.ended, "%s", live.ended[seat].c_str());
    game.ballLogs.awaitsBoard[seat] = false;
    const HistoryGame finished = gameOfSeat(seat);
    live.lines[seat] = historyGameLine(finished);
    live.released[seat] = true;
    // The sender keeps it as answered by the match before the history has it:
    // a kill between the two leaves a mark for a game to come, never a game
    // to post.
    if (releasedHook != nullptr) {
        releasedHook(game.programDirectory, std::string(gameIdText(log.id).view()), finished.score);
    }
    if (!inTick || !game.flags.ballScored) {
        // The balls are saved with their end first, then the game is added:
        // a kill between the two leaves it in the saved balls, where the next
        // start finds it.
        saveGameFiles();
        addFinishedGamesToHistory();
    }
}

// Once both games are in the history (or the match was abandoned), the kept
// seat goes and the player's own settings come back.
void endWhenReleased() {
    if (live.watching || live.phase == LivePhase::Failed || live.overLines.empty() ||
        !live.released[0] || !live.released[1]) {
        return;
    }
    live.phase = LivePhase::Over;
    live.streamWanted = false;
    live.outbox.clear();
    dropKeptSeat();
    restoreOwnSettings();
}

bool noteEnd(int32_t seat, const std::string& ended) {
    const auto instant = normalisedInstant(ended);
    if (!instant) {
        fail("the board's time of seat " + std::to_string(seat + 1) + "'s last ball, " + ended +
             ", is no ISO 8601 UTC time");
        return false;
    }
    live.endKnown[seat] = true;
    live.ended[seat] = std::string(instant->view());
    return true;
}

// The live match's two-player match starts on the lane at its oil and throw
// difficulty, nothing played yet.
void startOnLane() {
    if (!live.ownKept && !live.watching) {
        live.ownKept = true;
        live.ownOil = game.settings.laneOil;
        live.ownThrowDifficulty = game.settings.throwDifficulty;
    }
    game.settings.laneOil = live.oil;
    game.settings.throwDifficulty = live.throwDifficulty;
    setInitials(0, live.initials[0]);
    setInitials(1, live.initials[1]);
    game.shell.menuOpen = false;
    startNewGame(TWO_PLAYERS);
    backToGame();
    game.shell.menuPage = PAGE_MAIN;
    game.ballLogs.boardMatch = true;
    for (int32_t s = 0; s < 2; ++s) {
        game.ballLogs.boardIds[s] = live.watching ? 0 : live.gameIds[s];
        game.ballLogs.awaitsBoard[s] = true;
    }
    game.match.liveSeat = live.watching ? 3 : live.seat + 1;
    live.active = true;
    live.ballsInGame = 0;
    live.feedQueue.clear();
    live.feed = BallFeed{};
    game.shell.redrawAll = true;
}

// The match rebuilt at once from the board's balls, with the rules' one
// replay: what the board has is what the lane shows. Every stroke of this
// seat's not yet answered goes (it was thrown on a match the board does not
// have) but one kept across a restart, which is sent again as it was.
bool rebuildFromBoard() {
    const int32_t volume = game.settings.volume;
    game.settings.volume = 0; // the balls fall at once, in silence
    live.feeding = true;      // the board's pen on the lane
    startOnLane();
    size_t ofSeat[2] = {0, 0};
    for (const BoardBall& b : live.boardBalls) {
        if (game.match.currentPlayer != b.seat) {
            game.settings.volume = volume;
            live.feeding = false;
            fail("the board's ball " + std::to_string(b.n) + " is seat " +
                 std::to_string(b.seat + 1) + "'s where the match has the other's turn");
            return false;
        }
        BallReplay replayed;
        ReplayAnswer answer = replay::begin(replayed, b.ball, ofSeat[b.seat]++);
        if (answer.progress != ReplayProgress::Refused) {
            answer = replay::rollToPins(replayed);
        }
        if (answer.progress != ReplayProgress::Fell) {
            game.settings.volume = volume;
            live.feeding = false;
            fail("the board's ball " + std::to_string(b.n) +
                 " does not roll as the board says: " + answer.reason);
            return false;
        }
        if (!game.match.matchOver) {
            replay::continueMatch();
        }
    }
    game.settings.volume = volume;
    live.feeding = false;
    game.flags.ballScored = false;
    game.shell.celebrationKind = 0;
    game.shell.celebrationPause = false;
    game.shell.scoreCardShown = false;
    game.shell.redrawAll = true;
    live.ballsInGame = static_cast<int64_t>(live.boardBalls.size());
    std::deque<OutgoingStroke> kept;
    for (OutgoingStroke& s : live.outbox) {
        if (!s.rolledHere && s.n == live.ballsInGame + 1 + static_cast<int64_t>(kept.size())) {
            kept.push_back(std::move(s));
        }
    }
    live.outbox = std::move(kept);
    saveGameFiles();
    releaseWhenDue(0, false);
    releaseWhenDue(1, false);
    endWhenReleased();
    return true;
}

// The board's ball differs from this device's roll: the board's stands.
void correctFromBoard(int64_t n,
                      const std::string& why = "the board rolled it otherwise than this device") {
    live.outbox.clear();
    if (!rebuildFromBoard()) {
        return;
    }
    live.problem = "ball " + std::to_string(n) + ": " + why +
                   ": the board's ball stands, and the match was set to the board's balls";
    live.passing = "The board's ball " + std::to_string(n) + " stands";
    live.passingTicks = PASSING_NOTICE_TICKS;
    saveKeptSeat();
}

// A ball the board has, in the match's order: the answer to this seat's
// stroke (held to this device's roll of it), or a ball for the game to take.
void applyBoardBall(BoardBall b) {
    if (!b.ended.empty() && !noteEnd(b.seat, b.ended)) {
        return;
    }
    const int64_t n = b.n;
    const int32_t seat = b.seat;
    live.boardBalls.push_back(b);
    if (!live.watching && !live.outbox.empty() && live.outbox.front().n == n) {
        OutgoingStroke sent = std::move(live.outbox.front());
        live.outbox.pop_front();
        if (!sent.rolledHere) {
            live.feedQueue.push_back(live.boardBalls.back().ball);
        } else if (seat != live.seat || !sameBall(live.boardBalls.back().ball, sent.rolled)) {
            correctFromBoard(n);
            return;
        }
    } else if (!live.watching && seat == live.seat && !live.outbox.empty()) {
        correctFromBoard(n); // the seat threw elsewhere while a stroke of here waited
        return;
    } else {
        live.feedQueue.push_back(live.boardBalls.back().ball);
        if (live.watching || seat != live.seat) {
            ++live.otherArrived;
        }
    }
    releaseWhenDue(seat, false);
    endWhenReleased();
}

void takeBoardBall(BoardBall b) {
    const auto known = static_cast<int64_t>(live.boardBalls.size());
    if (b.n <= known) {
        return; // told before (a retry's answer, an event after it)
    }
    if (b.n > known + 1) {
        live.early.emplace(b.n, std::move(b));
        return;
    }
    applyBoardBall(std::move(b));
    while (live.phase != LivePhase::Failed && !live.early.empty() &&
           live.early.begin()->first == static_cast<int64_t>(live.boardBalls.size()) + 1) {
        BoardBall next = std::move(live.early.begin()->second);
        live.early.erase(live.early.begin());
        applyBoardBall(std::move(next));
    }
}

// A ball object of the board's ({"frame",...,"n","seat"}, with "ended" for a
// seat's last ball when the answer carries it so).
bool readBoardBall(const json& value, const std::string& ended, BoardBall& out,
                   std::string& reason) {
    if (!value.is_object() || !value.contains("n") || !value["n"].is_number_integer() ||
        !value.contains("seat") || !value["seat"].is_number_integer()) {
        reason = "the board's ball has no n or seat";
        return false;
    }
    out.n = value["n"].get<int64_t>();
    const int64_t seat = value["seat"].get<int64_t>();
    if (out.n < 1 || (seat != 1 && seat != 2)) {
        reason =
            "the board's ball has n " + std::to_string(out.n) + " and seat " + std::to_string(seat);
        return false;
    }
    out.seat = static_cast<int32_t>(seat) - 1;
    if (!readBallValue(value, out.ball, reason, true)) {
        reason = "the board's ball " + std::to_string(out.n) + " cannot be read: " + reason;
        return false;
    }
    out.ended = ended;
    if (out.ended.empty() && value.contains("ended") && value["ended"].is_string()) {
        out.ended = value["ended"].get<std::string>();
    }
    return true;
}

// A ball's answer or event: {"ball","score"} and "ended" for a seat's last.
bool takeBallAnswer(const json& doc, std::string& reason) {
    if (!doc.is_object() || !doc.contains("ball")) {
        reason = "the board's answer holds no ball";
        return false;
    }
    const std::string ended =
        doc.contains("ended") && doc["ended"].is_string() ? doc["ended"].get<std::string>() : "";
    BoardBall b;
    if (!readBoardBall(doc["ball"], ended, b, reason)) {
        return false;
    }
    takeBoardBall(std::move(b));
    return true;
}

// The board's lines of the two games: each seat's id, and its end where no
// ball's answer told it.
bool takeOverLines(const std::vector<std::string>& lines) {
    for (const std::string& text : lines) {
        HistoryGame line;
        std::string reason;
        if (!parseHistoryGame(text, line, reason) || (line.seat != 1 && line.seat != 2)) {
            fail("the board's line of a game cannot be read: " + reason);
            return false;
        }
        const int32_t seat = line.seat - 1;
        live.gameIds[seat] = line.id;
        if (!live.endKnown[seat] && !noteEnd(seat, line.ended)) {
            return false;
        }
    }
    live.overLines = lines;
    live.streamWanted = false;
    saveKeptSeat();
    releaseWhenDue(0, false);
    releaseWhenDue(1, false);
    endWhenReleased();
    return true;
}

// --- the board's match as GET /api/matches/ID gives it ---

struct BoardMatch {
    std::string state;
    int32_t oil = 0;
    int32_t throwDifficulty = 0;
    std::string initials[2];
    bool seatTaken[2] = {false, false};
    std::vector<BoardBall> balls;
    int64_t events = 0;
    int32_t nextSeat = 0; // whose ball is due (0 or 1), -1 when none is
    int64_t nextN = 0;
};

bool readBoardMatch(const std::string& body, BoardMatch& m, std::string& reason) {
    const json doc = json::parse(body, nullptr, false);
    if (!doc.is_object() || !doc.contains("state") || !doc["state"].is_string()) {
        reason = "the board's match cannot be read";
        return false;
    }
    m.state = doc["state"].get<std::string>();
    m.oil = doc.value("oil", 0);
    m.throwDifficulty = doc.value("throw_difficulty", 0);
    m.events = doc.value("events", int64_t{0});
    const json next = doc.contains("next") ? doc["next"] : json();
    m.nextSeat = next.is_object() ? next.value("seat", 0) - 1 : -1;
    m.nextN = next.is_object() ? next.value("n", int64_t{0}) : 0;
    if (!DIFFICULTIES.holds(m.oil) || !DIFFICULTIES.holds(m.throwDifficulty)) {
        reason = "the match's oil " + std::to_string(m.oil) + " or throw difficulty " +
                 std::to_string(m.throwDifficulty) + " lies outside 1..8";
        return false;
    }
    for (const json& seat : doc.value("seats", json::array())) {
        const int32_t s = seat.is_object() ? seat.value("seat", 0) : 0;
        if ((s == 1 || s == 2) && seat.contains("initials") && seat["initials"].is_string()) {
            m.initials[s - 1] = seat["initials"].get<std::string>();
            m.seatTaken[s - 1] = isInitials(m.initials[s - 1]);
        }
    }
    for (int32_t s = 0; s < 2; ++s) {
        if (!m.seatTaken[s]) {
            m.initials[s] = "---";
        }
    }
    for (const json& ball : doc.value("balls", json::array())) {
        BoardBall b;
        if (!readBoardBall(ball, "", b, reason)) {
            return false;
        }
        if (b.n != static_cast<int64_t>(m.balls.size()) + 1) {
            reason = "the board's match lists ball " + std::to_string(b.n) + " where ball " +
                     std::to_string(m.balls.size() + 1) + " comes";
            return false;
        }
        m.balls.push_back(std::move(b));
    }
    return true;
}

void streamFrom(int64_t after) {
    live.streamAfter = after;
    live.streamWanted = true;
}

// The match as the board has it becomes the lane's: a resume, a continue on
// this device, a watch.
void followBoardMatch(const BoardMatch& m) {
    live.oil = m.oil;
    live.throwDifficulty = m.throwDifficulty;
    live.initials[0] = m.initials[0];
    live.initials[1] = m.initials[1];
    live.joined = m.seatTaken[1];
    if (live.watching) {
        // The player's own animation speed goes on.
        setPlayersGameAside(playersGame, game.settings.animationSpeed);
    }
    // The balls whose ends the board tells only in their events or its over
    // lines: the kept ends stay.
    live.boardBalls = m.balls;
    live.early.clear();
    if (!rebuildFromBoard()) {
        return;
    }
    if (live.phase == LivePhase::Over) {
        return;
    }
    if (m.state == "abandoned") {
        live.phase = LivePhase::Abandoned;
    } else {
        live.phase =
            live.joined || live.watching ? LivePhase::Playing : LivePhase::WaitingForFriend;
    }
    // The stream goes on from the last event this seat took; a watch or a
    // seat new to this device from the board's last, which its balls hold,
    // but for a match that has ended, whose end is told only in its events.
    const bool ended = m.state == "over" || m.state == "abandoned";
    if (live.lastEvent == 0 && !ended) {
        live.lastEvent = m.events;
    }
    streamFrom(std::min(live.lastEvent, m.events));
    saveKeptSeat();
    if (!live.overLines.empty()) {
        takeOverLines(live.overLines);
    }
}

// --- the answers ---

std::string answerProblem(const std::string& what, int32_t status, const std::string& body) {
    if (status == 0) {
        return what + ": the board cannot be reached";
    }
    return what + ": the board answered " + std::to_string(status) +
           (body.empty() ? std::string() : " " + body.substr(0, 200));
}

std::string askName(Ask ask) {
    switch (ask) {
    case Ask::Create:
        return "creating the match";
    case Ask::Join:
        return "joining the match";
    case Ask::Stroke:
        return "ball " + std::to_string(live.outbox.empty() ? 0 : live.outbox.front().n);
    default:
        return "the match " + live.match;
    }
}

void startSeat(const json& doc) {
    live.token = doc.value("token", std::string());
    const auto id = parseGameId(doc.value("game", std::string()));
    live.gameIds[live.seat] = id.value_or(0);
}

void answerCreate(int32_t status, const std::string& body) {
    const json doc = json::parse(body, nullptr, false);
    const bool good = status == 201 && doc.is_object() && isMatchId(doc.value("match", "")) &&
                      isJoinCode(doc.value("join", "")) && isSeatToken(doc.value("token", "")) &&
                      parseGameId(doc.value("game", "")).has_value();
    if (!good) {
        fail(answerProblem("creating the match", status, body));
        return;
    }
    live.match = doc["match"].get<std::string>();
    live.join = doc["join"].get<std::string>();
    startSeat(doc);
    startOnLane();
    live.phase = LivePhase::WaitingForFriend;
    streamFrom(0);
    saveKeptSeat();
}

// The board's answer about the match: its match, or the live match fails,
// telling why (the board's status, or what its match does not hold).
bool readMatchAnswer(int32_t status, const std::string& body, BoardMatch& m) {
    std::string reason;
    if (status != 200) {
        fail(answerProblem("the match " + live.match, status, body));
        return false;
    }
    if (!readBoardMatch(body, m, reason)) {
        fail(reason);
        return false;
    }
    return true;
}

// The initials page opens for the seat this device plays, seat 2's initials
// not typed yet, before the match starts on the lane.
void openInitialsPage(int32_t seat) {
    live.initials[1] = "---";
    live.phase = LivePhase::Entering;
    live.entering = true;
    ShellState& s = game.shell;
    s.menuOpen = true;
    s.panelStep = s.panelX > PANEL_OPEN_X ? -PANEL_SLIDE : 0;
    s.menuPage = PAGE_INITIALS;
    s.chosenGameType = TWO_PLAYERS;
    s.initialsPlayer = seat;
    s.initialsCursor = 0;
    s.redrawAll = true;
}

void answerLookUp(int32_t status, const std::string& body) {
    BoardMatch m;
    if (!readMatchAnswer(status, body, m)) {
        return;
    }
    if (m.state != "waiting") {
        // Seat 2 is taken, or the match is over: it is watched.
        live.watching = true;
        live.seat = 0;
        followBoardMatch(m);
        return;
    }
    live.oil = m.oil;
    live.throwDifficulty = m.throwDifficulty;
    live.initials[0] = m.initials[0];
    openInitialsPage(1);
}

void answerJoin(int32_t status, const std::string& body) {
    const json doc = json::parse(body, nullptr, false);
    if (status == 409) {
        // Someone else took seat 2 meanwhile: the match is watched.
        live.watching = true;
        live.seat = 0;
        live.phase = LivePhase::Joining;
        live.next = Ask::Follow;
        return;
    }
    if (status != 201 || !doc.is_object() || !isSeatToken(doc.value("token", "")) ||
        !parseGameId(doc.value("game", "")).has_value()) {
        fail(answerProblem("joining the match", status, body));
        return;
    }
    startSeat(doc);
    live.joined = true;
    startOnLane();
    live.phase = LivePhase::Playing;
    streamFrom(0);
    saveKeptSeat();
}

void answerFollow(int32_t status, const std::string& body) {
    BoardMatch m;
    if (readMatchAnswer(status, body, m)) {
        followBoardMatch(m);
    }
}

// After a stroke the board refused: its balls are the match. When they hold
// what this device has, the new ones are taken in order; else the lane is
// set to them.
void answerSync(int32_t status, const std::string& body) {
    const std::string refusal = std::move(live.refusal);
    live.refusal.clear();
    BoardMatch m;
    if (!readMatchAnswer(status, body, m)) {
        return;
    }
    const size_t known = live.boardBalls.size();
    bool holds = m.balls.size() >= known;
    for (size_t i = 0; holds && i < known; ++i) {
        holds = m.balls[i].seat == live.boardBalls[i].seat &&
                sameBalls(m.balls[i].ball, live.boardBalls[i].ball);
    }
    if (!holds) {
        live.boardBalls = m.balls;
        correctFromBoard(static_cast<int64_t>(known));
        return;
    }
    for (size_t i = known; i < m.balls.size() && live.phase != LivePhase::Failed; ++i) {
        takeBoardBall(m.balls[i]);
    }
    if (live.phase == LivePhase::Failed) {
        return;
    }
    if (m.state == "over" || m.state == "abandoned") {
        live.outbox.clear();
    }
    // What the lane has taken or will take: the board's balls and this
    // seat's strokes rolled here. When that is not the board's match (a
    // stroke the board refused, one that is not the ball due), the board's
    // stands.
    int64_t rolledHere = 0;
    for (const OutgoingStroke& o : live.outbox) {
        rolledHere += o.rolledHere ? 1 : 0;
    }
    const bool due = live.outbox.empty() || (refusal.empty() && m.nextSeat == live.seat &&
                                             m.nextN == live.outbox.front().n);
    if (!due || live.ballsInGame + static_cast<int64_t>(live.feedQueue.size()) !=
                    static_cast<int64_t>(live.boardBalls.size()) + rolledHere) {
        correctFromBoard(live.outbox.empty() ? static_cast<int64_t>(live.boardBalls.size())
                                             : live.outbox.front().n,
                         refusal.empty() ? "the board has another ball where this one went"
                                         : refusal);
        return;
    }
    if (!live.outbox.empty()) {
        // The board's match holds this device's: the stroke goes again, after a
        // pause, so that a board that keeps refusing it is not asked on end.
        live.notBefore = answeredAt + FIRST_RETRY_MS;
    }
    saveKeptSeat();
}

void answerStroke(int32_t status, const std::string& body) {
    if (status == 200 || status == 201) {
        const json doc = json::parse(body, nullptr, false);
        std::string reason;
        if (!takeBallAnswer(doc, reason)) {
            fail(reason);
            return;
        }
        saveKeptSeat();
        return;
    }
    if (status == 409 || status == 422) {
        // Not this seat's turn, not the ball due, or a stroke the board's
        // rules refuse: the board's match decides.
        live.next = Ask::Sync;
        live.refusal = status == 422 ? "the board's rules refuse the stroke (" + body + ")" : "";
        return;
    }
    fail(answerProblem("ball " + std::to_string(live.outbox.empty() ? 0 : live.outbox.front().n),
                       status, body));
}

// --- the events ---

std::string notice() {
    if (!live.session) {
        return "";
    }
    const std::string& other = live.initials[live.watching ? 1 : otherSeat()];
    switch (live.phase) {
    case LivePhase::Abandoned:
        return "The match was abandoned";
    case LivePhase::Failed:
    case LivePhase::None:
    case LivePhase::Entering:
    case LivePhase::Creating:
    case LivePhase::Joining:
        return "";
    default:
        break;
    }
    if (live.streamWanted && !live.connected && live.streamTried) {
        return "Reconnecting";
    }
    if (live.otherAway && !live.watching) {
        return other + " is away";
    }
    if (live.passingTicks > 0) {
        return live.passing;
    }
    if (!live.watching && live.active && !game.match.matchOver &&
        game.match.currentPlayer == otherSeat()) {
        return live.joined ? "Waiting for " + other : std::string("Waiting for a friend");
    }
    return "";
}

// The lane's words in the game's letters: A to Z and blanks.
void showNotice() {
    const std::string text = notice();
    char lane[sizeof game.laneView.notice] = {};
    size_t at = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        const bool letter = c >= 'A' && c <= 'Z';
        // A blank initial ('-') is a blank; any other sign is left out.
        if (at + 1 >= sizeof lane || (!letter && c != ' ' && c != '-') ||
            (!letter && (at == 0 || lane[at - 1] == ' '))) {
            continue;
        }
        lane[at++] = letter ? c : ' ';
    }
    while (at > 0 && lane[at - 1] == ' ') {
        lane[--at] = '\0';
    }
    std::copy(std::begin(lane), std::end(lane), std::begin(game.laneView.notice));
}

void takeEvent(const std::string& event, const json& data) {
    if (event == "joined") {
        const int32_t seat = data.value("seat", 0);
        const std::string initials = data.value("initials", std::string());
        if ((seat == 1 || seat == 2) && isInitials(initials)) {
            live.initials[seat - 1] = initials;
            if (live.active) {
                setInitials(seat - 1, initials);
                game.shell.redrawAll = true;
            }
        }
        live.joined = true;
        if (live.phase == LivePhase::WaitingForFriend) {
            live.phase = LivePhase::Playing;
        }
    } else if (event == "ball") {
        std::string reason;
        if (!takeBallAnswer(data, reason)) {
            fail(reason);
        }
    } else if (event == "away" || event == "back") {
        const int32_t seat = data.value("seat", 0) - 1;
        if (!live.watching && seat == otherSeat()) {
            live.otherAway = event == "away";
            if (event == "back") {
                live.passing = live.initials[seat] + " is back";
                live.passingTicks = PASSING_NOTICE_TICKS;
            }
        }
    } else if (event == "over") {
        std::vector<std::string> lines;
        for (const json& line : data.value("games", json::array())) {
            if (line.is_string()) {
                lines.push_back(line.get<std::string>());
            }
        }
        if (!live.watching) {
            takeOverLines(lines);
        } else {
            live.overLines = lines;
            live.phase = LivePhase::Over;
            live.streamWanted = false;
        }
    } else if (event == "abandoned") {
        live.phase = LivePhase::Abandoned;
        live.problem = "the board abandoned the match: seat " +
                       std::to_string(data.value("seat", 0)) + " did not throw in time";
        live.streamWanted = false;
        live.outbox.clear();
        if (!live.watching) {
            dropKeptSeat();
            restoreOwnSettings();
        }
    }
}

// --- the game's side, each tick ---

// A ball of this seat that ended its roll in this tick goes to the board.
void noteOwnBall() {
    const BallLog& log = game.ballLogs.seats[live.seat];
    if (live.watching || live.feed.underWay || log.ballCount == 0 || !game.flags.ballScored ||
        game.match.currentPlayer != live.seat) {
        return;
    }
    const LoggedBall& b = log.balls[log.ballCount - 1];
    const int64_t n = live.ballsInGame + 1;
    live.outbox.push_back({n, strokeBody(n, b), b, true});
    ++live.ballsInGame;
    saveKeptSeat();
}

// The board's next ball takes its step; the continue is the feed's whenever
// the next ball is not this seat's to throw.
void feedStep() {
    ReplayAnswer answer;
    const bool givesContinue =
        live.watching || game.match.currentPlayer != live.seat || !live.feedQueue.empty();
    live.feeding = true;
    const FedTick fed = feedTick(live.feed, givesContinue, answer);
    live.feeding = false;
    switch (fed) {
    case FedTick::Refused:
        fail("the board's ball " + std::to_string(live.ballsInGame + 1) +
             " does not roll as the board says: " + answer.reason);
        return;
    case FedTick::Fell:
        ++live.ballsInGame;
        live.feedQueue.pop_front();
        return;
    case FedTick::Ready:
        break;
    default:
        return;
    }
    if (live.feedQueue.empty() || game.match.matchOver || !menuPanelAway() ||
        game.flags.pinsFlying) {
        return;
    }
    live.feeding = true;
    const bool throwable = strokeThrowable();
    ReplayAnswer begun{};
    if (throwable) {
        const int32_t seat = game.match.currentPlayer;
        begun = beginFedBall(live.feed, live.feedQueue.front(),
                             static_cast<size_t>(game.ballLogs.seats[seat].ballCount));
    }
    live.feeding = false;
    if (throwable && begun.progress == ReplayProgress::Refused) {
        fail("the board's ball does not roll as the board says: " + begun.reason);
    }
}

void resetLive() {
    live = Live{};
    live.seat = 0;
}

bool beginSession(const std::string& board, std::string& reason) {
    if (live.session && live.phase != LivePhase::Over && live.phase != LivePhase::Abandoned &&
        live.phase != LivePhase::Failed) {
        reason = "a live match is on: leave it first";
        return false;
    }
    if (live.session) {
        liveLeave();
    }
    resetLive();
    live.session = true;
    live.board = board;
    return true;
}

} // namespace

// --- the shell's own calls (shell/live.h) ---

bool takeLiveInitialsOk() {
    if (!live.entering) {
        return false;
    }
    live.entering = false;
    live.entered = true;
    const std::string initials = initialsOf(live.seat);
    live.initials[live.seat] = initials;
    if (live.seat == 0) {
        live.phase = LivePhase::Creating;
        live.next = Ask::Create;
    } else {
        live.phase = LivePhase::Joining;
        live.next = Ask::Join;
    }
    game.shell.menuPage = PAGE_MAIN;
    backToGame();
    return true;
}

void liveTick() {
    if (!live.session) {
        return;
    }
    if (live.active && live.phase != LivePhase::Failed) {
        noteOwnBall();
        if (live.phase != LivePhase::Failed) {
            feedStep();
        }
        releaseWhenDue(0, true);
        releaseWhenDue(1, true);
        endWhenReleased();
    }
    if (live.passingTicks > 0) {
        --live.passingTicks;
    }
    showNotice();
}

void forgetLiveMatch() {
    resetLive();
    playersGame.game.reset();
}

void leaveLiveForLocalGame() {
    if (live.session) {
        liveLeave();
    }
}

PenGate lanePenGate() {
    if (!live.session || live.feeding) {
        return PenGate::Open;
    }
    if (live.feed.underWay) {
        return PenGate::Closed;
    }
    if (live.phase == LivePhase::Entering || live.phase == LivePhase::None) {
        return PenGate::Open; // the initials page
    }
    // A match that cannot go on, or was abandoned, takes no more strokes.
    if (!live.active || live.phase == LivePhase::Joining || live.watching ||
        live.phase == LivePhase::Failed || live.phase == LivePhase::Abandoned ||
        !live.feedQueue.empty() || game.match.currentPlayer != live.seat) {
        return PenGate::Taps;
    }
    return PenGate::Open;
}

// --- the port's calls (shell/game_api.h) ---

bool liveBeginCreate(const std::string& boardAddress, std::string& reason, bool onWorldBoard) {
    const auto board = boardAddressOf(boardAddress);
    if (!board) {
        reason = "not a board's address: " + boardAddress;
        return false;
    }
    if (!beginSession(*board, reason)) {
        return false;
    }
    live.onWorldBoard = onWorldBoard;
    live.seat = 0;
    live.oil = game.settings.laneOil;
    live.throwDifficulty = game.settings.throwDifficulty;
    openInitialsPage(0);
    return true;
}

bool liveBeginJoin(const std::string& text, std::string& reason, bool onWorldBoard) {
    const auto link = liveLinkOf(text, reason);
    if (!link) {
        return false;
    }
    if (!beginSession(link->board, reason)) {
        return false;
    }
    live.onWorldBoard = onWorldBoard;
    live.match = link->match;
    live.join = link->join;
    live.phase = LivePhase::Joining;
    if (link->watch) {
        live.watching = true;
        live.next = Ask::Follow;
    } else if (link->seat != 0) {
        // The own seat's link: this device continues the seat.
        live.seat = link->seat - 1;
        live.token = link->token;
        live.joined = true;
        live.next = Ask::Follow;
    } else {
        live.seat = 1;
        live.next = Ask::LookUp;
    }
    return true;
}

bool liveBeginWatch(const std::string& text, std::string& reason) {
    const auto link = liveLinkOf(text, reason);
    if (!link) {
        return false;
    }
    if (!beginSession(link->board, reason)) {
        return false;
    }
    live.match = link->match;
    live.watching = true;
    live.phase = LivePhase::Joining;
    live.next = Ask::Follow;
    return true;
}

bool liveResumeSaved() {
    const std::string path = keptSeatPath();
    if (path.empty() || live.session) {
        return false;
    }
    std::string text(64 * 1024, '\0');
    const long size = readWholeFile(path.c_str(), text.data(), text.size());
    if (size <= 0) {
        return false;
    }
    text.resize(static_cast<size_t>(size));
    const json doc = json::parse(text, nullptr, false);
    const int32_t seat = doc.is_object() ? doc.value("seat", 0) : 0;
    if (!doc.is_object() || doc.value("version", 0) != LIVE_FILE_VERSION ||
        !boardAddressOf(doc.value("board", "")) || !isMatchId(doc.value("match", "")) ||
        (seat != 1 && seat != 2) || !isSeatToken(doc.value("token", ""))) {
        std::fprintf(stderr, "zandrel: %s cannot be read; the live match it named is left\n",
                     path.c_str());
        dropKeptSeat();
        return false;
    }
    resetLive();
    live.session = true;
    live.board = doc["board"].get<std::string>();
    live.match = doc["match"].get<std::string>();
    live.seat = seat - 1;
    live.token = doc["token"].get<std::string>();
    live.join = doc.value("join", std::string());
    live.gameIds[live.seat] = parseGameId(doc.value("game", std::string())).value_or(0);
    live.onWorldBoard = doc.value("on_world_board", false);
    live.lastEvent = std::max<int64_t>(doc.value("last_event", int64_t{0}), 0);
    const int32_t ownOil = doc.value("own_oil", 0);
    const int32_t ownThrow = doc.value("own_throw_difficulty", 0);
    if (DIFFICULTIES.holds(ownOil) && DIFFICULTIES.holds(ownThrow)) {
        live.ownKept = true;
        live.ownOil = ownOil;
        live.ownThrowDifficulty = ownThrow;
    }
    for (const json& body : doc.value("unsent", json::array())) {
        const json stroke =
            body.is_string() ? json::parse(body.get<std::string>(), nullptr, false) : json();
        if (stroke.is_object() && stroke.contains("n") && stroke["n"].is_number_integer()) {
            live.outbox.push_back(
                {stroke["n"].get<int64_t>(), body.get<std::string>(), LoggedBall{}, false});
        }
    }

    for (const json& line : doc.value("over", json::array())) {
        if (line.is_string()) {
            live.overLines.push_back(line.get<std::string>());
        }
    }
    live.joined = true;
    live.phase = LivePhase::Joining;
    live.next = Ask::Follow;
    return true;
}

bool liveSavedMatchOpen() {
    if (live.session) {
        return !live.watching && live.phase != LivePhase::Over &&
               live.phase != LivePhase::Abandoned && live.phase != LivePhase::None;
    }
    const std::string path = keptSeatPath();
    char probe[1];
    return !path.empty() && readWholeFile(path.c_str(), probe, sizeof probe) > 0;
}

bool liveMatchKeptIn(const std::string& folder) {
    const std::string path = folder + LIVE_FILE_NAME;
    char probe[1];
    return readWholeFile(path.c_str(), probe, sizeof probe) > 0;
}

void liveLeave() {
    if (!live.session) {
        if (liveSavedMatchOpen()) {
            dropKeptSeat();
        }
        return;
    }
    const bool watched = live.watching;
    const bool onLane = live.active;
    if (live.phase == LivePhase::Entering) {
        game.shell.menuPage = PAGE_MAIN; // the initials page was the match's
        backToGame();
    }
    if (!watched) {
        dropKeptSeat();
        restoreOwnSettings();
    }
    resetLive();
    showNotice();
    if (watched) {
        putPlayersGameBack(playersGame);
    } else if (onLane) {
        // The lane's match was the live one: a fresh local game takes it.
        startNewGame(1);
        backToGame();
        game.shell.menuPage = PAGE_MAIN;
        saveGameFiles();
    }
}

bool liveNextRequest(LiveRequest& out, int64_t nowMs) {
    if (!live.session || live.inFlight != Ask::None || live.phase == LivePhase::Failed ||
        nowMs < live.notBefore) {
        return false;
    }
    Ask ask = live.next;
    if (ask == Ask::None && !live.outbox.empty() && !live.watching && live.joined && live.active &&
        (live.phase == LivePhase::Playing || live.phase == LivePhase::WaitingForFriend)) {
        ask = Ask::Stroke;
    }
    out = LiveRequest{};
    switch (ask) {
    case Ask::None:
        return false;
    case Ask::Create:
        out.method = "POST";
        out.url = live.board + "/api/matches";
        out.body = json({{"initials", live.initials[0]},
                         {"oil", live.oil},
                         {"throw_difficulty", live.throwDifficulty},
                         {"board", live.onWorldBoard}})
                       .dump();
        break;
    case Ask::Join:
        out.method = "POST";
        out.url = matchUrl() + "/join";
        out.body =
            json(
                {{"code", live.join}, {"initials", live.initials[1]}, {"board", live.onWorldBoard}})
                .dump();
        break;
    case Ask::LookUp:
    case Ask::Follow:
    case Ask::Sync:
        out.method = "GET";
        out.url = matchUrl();
        break;
    case Ask::Stroke:
        out.method = "POST";
        out.url = matchUrl() + "/balls";
        out.body = live.outbox.front().body;
        out.token = live.token;
        break;
    }
    out.tag = ++tags;
    live.tag = out.tag;
    live.inFlight = ask;
    live.next = Ask::None;
    return true;
}

void liveAnswer(int64_t tag, int32_t status, const std::string& body, int64_t retryAfterMs,
                int64_t nowMs) {
    if (!live.session || tag != live.tag || live.inFlight == Ask::None) {
        return;
    }
    const Ask ask = live.inFlight;
    live.inFlight = Ask::None;
    answeredAt = nowMs;
    if (status == 0 || status == 429 || status == 503 || status >= 500) {
        // Asked again after the backoff: the same request, the same stroke.
        ++live.failures;
        int64_t pause = FIRST_RETRY_MS;
        for (int32_t i = 1; i < live.failures && pause < LONGEST_RETRY_MS; ++i) {
            pause *= 2;
        }
        live.notBefore = nowMs + std::max(std::min(pause, LONGEST_RETRY_MS), retryAfterMs);
        live.problem =
            answerProblem(askName(ask), status, status == 0 ? "" : body) + "; trying again";
        if (ask != Ask::Stroke) {
            live.next = ask;
        }
        return;
    }
    live.failures = 0;
    live.notBefore = 0;
    if (live.phase != LivePhase::Failed &&
        live.problem.find("; trying again") != std::string::npos) {
        live.problem.clear();
    }
    try {
        switch (ask) {
        case Ask::Create:
            answerCreate(status, body);
            break;
        case Ask::LookUp:
            answerLookUp(status, body);
            break;
        case Ask::Join:
            answerJoin(status, body);
            break;
        case Ask::Follow:
            answerFollow(status, body);
            break;
        case Ask::Sync:
            answerSync(status, body);
            break;
        case Ask::Stroke:
            answerStroke(status, body);
            break;
        case Ask::None:
            break;
        }
    } catch (const json::exception& e) {
        fail(std::string("the board's answer cannot be read: ") + e.what());
    }
    showNotice();
}

std::string liveStreamUrl() {
    if (!live.session || !live.streamWanted || live.phase == LivePhase::Failed) {
        return "";
    }
    std::string url = matchUrl() + "/events?after=" + std::to_string(live.streamAfter);
    if (!live.watching && !live.token.empty()) {
        url += "&token=" + live.token;
    }
    return url;
}

void liveStreamOpened() {
    live.connected = true;
    live.streamTried = true;
    showNotice();
}

void liveStreamLost(int32_t status) {
    if (!live.session) {
        return;
    }
    live.connected = false;
    live.streamTried = true;
    live.streamAfter = live.lastEvent;
    if (status == 404 || status == 401 || status == 403) {
        fail(answerProblem("the match's events", status, ""));
    }
    showNotice();
}

void liveStreamEvent(const std::string& id, const std::string& event, const std::string& data) {
    if (!live.session || live.phase == LivePhase::Failed) {
        return;
    }
    int64_t k = 0;
    try {
        k = std::stoll(id);
    } catch (const std::exception&) {
        return; // an event without an id of the board's is none of the match's
    }
    if (k <= live.lastEvent) {
        return; // seen before: a reconnection's overlap
    }
    const json doc = json::parse(data, nullptr, false);
    if (!doc.is_object()) {
        fail("the board's " + event + " event " + id + " cannot be read");
        return;
    }
    try {
        takeEvent(event, doc);
    } catch (const json::exception& e) {
        fail("the board's " + event + " event " + id + " cannot be read: " + e.what());
        return;
    }
    live.lastEvent = k;
    if (live.phase != LivePhase::Over && live.phase != LivePhase::Abandoned && event != "away" &&
        event != "back") {
        saveKeptSeat();
    }
    showNotice();
}

LiveStatus liveStatus() {
    LiveStatus s;
    if (!live.session) {
        return s;
    }
    s.phase = live.phase;
    s.watching = live.watching;
    s.seat = live.watching ? 0 : live.seat + 1;
    s.board = live.board;
    s.match = live.match;
    if (!live.match.empty()) {
        s.watchLink = liveWatchLinkText(live.board, live.match);
        if (!live.watching && live.seat == 0 && !live.joined && !live.join.empty()) {
            LiveLink link;
            link.board = live.board;
            link.match = live.match;
            link.join = live.join;
            s.link = liveLinkText(link);
        }
        if (!live.watching && !live.token.empty()) {
            LiveLink own;
            own.board = live.board;
            own.match = live.match;
            own.join = live.join;
            own.seat = live.seat + 1;
            own.token = live.token;
            s.ownLink = liveLinkText(own);
        }
    }
    s.initials[0] = live.initials[0].empty() ? "---" : live.initials[0];
    s.initials[1] = live.initials[1].empty() ? "---" : live.initials[1];
    s.notice = notice();
    s.problem = live.problem;
    s.connected = live.connected;
    s.unsent = static_cast<int32_t>(live.outbox.size());
    s.finished = live.active && game.match.matchOver != 0;
    return s;
}

bool liveMatchActive() {
    return live.session && live.active;
}

bool liveOthersTurn() {
    return live.session && lanePenGate() != PenGate::Open;
}

int64_t liveOtherBallsArrived() {
    return live.otherArrived;
}

void onLiveGameReleased(void (*hook)(const std::string& dataFolder, const std::string& id,
                                     int32_t score)) {
    releasedHook = hook;
}

bool liveLinesAgree(std::string& reason) {
    if (live.overLines.empty()) {
        reason = "the board has not told the match's end";
        return false;
    }
    for (const std::string& text : live.overLines) {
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
