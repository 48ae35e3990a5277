// What a platform binding may call of the game: open and close, the pen, the
// keys, the focus and the timer, what it saves at once when told to, and the
// statistics page. With data/ and the platform's headers (the binding table,
// the effect-done call, the frame event, the files), this is all a binding
// under ports/ includes; .ci/check-layers holds it to that.
#pragma once

#include <cstdint>
#include <optional>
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

// --- a world board's links (shell/board_links.cpp) -------------------------------
// Read once for every client of a board: the sender, the watch of a board's
// game, a live match and the page. No network here.
//
// The board's address that any of its own links names: http:// or https://,
// a host and an optional port (1 to 65535), and the path with a trailing
// /board (its page), /api/... (its API, from the last "api" part on) and any
// trailing '/' taken off, without the query and the fragment. A board behind
// a path prefix keeps it: http://host/games/board gives http://host/games.
// Nothing when the text is not such a link.
std::optional<std::string> boardAddressOf(std::string_view link);
// The scheme, host and port of a link ("http://host:80"), the default port
// filled in; nothing when it is not an http or https link.
std::optional<std::string> originOf(std::string_view link);
// A game named by a board's link: the page's link to watch it
// (...?watch=ID[&speed=N]) or the game's own address (.../api/games/ID).
struct BoardGameLink {
    std::string board;  // the board's address, as boardAddressOf gives it
    std::string id;     // 1 to 16 hex digits, as given
    int32_t speed = 0;  // the link's animation speed, 1..8; 0 when it names none
    std::string reason; // why the link names no game, when it does not
};
BoardGameLink boardGameOf(std::string_view link);
// A live match's links: BOARD/?match=ID&join=CODE, which the creator shares
// and the other device joins by (the match's id, 16 lower-case hex digits, and
// the code that takes seat 2, 22 base64url characters, 128 bits); the same
// with the own seat's fragment #seat=N&token=T (43 base64url characters),
// which continues that seat; and BOARD/?watch=match:ID, which watches it.
struct LiveLink {
    std::string board;
    std::string match;
    std::string join;  // empty in a watch link
    int32_t seat = 0;  // the fragment's, 0 without one
    std::string token; // the fragment's
    bool watch = false;
};
// The link read, or nothing with the reason.
std::optional<LiveLink> liveLinkOf(std::string_view link, std::string& reason);
// The join link (board, match, join), with the fragment when seat and token
// are given.
std::string liveLinkText(const LiveLink& link);
std::string liveWatchLinkText(const std::string& board, const std::string& match);
bool isMatchId(std::string_view text);
bool isJoinCode(std::string_view text);
bool isSeatToken(std::string_view text);

// --- a live match on a world board (shell/live.cpp) ------------------------------
// Two people on two devices play the game's own two-player match through a
// world board: each device plays its seat's balls on its own lane, the board
// rolls every stroke again and relays it, and the other seat's balls arrive
// and are played here through the rules' one replay of a ball, one pen event a
// tick, as a watch plays a stored game's. The shell decides everything: what
// to ask the board, what each answer and event means, when to ask again, what
// is kept and what is shown. A port only carries the requests it is given and
// keeps the match's event stream open (sans-IO: the window and the headless
// runner on libcurl, the page on fetch and EventSource), all on the game's
// thread, between ticks.
//
// The seat is kept in zdlive.json beside the saves (written crash-safe as they
// are, readable only by its owner: it holds the seat's token), so a reload, a
// restart or a crash comes back to the same seat at the next ball; while it
// names an unfinished match, that match is the one played. The match plays
// on its own oil and throw difficulty; the player's own settings come back
// once it ends or is left. Each finished game enters the history with the
// board's id and the board's time of its last ball, so both devices' lines
// are the board's byte for byte; only this seat's game enters the high-score
// table.

// Starting a live match. Each is false, with the reason a port shows, when
// nothing could be started (a bad address or link, a live match already on);
// what goes wrong later is told by liveStatus(). onWorldBoard: the seat's
// game goes on the world board once the match is over (the board's
// "board" field). A port calls these, and all below, on the game's thread.
//
// Seat 1 on the board at boardAddress (any of the board's own links): the
// game's initials page opens as a local match asks for them; Ok creates the
// match at the player's current oil and throw difficulty, and the link to
// send appears in liveStatus().link.
bool liveBeginCreate(const std::string& boardAddress, std::string& reason,
                     bool onWorldBoard = false);
// Any form of a match's link: BOARD/?match=ID&join=CODE joins seat 2 (the
// match is looked up first, the initials page shows who invites, Ok takes the
// seat); with the own seat's fragment #seat=N&token=T it continues that seat
// instead (this device takes over from the other of the same player); a match
// whose seat 2 is taken, or that is over, is watched instead.
bool liveBeginJoin(const std::string& link, std::string& reason, bool onWorldBoard = false);
// BOARD/?watch=match:ID or a match's link: both seats' balls come from the
// board, the continues given as they come.
bool liveBeginWatch(const std::string& link, std::string& reason);
// At start-up, once the game is open: when zdlive.json names a match, it is
// resumed at the same seat (rebuilt from the board's balls, then followed
// from the last event applied). True when a live match is now on.
bool liveResumeSaved();
// Whether the saves name an unfinished live match: a local game asks first
// whether to leave it.
bool liveSavedMatchOpen();
// The same of a data folder (ending with a path separator), before the game
// is open.
bool liveMatchKeptIn(const std::string& folder);
// Leaves the live match (the board keeps the seat; the kept seat goes from
// the saves, the player's own oil and throw difficulty come back, and a
// fresh local game is ready). Nothing when none is on.
void liveLeave();

