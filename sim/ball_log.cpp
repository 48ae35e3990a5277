#include "sim/ball_log.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "line/game_id.h"
#include "line/instant.h"
#include "line/json_line.h"
#include "line/line_writer.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "sim/game_score.h"
#include "sim/saved_files.h"
#include "sim/upcalls.h"

namespace {

using json = nlohmann::json;

constexpr const char* BALLS_FORMAT = "zandrel-balls";

void report(const std::string& what) {
    std::fprintf(stderr, "zandrel: %s\n", what.c_str());
}

// Any value but 1 gives seat 0, so the result always fits the two-seat arrays.
int32_t seatOfCurrentPlayer() {
    return game.match.currentPlayer == 1 ? 1 : 0;
}

// The balls file's text, built in place without allocating: it is saved
// after every ball. Its bytes are those of a JSON library's compact output,
// keys in name order, so that a file written either way reads the same.
constexpr size_t BALL_TEXT =
    384 + (STROKE_POINTS - 1) * 26; // the fields, then "[x,y]," at most 26 a point
// Room for two seats of GAME_BALLS balls, and 256 bytes for the text around them. Each save
// overwrites it.
char ballsText[2 * GAME_BALLS * BALL_TEXT + 256];

BallView viewOf(const LoggedBall& b) {
    // A computer's ball has no stroke of its own; a ball kept before the balls
    // carried their lane has no oil.
    return {b.frame,
            b.ball,
            static_cast<uint16_t>(b.standing),
            static_cast<uint16_t>(b.down),
            b.lateral,
            b.lateralSpeed,
            b.hook,
            std::span<const StrokePoint>(b.points, static_cast<size_t>(b.pointCount)),
            b.strokeDifficulty != 0,
            b.oil != 0,
            b.penDown,
            b.penUp,
            b.oil,
            b.strokeDifficulty,
            b.tableDifficulty};
}

// A ball read from the file as the rules keep it.
LoggedBall loggedBall(const HistoryBall& h) {
    LoggedBall b{};
    b.frame = h.frame;
    b.ball = h.ball;
    b.standing = h.standing;
    b.down = h.down;
    b.lateral = h.lateral;
    b.lateralSpeed = h.lateralSpeed;
    b.hook = h.hook;
    b.pointCount = static_cast<int32_t>(h.points.size());
    std::copy(h.points.begin(), h.points.end(), b.points);
    if (h.carriesStroke) {
        b.penDown = h.penDown;
        b.penUp = h.penUp;
        b.strokeDifficulty = h.strokeDifficulty;
    }
    if (h.carriesLane) {
        b.oil = h.oil;
        b.tableDifficulty = h.tableDifficulty;
    }
    return b;
}

// One seat's balls read back, each checked as a game line's balls are; false
// when they are not balls of one game.
bool readSeat(const json& seat, BallLog& log) {
    const auto field = [&seat](GameField name) {
        const auto at = seat.find(GAME_FIELD_NAMES[name]);
        return at == seat.end() ? nullptr : &*at;
    };
    const json* balls = seat.is_object() ? field(BALLS) : nullptr;
    const json* idText = seat.is_object() ? field(ID) : nullptr;
    std::vector<HistoryBall> read;
    std::string reason;
    if (!balls || !idText || !idText->is_string() || !readBallList(*balls, read, reason)) {
        return false;
    }
    const std::optional<uint64_t> id = parseGameId(idText->get_ref<const std::string&>());
    if (!id || *id == 0) {
        return false;
    }
    log = BallLog{};
    log.id = *id;
    for (const HistoryBall& ball : read) {
        log.balls[log.ballCount++] = loggedBall(ball);
    }
    // A finished game's end, kept until the game is in the history.
    if (const json* ended = field(ENDED)) {
        const std::optional<InstantText> time =
            ended->is_string() ? normalisedInstant(ended->get_ref<const std::string&>())
                               : std::nullopt;
        if (!time) {
            return false;
        }
        std::memcpy(log.ended, time->text, sizeof time->text);
    }
    return true;
}

} // namespace

