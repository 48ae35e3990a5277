#include "shell/watch.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "data/game_data.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/sound_effects.h"
#include "record/figures.h"
#include "record/finished_games.h"
#include "shell/shell.h"
#include "sim/game_reset.h"
#include "sim/match.h"
#include "sim/random.h"
#include "sim/stroke.h"
#include "view/lane_view.h"

namespace {

// Ticks between a ball's end (or the start) and the next stroke or continue
// tap, so that the viewer sees the pins settle: half a second at the default
// animation speed.
constexpr int32_t PAUSE_TICKS = 10;
// A logical point on the continue picture and on no other control.
constexpr StrokePoint CONTINUE_POINT = {80, 80};

struct Watch {
    bool active;
    HistoryGame line;
    size_t nextBall;  // the line's ball whose stroke comes next
    bool stroking;    // pen-down given, the pen points follow one a tick
    size_t nextPoint; // the next pen point; past the last comes the pen-up
    int32_t pause;
    BallLog log; // the watched game's balls as the game logged them
    WatchProgress progress;
    std::string divergence;
    HistoryGame watched;
};

Watch watch;

// The player's state while a watch plays on its scratch copy.
std::unique_ptr<GameData> playersGame;
FileWriterState playersWriter;
VoiceState playersVoices;

bool onScreen(const StrokePoint& p) {
    return penPixelOf(p).has_value();
}

void diverge(std::string why) {
    watch.progress = WatchProgress::Diverged;
    watch.divergence = std::move(why);
    watch.stroking = false;
}

std::string ballName(size_t index) {
    return "ball " + std::to_string(index + 1) + ": ";
}

// The balls the game logged since the last tick, each against its line.
void followLog() {
    const BallLog& log = game.ballLogs.seats[0];
    if (log.id == 0 || log.ballCount <= watch.log.ballCount) {
        return;
    }
    for (int32_t i = watch.log.ballCount; i < log.ballCount; ++i) {
        const LoggedBall& rolled = log.balls[i];
        const size_t index = static_cast<size_t>(i);
        if (index >= watch.line.balls.size()) {
            diverge(ballName(index) + "a ball the line does not have");
            return;
        }
        const HistoryBall& b = watch.line.balls[index];
        if (rolled.standing != b.standing || rolled.down != b.down) {
            diverge(ballName(index) + "knocks down " +
                    pinList(static_cast<uint16_t>(rolled.down), '-') + " of " +
                    pinList(static_cast<uint16_t>(rolled.standing), '-') + ", the line " +
                    pinList(b.down, '-') + " of " + pinList(b.standing, '-'));
            return;
        }
    }
    watch.log = log;
    watch.pause = PAUSE_TICKS;
    if (game.match.sheets[0].finished) {
        watch.watched = gameOfLog(watch.log, 0);
        watch.watched.id = watch.line.id;
        watch.watched.ended = watch.line.ended;
    }
}

void pen(void (*handler)(int32_t, int32_t), const StrokePoint& logical) {
    const StrokePoint pixel = *penPixelOf(logical);
    handler(pixel.x, pixel.y);
}

// One pen event of the stroke under way: a kept point, or the pen-up.
void strokeStep() {
    const HistoryBall& b = watch.line.balls[watch.nextBall];
    if (watch.nextPoint < b.points.size()) {
        pen(penMove, b.points[watch.nextPoint]);
        ++watch.nextPoint;
        return;
    }
    watch.stroking = false;
    pen(penUp, b.penUp);
    if (!game.flags.ballRolling) {
        diverge(ballName(watch.nextBall) + "the game refuses its stroke");
        return;
    }
    ++watch.nextBall;
}

// The settings as the player had them at the ball, set as the menu panel's
// sliders set them, then the pen goes down.
void beginStroke() {
    const HistoryBall& b = watch.line.balls[watch.nextBall];
    game.settings.laneOil = b.oil;
    applyLaneOil();
    game.settings.throwDifficulty = b.strokeDifficulty;
    pen(penDown, b.penDown);
    watch.stroking = true;
    watch.nextPoint = 0;
}

void tapContinue() {
    pen(penDown, CONTINUE_POINT);
    pen(penUp, CONTINUE_POINT);
}

} // namespace

std::optional<std::string> unwatchableReason(const HistoryGame& line) {
    if (line.computer) {
        return std::string("a computer's game: its balls are the computer's aim, not strokes");
    }
    if (line.throwDifficulty < 1 || line.throwDifficulty > 8 || line.opponentDifficulty < 1 ||
        line.opponentDifficulty > 8) {
        return std::string("its settings lie outside 1..8");
    }
    if (line.balls.empty() || line.balls.size() > static_cast<size_t>(GAME_BALLS)) {
        return std::string("it has no whole game of balls");
    }
    for (size_t i = 0; i < line.balls.size(); ++i) {
        const HistoryBall& b = line.balls[i];
        if (!b.carriesStroke || !b.carriesLane) {
            return std::string("made before the board: its balls do not carry their strokes");
        }
        if (b.oil < 1 || b.oil > 8 || b.strokeDifficulty < 1 || b.strokeDifficulty > 8) {
            return ballName(i) + "its settings lie outside 1..8";
        }
        if (b.tableDifficulty != line.throwDifficulty) {
            return ballName(i) + "played on another hit table than the game's";
        }
        if (!onScreen(b.penDown) || !onScreen(b.penUp)) {
            return ballName(i) + "its pen-down or pen-up point lies off the screen";
        }
        for (const StrokePoint& p : b.points) {
            if (!onScreen(p)) {
                return ballName(i) + "a pen point lies off the screen";
            }
        }
    }
    return std::nullopt;
}

