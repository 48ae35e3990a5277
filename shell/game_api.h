// What a platform binding may call of the game: open and close, the pen, the
// keys, the focus and the timer, what it saves at once when told to, and the
// statistics page. With data/ and the platform's headers (the binding table,
// the effect-done call, the frame event, the files), this is all a binding
// under ports/ includes; .ci/check-layers holds it to that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "sim/pen.h" // the pen in screen pixels: penDown, penMove, penUp, strokeThrowable

// --- open and close (shell/session.cpp) ----------------------------------------
// Opens the game on the binding: a fresh game-data area, the binding chosen,
// the surfaces and the sound effects made, the first tick period, then
// start-up (the saved files read, the first frame drawn).
void openGame(const PlatformBinding& binding);
// Shutdown (the files saved), then the voices' last completions where the
// binding delivers them itself (finishVoices; null when it has none), then the
// sound effects and the surfaces freed and the binding let go.
void closeGame(void (*finishVoices)());

// The same on a fresh installation's area with no data folder, for a run that
// only watches a stored game: no saved file is read, written or locked.
void openGameWithoutFiles(const PlatformBinding& binding);

// --- the timer, the keys, the focus and the commands (shell/shell.cpp) --------
void onTickTimer();
// Enter: Ok on the initials page, else the end of the game (as the handheld's
// action key).
void onEnterKey();
void onFocusLost();
void onQuitCommand();
void onAboutCommand();

// The keyboard on the initials page (page 5 of the panel, nothing over it):
// there the letters type, as a tap on their keys of the picture does, and
// Enter presses Ok. Elsewhere the keys keep their own meanings, so a binding
// asks before it hands a letter on.
bool initialsTyping();
// A key typed there: 'A'..'Z', a blank (' '), or Backspace ('\b'); nothing
// elsewhere.
void onTypedKey(char key);
// The typed keys' names in a trace and a script: "a".."z", "space",
// "backspace"; and back (false for a name that is none of them).
std::string typedKeyName(char key);
bool typedKeyFromName(std::string_view name, char& key);

// --- the tap dispatcher (shell/taps.cpp) ---------------------------------------
// Whether the score card is shown and a pen-up at this screen pixel would
// close it, as a tap on the card (its "return to game") does. A watch hands
// the game no tap of the viewer's: it ends on this one instead.
bool tapClosesScoreCard(int32_t x, int32_t y);

// --- saving at once (sim/saved_files.cpp) ---------------------------------------
// The match and the high-score table as one crash-safe set, and the settings;
// a failure is reported on standard error.
bool saveGameFiles();
bool saveSettings();

// --- watching a stored game again (shell/watch.cpp) -----------------------------
// A history line played again ball by ball through the game itself, on a
// scratch copy of everything the game keeps; stopping puts the player's own
// back exactly as it was (docs/board.md, "Watching a game again").
constexpr int32_t WATCH_DEFAULT_SPEED = 4;
enum class WatchProgress {
    Playing,
    Finished, // the last ball scored, the score card shown, its celebration over
    Diverged, // a ball did not fall as its line says; the watch stopped feeding
};
// The text of the game line that FILE[#N] names: game N (from 1) of the
// history file, the last one when #N is left off; false with the reason.
bool watchLineOfFile(const std::string& argument, std::string& line, std::string& reason);
// Whether a game line can be watched: its initials and score ("ABC, 187") for a
// title, or false with the reason.
bool watchableLine(std::string_view line, std::string& title, std::string& reason);
// Starts watching the line at the viewer's animation speed (1..8); false, with
// the reason, when it cannot be watched (nothing is then changed).
bool startWatchingLine(std::string_view line, std::string& reason,
                       int32_t animationSpeed = WATCH_DEFAULT_SPEED);
bool watching();
WatchProgress watchProgress();
// Why the watch stopped feeding, once Diverged.
const std::string& watchDivergence();
// The game as watched, as a history line under the watched line's id and
// date; whole once Finished.
std::string watchedGameLine();
void stopWatching();