// When set, it is called with true just before each finished game is appended and with false just
// after.
void (*historyAppendObserver)(bool starting) = nullptr;

// The name is joined on with no separator, so programDirectory must end in one. With no data
// folder the result is empty, which loadBallLogs takes as nothing to load.
std::string dataFolderPath(const char* name) {
    if (game.programDirectory[0] == '\0') {
        return {};
    }
    return std::string(game.programDirectory) + name;
}

// Takes the ball and stroke as they stand at the call, so it must run at the launch, before
// rolling or a new stroke changes them. The frame and pins are added later by noteBall.
void noteLaunch() {
    LoggedBall& b = game.ballLogs.launch;
    b.lateral = game.ball.lateral;
    b.lateralSpeed = game.ball.lateralSpeed;
    b.hook = game.ball.hook;
    b.pointCount = 0;
    b.oil = game.settings.laneOil;
    b.tableDifficulty = game.match.throwDifficulty;
    const bool computerThrow = game.match.vsComputer && game.match.currentPlayer == 1;
    const Stroke& s = game.stroke;
    // The launch record is reused for every ball, so the stroke fields are cleared first. A
    // computer's throw leaves them at 0, which writeBall takes as no stroke.
    b.strokeDifficulty = 0;
    b.penDown = {};
    b.penUp = {};
    if (!computerThrow) {
        // Entry 0 is the pen-down sentinel; the pen points follow it.
        for (int32_t i = 1; i < s.pointCount && i < STROKE_POINTS; ++i) {
            b.points[b.pointCount++] = s.points[i];
        }
        // The stroke was judged at the pen's position now: the pen-up's, or
        // the move that closed the stroke by turning down the screen.
        b.penDown = {s.startX, s.startY};
        b.penUp = {s.penX, s.penY};
        b.strokeDifficulty = game.settings.throwDifficulty;
    }
}

void noteBall(int32_t standingBefore) {
    const int32_t seat = seatOfCurrentPlayer();
    const ScoreSheet& sheet = game.match.sheets[seat];
    BallLog& log = game.ballLogs.seats[seat];
    const int32_t frame = sheet.frame > 10 ? 10 : sheet.frame;
    const int32_t ball = sheet.frame > 10 ? 3 : sheet.ballInFrame;
    if (sheet.frame == 1 && sheet.ballInFrame == 1) {
        // The game's first ball gives it its id (a live match's, the board's).
        const uint64_t boardId = game.ballLogs.boardIds[seat];
        log.id = boardId != 0 ? boardId : platformNewGameId();
        log.ballCount = 0;
        log.ended[0] = '\0';
    }
    if (log.id == 0 || log.ballCount >= GAME_BALLS) {
        return;
    }
    int32_t standingNow = 0;
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        standingNow |= game.match.pins[i] != 0 ? 1 << i : 0;
    }
    LoggedBall& b = log.balls[log.ballCount++];
    b = game.ballLogs.launch;
    b.frame = frame;
    b.ball = ball;
    b.standing = standingBefore;
    b.down = standingBefore & ~standingNow;
}

// Only sets a flag, and must run once the sheet has taken the ball's score. The game is added to
// the history later, after the save.
void noteBallScored() {
    const int32_t seat = seatOfCurrentPlayer();
    BallLog& log = game.ballLogs.seats[seat];
    if (game.match.sheets[seat].finished && log.id != 0) {
        game.ballLogs.finishedGame[seat] = true;
    }
}

void addFinishedGamesToHistory() {
    for (int32_t seat = 0; seat < 2; ++seat) {
        if (!game.ballLogs.finishedGame[seat] || game.ballLogs.awaitsBoard[seat]) {
            continue;
        }
        game.ballLogs.finishedGame[seat] = false;
        if (historyAppendObserver) {
            historyAppendObserver(true);
        }
        appendFinishedGame(seat);
        if (historyAppendObserver) {
            historyAppendObserver(false);
        }
    }
}