// The transport. One request at a time: the port makes the request it is
// given and hands back its answer before it asks for the next. A request
// that got no answer, or a 429 or 503, is offered again by the shell itself
// after its own backoff (a stroke: the same n and the same stroke, which the
// board answers as it first did). nowMs: the port's steady clock in ms (any
// origin, never going back), which the backoff is counted on.
struct LiveRequest {
    int64_t tag = 0;    // hands the answer back to what asked
    std::string method; // "GET" or "POST"
    std::string url;
    std::string body;  // a POST's JSON
    std::string token; // non-empty: send "Authorization: Bearer TOKEN"
};
// The next request to make now, if any.
bool liveNextRequest(LiveRequest& out, int64_t nowMs);
// Its answer: status 0 when none came (offline, refused, timed out);
// retryAfterMs the answer's Retry-After in ms (0 when none).
void liveAnswer(int64_t tag, int32_t status, const std::string& body, int64_t retryAfterMs,
                int64_t nowMs);
// The match's event stream to keep open, empty when none is wanted (no match
// yet, or it has ended). It stays the same while the stream is open; once the
// port says it was lost it names the last event applied (?after=K, and for a
// seat ?token=T), so a reopen picks up there. Whenever it changes, the port
// closes what it holds and opens this one (it may send Last-Event-ID too).
std::string liveStreamUrl();
// The stream answered 200 and is open; it dropped, or could not be opened
// (status: its answer, 0 when none came): "Reconnecting" is shown until it is
// open again, and a 404 or 401 ends the match as failed.
void liveStreamOpened();
void liveStreamLost(int32_t status);
// One whole event of the stream, as it came (id, event's name, data).
void liveStreamEvent(const std::string& id, const std::string& event, const std::string& data);

// What is shown. The lane's notice is drawn by the game itself, on the lane
// in the game's own lettering, the same on every port; a port shows the rest
// (the links, the problem) in its own way.
enum class LivePhase {
    None,
    Entering,         // the initials page takes this seat's initials
    Creating,         // seat 1: the match is being created
    Joining,          // the match is being looked up, joined or rebuilt
    WaitingForFriend, // seat 1 may throw; seat 2 is open (the link to send)
    Playing,
    Over,      // both games finished, and in the history as the board wrote them
    Abandoned, // the board abandoned the match (a seat did not throw in time)
    Failed,    // the match cannot go on here (problem says why)
};
struct LiveStatus {
    LivePhase phase = LivePhase::None;
    bool watching = false;   // both seats' balls come from the board
    int32_t seat = 0;        // this device's, 1 or 2; 0 when watching or none
    std::string board;       // the board's address
    std::string match;       // the match's id
    std::string link;        // the join link to send (seat 1 while seat 2 is open)
    std::string ownLink;     // this seat's own link, its token in the fragment
                             // (never sent to a server): continues the seat elsewhere
    std::string watchLink;   // BOARD/?watch=match:ID
    std::string initials[2]; // each seat's ("---" for a seat not taken yet)
    std::string notice;      // what the lane shows now: "Waiting for ABC", "ABC is
                             // away", "ABC is back", "Reconnecting", "The match was
                             // abandoned", "The board's ball 7 stands"; empty for none
    std::string problem;     // Failed: why; else what waits ("ball 3: the board cannot be
                             // reached; trying again") or the last correction, if any
    bool connected = false;  // the event stream is open
    int32_t unsent = 0;      // strokes of this seat thrown and not yet answered
    bool finished = false;   // both games are finished on this device's lane
};
LiveStatus liveStatus();
// A live match is on the lane (from its start to liveLeave or a new local
// game); a local game's focus loss then ends nothing, and the Options page's
// oil and throw difficulty stay the match's until it is over.
bool liveMatchActive();
// It is the other seat's turn, a ball of the board's plays, or a watch: this
// device's pen throws nothing on the lane (the game refuses it itself; its
// pen-ups are taps only, for the menu and the score card).
bool liveOthersTurn();
// The other seat's balls that have arrived so far (a watcher: every ball).
int64_t liveOtherBallsArrived();
// Games of the live match this device releases to the history: before each
// enters the history the hook is told the data folder (ending with a path
// separator), the game's board id (16 hex digits) and its score, so that the
// sender keeps it as answered by the match and never posts it (the board has
// it already). Null: no one is told.
void onLiveGameReleased(void (*hook)(const std::string& dataFolder, const std::string& id,
                                     int32_t score));
// Once the match is over: whether the history holds exactly the board's
// lines of both games (its over event's), or why not.
bool liveLinesAgree(std::string& reason);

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
