// Sending the player's finished games to a world board: `zandrel --send URL`
// and the window's sending in the background. Each game goes once: its final
// answer (accepted, already there, conflict, rejected, refused) is kept in a
// file of its own beside the history, zdsent.jsonl, one line per game, added
// crash-safe as the history's are. The history is read without the game's
// lock, so sending works while a game runs; a lock of the sender's own
// (.zdsend.lock) keeps two senders from posting the same games at once.
// Requests time out, and no redirect to another host is followed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/game_api.h"

constexpr const char* SENT_FILE_NAME = "zdsent.jsonl";

// What the board said about one game, or why it could not say it yet.
struct SentAnswer {
    std::string id; // 16 hex digits
    int32_t score = 0;
    int status = 0;      // the HTTP status; 0 when no answer came
    bool final = false;  // 201, 200, 409, 422, 400, 413: the game is not sent again
    std::string verdict; // accepted, conflict, rejected; refused for 400 and 413
    std::optional<int64_t> rank;
    std::string reason;            // why it was rejected or refused, or why it waits
    int64_t retryAfterSeconds = 0; // 429's Retry-After
};

// A game's id as the history and the board write it: 16 lower-case hex digits.
std::string gameIdText(uint64_t id);

// One line a game, as --send prints it.
std::string answerText(const SentAnswer& answer);

struct SendPass {
    int answered = 0;    // final answers received in this pass
    int waiting = 0;     // games that must wait (unreachable, 429, 503)
    bool busy = false;   // another sender holds the lock: nothing was sent
    std::string problem; // a history or answers file that cannot be used
    int64_t retryAfterSeconds = 0;
};

// Sends every finished player's game of the history in dataDir (ending with
// '/') that has no final answer yet to the board at boardUrl, telling each
// answer to onAnswer as it comes.
// A request under way ends at once when cancel (if given) becomes true.
SendPass sendUnsentGames(const std::string& boardUrl, const std::string& dataDir,
                         const std::function<void(const SentAnswer&)>& onAnswer,
                         const std::atomic<bool>* cancel = nullptr);

// The final answers kept in dataDir, by game id.
std::map<std::string, SentAnswer> keptAnswers(const std::string& dataDir);

// Whether text is a board's address the sender can use: http:// or https://
// and a host.
bool usableBoardUrl(const std::string& text);

// zandrel --send URL [--data-dir DIR]: 0 when every game has a final answer,
// 1 when some must wait, 2 for bad usage.
int runSend(int argc, char** argv);

// One GET of a board's address: the body of a 200, or nullopt with the reason.
std::optional<std::string> fetchFromBoard(const std::string& url, std::string& reason);

// The game line a board's address names, for --watch URL: the game's own
// address (.../api/games/ID) or the page's link to watch it (...?watch=ID);
// false with the reason when it cannot be had.
bool lineOfBoard(const std::string& url, std::string& line, std::string& reason);
