// The world board client's rules, written once for every client: the window's
// sender (zandrel --send and its sending in the background) and the page's
// outbox, which asks its WebAssembly module for them. Which answers are final,
// how long to wait before trying again (a board's links are read in
// shell/game_api.h). No network here: the clients make the requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/game_api.h" // a board's links, read once for every client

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
