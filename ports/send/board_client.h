// Sending the player's finished games to a world board: `zandrel --send URL`
// and the window's sending in the background; and the fetch of a board's game
// for `zandrel --watch URL`. Each game goes once: its final answer (accepted,
// already there, conflict, rejected, refused) is kept in a file of its own
// beside the history, zdsent.jsonl, one line per game, added crash-safe as the
// history's are. The history is read without the game's lock, so sending
// works while a game runs; a lock of the sender's own (.zdsend.lock) keeps two
// senders from posting the same games at once. Requests go through libcurl,
// time out, and follow no redirect to another host (ports/send/board_rules.h
// holds the rules the page shares). Nothing here is the window's: the program
// runs --send itself, and the window module calls in for its own sending.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ports/send/board_rules.h"

constexpr const char* SENT_FILE_NAME = "zdsent.jsonl";

// A game's id as the answers file keys it and the board names it: the game
// line's text of it (16 lower-case hex digits).
std::string sentGameId(uint64_t id);

// One line a game, as --send prints it.
std::string answerText(const SentAnswer& answer);

struct SendPass {
    int games = 0;     // the players' finished games in the history
    int answered = 0;  // final answers received in this pass
    int waiting = 0;   // games that must wait (unreachable, 429, 503)
    bool busy = false; // another sender holds the lock: nothing was sent
    // The board's address answered 404 or 405: it is not a board's, and the
    // games that were to go are neither sent nor kept (wrongAddress says why).
    std::optional<SentAnswer> wrongAddress;
    std::string problem; // a folder, history or answers file that cannot be used
    int64_t retryAfterSeconds = 0;
};

// Sends every finished player's game of the history in dataDir (ending with
// '/') that has no final answer yet to the board at boardUrl (any of the
// board's links: boardAddressOf), telling each answer to onAnswer as it comes.
// A request under way ends at once when cancel (if given) becomes true.
SendPass sendUnsentGames(const std::string& boardUrl, const std::string& dataDir,
                         const std::function<void(const SentAnswer&)>& onAnswer,
                         const std::atomic<bool>* cancel = nullptr);

// The final answers kept in dataDir, by game id.
std::map<std::string, SentAnswer> keptAnswers(const std::string& dataDir);

// A live match's game, which its board has already: kept as answered by the
// match ("match", status 0), so that it is never posted; nothing when an
// answer is kept for it. false (told on standard error) when the answers file
// cannot be written.
constexpr const char* MATCH_VERDICT = "match";
bool keepAnsweredByMatch(const std::string& dataDir, const std::string& id, int32_t score);
// The same as the shell's hook for the games a live match releases
// (onLiveGameReleased).
void keepLiveGameAnswered(const std::string& dataDir, const std::string& id, int32_t score);

// Whether text is a board's address or link the sender can use
// (boardAddressOf names a board).
bool usableBoardUrl(const std::string& text);

// zandrel --send URL [--data-dir DIR]: 0 when every game has a final answer,
// 1 when some must wait or cannot be sent, 2 for bad usage.
int runSend(int argc, char** argv);

// One GET of a board's address: the body of a 200, or nullopt with the reason.
std::optional<std::string> fetchFromBoard(const std::string& url, std::string& reason);

// The game line a board's link names, for --watch URL: the game's own
// address (.../api/games/ID) or the page's link to watch it
// (...?watch=ID[&speed=N], the speed then in speed); false with the reason
// when it cannot be had.
bool lineOfBoard(const std::string& url, std::string& line, int32_t& speed, std::string& reason);