void clearBallLogs() {
    for (BallLog& log : game.ballLogs.seats) {
        log.id = 0;
        log.ballCount = 0;
        log.ended[0] = '\0';
    }
    game.ballLogs.finishedGame[0] = false;
    game.ballLogs.finishedGame[1] = false;
    game.ballLogs.boardMatch = false;
    for (int32_t seat = 0; seat < 2; ++seat) {
        game.ballLogs.boardIds[seat] = 0;
        game.ballLogs.awaitsBoard[seat] = false;
    }
}

bool ballsFileName(char* name, size_t capacity) {
    const size_t directory = std::strlen(game.programDirectory);
    const size_t file = std::strlen(BALLS_FILE_NAME);
    // The end mark needs a byte too: a folder of 5 characters and a name of 10 need a capacity of
    // at least 16.
    if (directory == 0 || directory + file >= capacity) {
        return false;
    }
    std::memcpy(name, game.programDirectory, directory);
    std::memcpy(name + directory, BALLS_FILE_NAME, file + 1);
    return true;
}

bool ballLogsForSave(const char*& text, size_t& size) {
    if (game.ballLogs.seats[0].id == 0 && game.ballLogs.seats[1].id == 0) {
        return false;
    }
    LineText out(ballsText, sizeof ballsText);
    out.put("{\"format\":\"");
    out.put(BALLS_FORMAT);
    out.put("\",\"seats\":[");
    bool firstSeat = true;
    for (int32_t seat = 0; seat < 2; ++seat) {
        const BallLog& log = game.ballLogs.seats[seat];
        if (log.id == 0) {
            continue;
        }
        out.put(firstSeat ? "" : ",");
        firstSeat = false;
        // The seat's fields in name order too: balls, ended, id, seat.
        out.key(GAME_FIELD_NAMES[BALLS], true);
        out.put("[");
        for (int32_t i = 0; i < log.ballCount; ++i) {
            out.put(i == 0 ? "" : ",");
            writeBall(out, viewOf(log.balls[i]), BallOrder::BY_NAME);
        }
        out.put("]");
        if (log.ended[0] != '\0') {
            out.key(GAME_FIELD_NAMES[ENDED], false);
            out.quoted(log.ended);
        }
        out.key(GAME_FIELD_NAMES[ID], false);
        out.quoted(gameIdText(log.id).view());
        out.key(GAME_FIELD_NAMES[SEAT], false);
        out.number(seat + 1);
        out.put("}");
    }
    out.put("],\"version\":1}\n");
    text = ballsText;
    size = out.size();
    return out.fits();
}

void loadBallLogs() {
    // Clearing first means that every early return leaves both seats without a game.
    clearBallLogs();
    const std::string path = dataFolderPath(BALLS_FILE_NAME);
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error)) {
        return; // no game in progress was followed
    }
    const auto size = std::filesystem::file_size(path, error);
    std::string text(error ? 0 : static_cast<size_t>(size), '\0');
    const long got = error ? -1 : readWholeFile(path.c_str(), text.data(), text.size());
    const json doc = json::parse(text, nullptr, false);
    // The byte count must match the file's size, so a partial read is refused even if it parses. A
    // parse error gives a value that is no object and fails here too.
    const bool ours = got == static_cast<long>(text.size()) && doc.is_object() &&
                      doc.value("format", "") == BALLS_FORMAT && doc.value("version", 0) == 1 &&
                      doc.contains("seats") && doc["seats"].is_array();
    if (!ours) {
        report("the balls of the games in progress in " + path +
               " cannot be read; those games are left out of the history");
        return;
    }
    // Each seat is judged by itself, so a bad entry does not cost the other player's game.
    for (const json& entry : doc["seats"]) {
        const int seat = entry.is_object() ? entry.value("seat", 0) : 0;
        BallLog log;
        if ((seat != 1 && seat != 2) || !readSeat(entry, log)) {
            report("a game in progress in " + path +
                   " cannot be read; it is left out of the history");
            continue;
        }
        game.ballLogs.seats[seat - 1] = log;
    }
}