bool startWatching(const HistoryGame& line, std::string& reason, int32_t animationSpeed) {
    if (auto why = unwatchableReason(line)) {
        reason = *why;
        return false;
    }
    if (watch.active) {
        stopWatching();
    }
    playersGame = std::make_unique<GameData>(game);
    playersWriter = setAsideFileWriter();
    playersVoices = setAsideVoices();
    watch = Watch{};
    watch.active = true;
    watch.line = line;
    watch.pause = PAUSE_TICKS;

    // The scratch area: a fresh installation's, with no data folder, the
    // player's volume, the default animation speed and the line's settings.
    const int32_t volume = game.settings.volume;
    resetGameData();
    seedRandom();
    defaultSettings();
    resetMatchRecord();
    resetHighScoreTable();
    game.settings.volume = volume;
    game.settings.animationSpeed = animationSpeed;
    game.settings.laneOil = line.balls.front().oil;
    game.settings.throwDifficulty = line.throwDifficulty;
    game.settings.opponentDifficulty = line.opponentDifficulty;
    for (size_t i = 0; i < 3; ++i) {
        const char c = i < line.initials.size() ? line.initials[i] : '-';
        game.match.initials[0][i] = c >= 'A' && c <= 'Z' ? c - 'A' : -1;
    }
    game.shell.menuOpen = false;
    game.shell.panelStep = 0;
    game.shell.panelX = PANEL_CLOSED_X;
    startNewGame(1);
    return true;
}

bool watching() {
    return watch.active;
}

void watchTick() {
    if (!watch.active || watch.progress != WatchProgress::Playing) {
        return;
    }
    followLog();
    if (watch.progress != WatchProgress::Playing) {
        return;
    }
    if (watch.stroking) {
        strokeStep();
        return;
    }
    if (watch.pause > 0) {
        --watch.pause;
        return;
    }
    const MatchRecord& m = game.match;
    const ShellState& s = game.shell;
    if (m.awaitingContinue) {
        if (!game.flags.pinsFlying && s.celebrationKind == 0) {
            tapContinue();
            watch.pause = PAUSE_TICKS;
        }
        return;
    }
    if (m.matchOver) {
        if (s.scoreCardShown && s.celebrationKind == 0 && !s.celebrationPause) {
            watch.progress = WatchProgress::Finished;
        }
        return;
    }
    if (watch.nextBall < watch.line.balls.size() && strokeThrowable() && menuPanelAway()) {
        beginStroke();
    }
}

WatchProgress watchProgress() {
    return watch.progress;
}

const std::string& watchDivergence() {
    return watch.divergence;
}

const HistoryGame& watchedGame() {
    return watch.watched;
}

void stopWatching() {
    if (!watch.active) {
        return;
    }
    game = *playersGame;
    playersGame.reset();
    restoreFileWriter(std::move(playersWriter));
    playersWriter = FileWriterState{};
    restoreVoices(playersVoices);
    watch = Watch{};
    setTickPeriod();
    game.shell.redrawAll = true;
}

bool watchLineOfFile(const std::string& argument, HistoryGame& out, std::string& reason) {
    std::string path = argument;
    size_t number = 0; // 0: the last
    const size_t hash = argument.rfind('#');
    // A file whose own name holds a '#' is read whole.
    std::error_code missing;
    if (hash != std::string::npos && !std::filesystem::exists(argument, missing)) {
        const std::string digits = argument.substr(hash + 1);
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            reason = "the game's number after '#' is a whole number from 1, not " +
                     quotedWord(digits, '\'');
            return false;
        }
        path = argument.substr(0, hash);
        number = std::stoul(digits);
        if (number == 0) {
            reason = "games are numbered from 1";
            return false;
        }
    }
    const HistoryRead read = readHistoryFile(path);
    if (!read.exists || !read.readable) {
        reason = "cannot read " + path;
        return false;
    }
    if (read.games.empty()) {
        reason = path + " holds no game";
        return false;
    }
    if (number > read.games.size()) {
        reason = path + " holds " + std::to_string(read.games.size()) +
                 (read.games.size() == 1 ? " game, not " : " games, not ") + std::to_string(number);
        return false;
    }
    out = read.games[number == 0 ? read.games.size() - 1 : number - 1];
    return true;
}

bool watchLineOfFile(const std::string& argument, std::string& line, std::string& reason) {
    HistoryGame stored;
    if (!watchLineOfFile(argument, stored, reason)) {
        return false;
    }
    line = historyGameLine(stored);
    return true;
}

bool watchableLine(std::string_view line, std::string& title, std::string& reason) {
    HistoryGame stored;
    if (!parseHistoryGame(line, stored, reason)) {
        reason = "not a game line: " + reason;
        return false;
    }
    if (auto why = unwatchableReason(stored)) {
        reason = *why;
        return false;
    }
    title = stored.initials + ", " + std::to_string(stored.score);
    return true;
}

bool startWatchingLine(std::string_view line, std::string& reason, int32_t animationSpeed) {
    HistoryGame stored;
    if (!parseHistoryGame(line, stored, reason)) {
        reason = "not a game line: " + reason;
        return false;
    }
    return startWatching(stored, reason, animationSpeed);
}

std::string watchedGameLine() {
    return historyGameLine(watchedGame());
}