// --- a live match on a world board (shell/live.cpp) ------------------------------
// One seat of the game's own two-player match played here, the other seat's
// balls arriving from the board: each is handed to the game one pen event a
// tick through the rules' one replay of a ball, as a watch hands a stored
// game's, and the turn passes as the game passes it. The board referees: this
// seat's strokes go to it, and each finished game enters the history only
// with the board's id and the board's time of its last ball, as the board
// writes it.
struct LiveMatchStart {
    int32_t seat;            // 1 or 2: this device's
    std::string initials[2]; // each seat's ("---" for a seat not yet taken)
    int32_t oil;             // the match's lane oil and throw difficulty, 1..8
    int32_t throwDifficulty;
    std::string ownGame; // the board's id of this seat's game, 16 hex digits
};
// Opens the initials page for this device's seat (1 or 2); its Ok ends the
// entry instead of starting a match.
void beginLiveInitials(int32_t seat);
// Whether the entry has ended, and the initials it gave ("A-C").
bool liveInitialsEntered(std::string& initials);
// The lane oil and throw difficulty a creator's match is played at: the
// Options sliders'.
void liveMatchSettings(int32_t& oil, int32_t& throwDifficulty);
// The match starts, on the match's oil and throw difficulty; false with the
// reason (nothing started) when the board's values are not a match's.
bool startLiveMatch(const LiveMatchStart& start, std::string& reason);
bool liveMatchActive();
// Both games of the live match are finished.
bool liveMatchFinished();
// A seat was taken (joined) with these initials.
void liveSeatTaken(int32_t seat, std::string_view initials);
// It is the other seat's turn: this device's pen reaches nothing.
bool liveOthersTurn();
// A ball of the other seat as the board rolled it (a history ball), number n
// of the match (from 1); false with the reason when it is not the ball due.
bool liveOtherBall(int64_t n, std::string_view ballJson, std::string& reason);
// The other seat's balls that have arrived so far.
int64_t liveOtherBallsArrived();
// The board's time of the other seat's last ball, from its event.
void liveOtherGameEnded(const std::string& ended);
// A stroke of this seat's for the board, in the order thrown: its number n
// and the body {"n","pen_down","points","pen_up"}; false when none waits.
bool liveStrokeToSend(int64_t& n, std::string& body);
// The board's answer to it: the ball as the board rolled it, held to this
// game's roll, and for the game's last ball the board's time of it (else
// empty); false with the reason when the two differ.
bool liveStrokeAnswered(int64_t n, std::string_view ballJson, const std::string& ended,
                        std::string& reason);
// The match is over: the board's lines of the two games, from which the
// other seat's game takes its id; false with the reason when one cannot be
// read.
bool liveMatchOver(const std::vector<std::string>& lines, std::string& reason);
// Whether the history got exactly the board's lines of both games.
bool liveLinesAgree(const std::vector<std::string>& lines, std::string& reason);
// A ball of the board's the game refused (empty while there is none).
const std::string& liveProblem();
void endLiveMatch();

// --- the history for a world board (shell/game_api.cpp) --------------------------
struct PlayersGame {
    uint64_t id;
    int32_t score;
    std::string line; // the game as its history line
};
// The players' finished games (not the computer bowler's own) in the history
// of a data folder (ending with a path separator), in the order they ended;
// false when the history is there but cannot be read.
bool playersGamesOfFolder(const std::string& folder, std::vector<PlayersGame>& games);

// The throw difficulty of the settings file in a data folder (ending with a
// path separator), 1 when there is none to read.
int32_t savedThrowDifficulty(const std::string& folder);

// --- the statistics page (shell/game_api.cpp) -----------------------------------
// The self-contained page of the players' games in the history of a data
// folder (ending with a path separator); each line of the history that cannot
// be read is told on standard error.
std::string statisticsPageOfFolder(const std::string& folder);