namespace {

// Whether a seat's balls make the marks and pins of its sheet. A strike before
// the tenth frame takes two mark slots, its empty slot and its X, and so does
// the tenth frame's extra ball, whatever it knocks down: the sheet keeps it as
// the first ball of an eleventh frame.
bool ballsMakeSheet(const BallLog& log, const ScoreSheet& sheet) {
    int32_t marks = 0;
    int32_t framePins[11] = {};
    for (int32_t i = 0; i < log.ballCount; ++i) {
        const LoggedBall& b = log.balls[i];
        const int32_t n = pinCount(static_cast<uint32_t>(b.down));
        const bool twoSlots = (b.frame < 10 && b.ball == 1 && isStrike(n)) || b.ball == 3;
        marks += twoSlots ? 2 : 1;
        framePins[b.ball == 3 ? 10 : b.frame - 1] += n;
    }
    return marks == sheet.marksShown && std::equal(framePins, framePins + 11, sheet.framePins);
}

} // namespace

// For games still in play: a finished sheet never matches, whatever its balls.
bool ballLogMatchesSheet(const BallLog& log, const ScoreSheet& sheet) {
    return !sheet.finished && ballsMakeSheet(log, sheet);
}

// Needs both the saved match and the ball logs loaded. A log is kept when its game is in play and
// its balls make the sheet; otherwise it is emptied.
void keepBallLogsOfMatch() {
    for (int32_t seat = 0; seat < 2; ++seat) {
        BallLog& log = game.ballLogs.seats[seat];
        if (log.id == 0) {
            continue;
        }
        const ScoreSheet& sheet = game.match.sheets[seat];
        // A game the saved balls finished whose history line a kill may have
        // kept from the history: added now, unless the history has it.
        if (seat < game.match.playerCount && sheet.finished && log.ended[0] != '\0' &&
            ballsMakeSheet(log, sheet)) {
            game.ballLogs.finishedGame[seat] = true;
            continue;
        }
        const bool inPlay = game.match.matchOver == 0 && seat < game.match.playerCount;
        // Only a mismatch in a running game is reported. Logs left from a match that is over, or
        // from a seat not playing, are dropped silently.
        if (inPlay && !ballLogMatchesSheet(log, sheet)) {
            report("the balls kept for player " + std::to_string(seat + 1) +
                   "'s game do not match the saved match; that game is left out of the history");
        }
        if (!inPlay || !ballLogMatchesSheet(log, sheet)) {
            log.id = 0;
            log.ballCount = 0;
            log.ended[0] = '\0';
        }
    }
    addFinishedGamesToHistory();
}

void endedNow(char (&text)[32]) {
    const CalendarDate d = platformCalendarDate();
    const TimeOfDay t = platformTimeOfDay();
    const InstantText now =
        instantText(instantOf(d.year, d.month, d.day, t.hour, t.minute, t.second, t.millisecond));
    static_assert(sizeof now.text <= sizeof text);
    std::memcpy(text, now.text, sizeof now.text);
}

void saveScoredBall() {
    if (!game.flags.ballScored) {
        return;
    }
    game.flags.ballScored = false;
    for (int32_t seat = 0; seat < 2; ++seat) {
        BallLog& log = game.ballLogs.seats[seat];
        if (game.ballLogs.finishedGame[seat] && log.ended[0] == '\0' &&
            !game.ballLogs.awaitsBoard[seat]) {
            endedNow(log.ended);
        }
    }
    // The set first, then the history: a kill between the two leaves the
    // finished game in the saved balls, where the next start finds it.
    saveGameFiles();
    addFinishedGamesToHistory();
}
