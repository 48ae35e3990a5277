// The world board client's rules, written once for every client: the window's
// sender (zandrel --send and its sending in the background) and the page's
// outbox, which asks its WebAssembly module for them. Which answers are final,
// how long to wait before trying again, and which address a board's link
// names. No network here: the clients make the requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the board said about one posted game, or why it could not say it yet.
struct SentAnswer {
    std::string id; // 16 hex digits
    int32_t score = 0;
    int status = 0; // the HTTP status; 0 when no answer came
    // Final: 201, 200, 409, 422, 400 and 413. The game is kept as answered and
    // never sent again.
    bool final = false;
    // 404 and 405: the address is not a board's (a wrong path). Not the game's
    // fault: nothing is kept, and the run's sending stops until the address
    // changes.
    bool wrongAddress = false;
    std::string verdict; // accepted, conflict, rejected; refused for 400 and 413
    std::optional<int64_t> rank;
    std::string reason;            // why it was rejected or refused, or why it waits
    int64_t retryAfterSeconds = 0; // 429's Retry-After
};

// The answer to one game from the board's status, body and Retry-After header
// (any of them may be empty), and the detail: why no answer came (status 0) or
// where a redirect that was not followed pointed.
// The answer starts as given (its id and score).
SentAnswer judgedAnswer(SentAnswer answer, int status, std::string_view body,
                        std::string_view retryAfter, std::string_view detail = {});

// The whole seconds of a Retry-After header, 0 when it gives none (only the
// seconds form is read, as the board writes it), and at most a day.
int64_t retryAfterSeconds(std::string_view header);

// The pause before the next try, after `waits` passes in a row (1 for the
// first) left games waiting: 30 s, doubled each time up to 15 min, and never
// shorter than the board's own Retry-After.
constexpr std::chrono::seconds FIRST_RETRY{30};
constexpr std::chrono::seconds LONGEST_RETRY{15 * 60};
std::chrono::seconds retryPause(int waits, int64_t retryAfter);

// A redirect the client follows: 307 or 308 only, which keep the post a post,
// and only to the same scheme, host and port. The page's fetch cannot look at
// a redirect before it follows it, so it follows none (the game waits).
bool followedRedirect(int status, bool sameOrigin);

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

// The link a live match's creator shares, which the other device joins by:
// BOARD_URL/?match=ID&join=CODE, the board's address as boardAddressOf gives
// it, the match's id (16 lower-case hex digits) and the code that takes seat
// 2 (22 base64url characters, 128 bits).
struct LiveLink {
    std::string board;
    std::string match;
    std::string join;
};
// The link read, or nothing with the reason.
std::optional<LiveLink> liveLinkOf(std::string_view link, std::string& reason);
std::string liveLinkText(const LiveLink& link);
bool isMatchId(std::string_view text);
bool isJoinCode(std::string_view text);
