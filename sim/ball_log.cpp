#include "sim/ball_log.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/platform.h"
#include "sim/upcalls.h"

namespace {

using json = nlohmann::json;

constexpr const char* BALLS_FORMAT = "zandrel-balls";

void report(const std::string& what) {
    std::fprintf(stderr, "zandrel: %s\n", what.c_str());
}

int32_t seatOfCurrentPlayer() {
    return game.match.currentPlayer == 1 ? 1 : 0;
}

json ballJson(const LoggedBall& b) {
    std::vector<int> standing;
    std::vector<int> down;
    for (int i = 0; i < PIN_COUNT; ++i) {
        if (b.standing & (1 << i)) {
            standing.push_back(i + 1);
        }
        if (b.down & (1 << i)) {
            down.push_back(i + 1);
        }
    }
    json points = json::array();
    for (int32_t i = 0; i < b.pointCount; ++i) {
        points.push_back({b.points[i].x, b.points[i].y});
    }
    return {{"frame", b.frame}, {"ball", b.ball},       {"standing", standing},
            {"down", down},     {"lateral", b.lateral}, {"lateral_speed", b.lateralSpeed},
            {"hook", b.hook},   {"points", points}};
}

// One seat's balls read back; false when they are not balls of one game.
bool readSeat(const json& seat, BallLog& log) {
    if (!seat.is_object() || !seat.contains("id") || !seat["id"].is_string() ||
        !seat.contains("balls") || !seat["balls"].is_array() ||
        seat["balls"].size() > static_cast<size_t>(GAME_BALLS)) {
        return false;
    }
    if (!readLoggedBalls(seat["balls"].dump(), log)) {
        return false;
    }
    const std::string id = seat["id"].get<std::string>();
    if (id.empty() || id.size() > 16 || id.find_first_not_of("0123456789abcdef") != id.npos) {
        return false;
    }
    log.id = std::stoull(id, nullptr, 16);
    return log.id != 0;
}

} // namespace

void (*historyAppendObserver)(bool starting) = nullptr;

std::string dataFolderPath(const char* name) {
    if (game.programDirectory[0] == '\0') {
        return {};
    }
    return std::string(game.programDirectory) + name;
}

void noteLaunch() {
    LoggedBall& b = game.ballLogs.launch;
    b.lateral = game.ball.lateral;
    b.lateralSpeed = game.ball.lateralSpeed;
    b.hook = game.ball.hook;
    b.pointCount = 0;
    const bool computerThrow = game.match.vsComputer && game.match.currentPlayer == 1;
    const Stroke& s = game.stroke;
    if (!computerThrow) {
        // Entry 0 is the pen-down sentinel; the pen points follow it.
        for (int32_t i = 1; i < s.pointCount && i < STROKE_POINTS; ++i) {
            b.points[b.pointCount++] = s.points[i];
        }
    }
}

void noteBall(int32_t standingBefore) {
    const int32_t seat = seatOfCurrentPlayer();
    const ScoreSheet& sheet = game.match.sheets[seat];
    BallLog& log = game.ballLogs.seats[seat];
    const int32_t frame = sheet.frame > 10 ? 10 : sheet.frame;
    const int32_t ball = sheet.frame > 10 ? 3 : sheet.ballInFrame;
    if (sheet.frame == 1 && sheet.ballInFrame == 1) {
        // The game's first ball gives it its id.
        log.id = platformNewGameId();
        log.ballCount = 0;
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

void noteBallScored() {
    const int32_t seat = seatOfCurrentPlayer();
    BallLog& log = game.ballLogs.seats[seat];
    if (game.match.sheets[seat].finished && log.id != 0) {
        game.ballLogs.finishedGame[seat] = true;
    }
}

void addFinishedGamesToHistory() {
    for (int32_t seat = 0; seat < 2; ++seat) {
        if (!game.ballLogs.finishedGame[seat]) {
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
    }
    game.ballLogs.finishedGame[0] = false;
    game.ballLogs.finishedGame[1] = false;
}

bool ballsFileName(char* name, size_t capacity) {
    const size_t directory = std::strlen(game.programDirectory);
    const size_t file = std::strlen(BALLS_FILE_NAME);
    if (directory == 0 || directory + file >= capacity) {
        return false;
    }
    std::memcpy(name, game.programDirectory, directory);
    std::memcpy(name + directory, BALLS_FILE_NAME, file + 1);
    return true;
}

bool ballLogsForSave(std::string& text) {
    const bool followed = game.ballLogs.seats[0].id != 0 || game.ballLogs.seats[1].id != 0;
    if (!followed) {
        char name[sizeof game.programDirectory + 32];
        struct stat info {};
        if (!ballsFileName(name, sizeof name) || ::stat(name, &info) != 0) {
            return false;
        }
    }
    json seats = json::array();
    for (int32_t seat = 0; seat < 2; ++seat) {
        const BallLog& log = game.ballLogs.seats[seat];
        if (log.id == 0) {
            continue;
        }
        json balls = json::array();
        for (int32_t i = 0; i < log.ballCount; ++i) {
            balls.push_back(ballJson(log.balls[i]));
        }
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(log.id));
        seats.push_back({{"seat", seat + 1}, {"id", id}, {"balls", balls}});
    }
    text = json{{"format", BALLS_FORMAT}, {"version", 1}, {"seats", seats}}.dump() + "\n";
    return true;
}

void loadBallLogs() {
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
    const bool ours = got == static_cast<long>(text.size()) && doc.is_object() &&
                      doc.value("format", "") == BALLS_FORMAT && doc.value("version", 0) == 1 &&
                      doc.contains("seats") && doc["seats"].is_array();
    if (!ours) {
        report("the balls of the games in progress in " + path +
               " cannot be read; those games are left out of the history");
        return;
    }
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

bool ballLogMatchesSheet(const BallLog& log, const ScoreSheet& sheet) {
    int32_t marks = 0;
    int32_t framePins[11] = {};
    for (int32_t i = 0; i < log.ballCount; ++i) {
        const LoggedBall& b = log.balls[i];
        const int32_t n = std::popcount(static_cast<uint32_t>(b.down));
        marks += b.frame < 10 && b.ball == 1 && n == 10 ? 2 : 1;
        framePins[b.ball == 3 ? 10 : b.frame - 1] += n;
    }
    if (sheet.finished || marks != sheet.marksShown) {
        return false;
    }
    return std::equal(framePins, framePins + 11, sheet.framePins);
}

void keepBallLogsOfMatch() {
    for (int32_t seat = 0; seat < 2; ++seat) {
        BallLog& log = game.ballLogs.seats[seat];
        if (log.id == 0) {
            continue;
        }
        const bool inPlay = game.match.matchOver == 0 && seat < game.match.playerCount;
        if (inPlay && !ballLogMatchesSheet(log, game.match.sheets[seat])) {
            report("the balls kept for player " + std::to_string(seat + 1) +
                   "'s game do not match the saved match; that game is left out of the history");
        }
        if (!inPlay || !ballLogMatchesSheet(log, game.match.sheets[seat])) {
            log.id = 0;
            log.ballCount = 0;
        }
    }
}
