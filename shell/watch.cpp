/*
 * Plays a stored game again by feeding its balls, one stroke at a time, into the running game.
 * startWatching checks the stored game, sets the player's own aside and starts a match with the
 * stored settings; watchTick, called from each gameTick, then moves the current ball on or begins
 * the next. Once the progress leaves Playing, the ticks do nothing more, and the scratch game
 * stays up until stopWatching brings the player's back. All of it shares one Watch, so a single
 * watch runs at a time. The remaining functions find a game in a file or parse it from text.
 */
#include "shell/watch.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "data/game_data.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "record/finished_games.h"
#include "shell/ball_feed.h"
#include "shell/set_aside.h"
#include "shell/shell.h"
#include "sim/match.h"
#include "sim/pen.h"
#include "sim/replay.h"
#include "sim/scoring.h"
#include "view/lane_view.h"

namespace {

// The fields from nextBall on change as the watch plays; watched is filled only when the match
// finishes.
struct Watch {
    bool active;
    HistoryGame line;
    size_t nextBall; // the line's ball whose stroke comes next
    BallFeed feed;
    WatchProgress progress;
    std::string divergence;
    HistoryGame watched;
};

Watch watch;

// The player's game while a watch plays on its scratch copy.
SetAsideGame playersGame;

// Ends the feeding but not the watch: the scratch game stays on screen, with the reason kept for
// watchDivergence.
void diverge(std::string why) {
    watch.progress = WatchProgress::Diverged;
    watch.divergence = std::move(why);
    watch.feed.underWay = false;
}

// The line's ball fell as it says: the next one comes, and a finished game
// is the game as watched.
void ballFell() {
    ++watch.nextBall;
    if (game.match.sheets[0].finished) {
        // The log is read on this very tick, because gameTick lets a finished game enter the
        // history right after watchTick. The id and the end are copied from the stored game, not
        // taken from the replay.
        watch.watched = gameOfLog(game.ballLogs.seats[0], 0);
        watch.watched.id = watch.line.id;
        watch.watched.ended = watch.line.ended;
    }
}

// The line's next ball begins on the match as it stands.
void beginBall() {
    const ReplayAnswer answer =
        beginFedBall(watch.feed, watch.line.balls[watch.nextBall], watch.nextBall);
    if (answer.progress == ReplayProgress::Refused) {
        diverge(answer.reason);
    }
}

} // namespace

// Gives the first reason found, or nothing when the game can be watched.
std::optional<std::string> unwatchableReason(const HistoryGame& line) {
    if (line.computer) {
        return std::string("a computer's game: its balls are the computer's aim, not strokes");
    }
    if (line.throwDifficulty < 1 || line.throwDifficulty > 8 || line.opponentDifficulty < 1 ||
        line.opponentDifficulty > 8) {
        return std::string("its settings lie outside 1..8");
    }
    // startWatching reads the first ball's oil, so an empty list must be turned away here.
    if (line.balls.empty() || line.balls.size() > static_cast<size_t>(GAME_BALLS)) {
        return std::string("it has no whole game of balls");
    }
    for (size_t i = 0; i < line.balls.size(); ++i) {
        if (auto why = replay::unreplayable(line.balls[i], i)) {
            return why;
        }
    }
    return std::nullopt;
}

// The check comes before anything changes, so a refused game leaves a running watch playing.
bool startWatching(const HistoryGame& line, std::string& reason, int32_t animationSpeed) {
    if (auto why = unwatchableReason(line)) {
        reason = *why;
        return false;
    }
    if (watch.active) {
        // Puts the player's game back first. Were it still aside, setPlayersGameAside would return
        // at once and the new match would start on the old scratch area.
        stopWatching();
    }
    watch = Watch{};
    watch.active = true;
    watch.line = line;
    watch.feed.pause = FEED_PAUSE_TICKS;

    // The scratch area at the watch's animation speed and the line's settings.
    setPlayersGameAside(playersGame, animationSpeed);
    game.settings.laneOil = line.balls.front().oil;
    game.settings.throwDifficulty = line.throwDifficulty;
    game.settings.opponentDifficulty = line.opponentDifficulty;
    for (size_t i = 0; i < 3; ++i) {
        const char c = i < line.initials.size() ? line.initials[i] : '-';
        // Letters become 0..25 and anything else, or a missing place, -1: "AB" gives 0, 1, -1.
        game.match.initials[0][i] = c >= 'A' && c <= 'Z' ? c - 'A' : -1;
    }
    game.shell.menuOpen = false;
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
    ReplayAnswer answer;
    // Only a feed that is Ready goes on to the code below; a ball that fell returns first, so the
    // next one begins on a later tick at the earliest.
    switch (feedTick(watch.feed, true, answer)) {
    case FedTick::Refused:
        diverge(answer.reason);
        return;
    case FedTick::Fell:
        ballFell();
        return;
    case FedTick::Ready:
        break;
    default:
        return;
    }
    const MatchRecord& m = game.match;
    const ShellState& s = game.shell;
    const bool ballsLeft = watch.nextBall < watch.line.balls.size();
    if (m.matchOver) {
        if (ballsLeft) {
            beginBall(); // a ball after the game's end, which the replay refuses
        } else if (s.scoreCardShown && s.celebrationKind == 0 && !s.celebrationPause) {
            // The end of the match is not enough: the score card must be up and no celebration
            // waiting or pausing.
            watch.progress = WatchProgress::Finished;
        }
        return;
    }
    // When the game cannot take a stroke yet, nothing is lost: the same ball is tried again on the
    // next tick.
    if (strokeThrowable() && menuPanelAway() && !game.flags.pinsFlying) {
        if (ballsLeft) {
            beginBall();
        } else {
            // nextBall counts from 0, so after 12 fallen balls with the match still open the
            // message names ball 13.
            diverge("ball " + std::to_string(watch.nextBall + 1) + ": missing: an unfinished game");
        }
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
    // This also clears the divergence and the watched game, so both must be read before stopping.
    watch = Watch{};
    putPlayersGameBack(playersGame);
}

bool watchLineOfFile(const std::string& argument, HistoryGame& out, std::string& reason) {
    std::string path = argument;
    size_t number = 0; // 0: the last
    // The last '#' divides: "a#b#3" means game 3 of "a#b", unless a file has the whole name.
    const size_t hash = argument.rfind('#');
    // A file whose own name holds a '#' is read whole.
    std::error_code missing;
    // With the error code, a failed lookup does not throw but counts as no such file.
    if (hash != std::string::npos && !std::filesystem::exists(argument, missing)) {
        const std::string digits = argument.substr(hash + 1);
        // Nine digits at most keep std::stoul within range even where unsigned long has 32 bits.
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
    // With 5 games, 0 picks index 4 and 2 picks index 1; the checks above rule out an empty list
    // and a number past the end.
    out = read.games[number == 0 ? read.games.size() - 1 : number - 1];
    return true;
}

// The line is written anew from the parsed game, not copied from the file.
bool watchLineOfFile(const std::string& argument, std::string& line, std::string& reason) {
    HistoryGame stored;
    if (!watchLineOfFile(argument, stored, reason)) {
        return false;
    }
    line = historyGameLine(stored);
    return true;
}

// Checks without starting a watch; the title, initials and score as in "ABC, 187", is set only on
// success.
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
    // startWatching does the watchable check itself, so only the parsing is done here.
    return startWatching(stored, reason, animationSpeed);
}

std::string watchedGameLine() {
    return historyGameLine(watchedGame());
}
