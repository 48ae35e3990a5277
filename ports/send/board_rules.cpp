/*
 * Turns what came back for one posted game into a decision, and works out the pause between tries.
 * judgedAnswer fills in the flags and the wording from the status and the body, and for a 429 has
 * retryAfterSeconds read the header. retryPause weighs such a count of seconds against the number
 * of passes that left games waiting. The functions share no state.
 */
#include "ports/send/board_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

constexpr int64_t LONGEST_RETRY_AFTER = 24 * 60 * 60;

} // namespace

int64_t retryAfterSeconds(std::string_view header) {
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) {
        header.remove_prefix(1);
    }
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.back())) != 0) {
        header.remove_suffix(1);
    }
    int64_t seconds = 0;
    const auto [end, error] =
        std::from_chars(header.data(), header.data() + header.size(), seconds);
    // The number must fill the whole header: "120" does, while a date or "12.5" leaves characters
    // unread and counts as no wait given.
    if (header.empty() || end != header.data() + header.size()) {
        return 0;
    }
    // Digits too many for 64 bits are still read to their end, so they pass the check above and
    // are cut to a day here.
    if (error == std::errc::result_out_of_range) {
        return LONGEST_RETRY_AFTER;
    }
    return error != std::errc() || seconds <= 0 ? 0 : std::min(seconds, LONGEST_RETRY_AFTER);
}

std::chrono::seconds retryPause(int waits, int64_t retryAfter) {
    std::chrono::seconds pause = FIRST_RETRY;
    // waits of 1 to 5 give 30, 60, 120, 240 and 480 s; 6 reaches 960, cut to 900 below. Stopping
    // at the bound also keeps a large count from overflowing.
    for (int i = 1; i < waits && pause < LONGEST_RETRY; ++i) {
        pause *= 2;
    }
    pause = std::min(pause, LONGEST_RETRY);
    // The board's wait may pass the 15 minutes: 3600 gives a pause of an hour.
    return std::max(pause, std::chrono::seconds(std::min(retryAfter, LONGEST_RETRY_AFTER)));
}

bool followedRedirect(int status, bool sameOrigin) {
    return (status == 307 || status == 308) && sameOrigin;
}

SentAnswer judgedAnswer(SentAnswer a, int status, std::string_view bodyText,
                        std::string_view retryAfter, std::string_view detail) {
    a.status = status;
    // Parsing without exceptions: a body that is not JSON becomes a discarded value, which is no
    // object, so text() returns empty strings and the fallbacks below apply.
    const json body = json::parse(bodyText.begin(), bodyText.end(), nullptr, false);
    const auto text = [&](const char* key) {
        return body.is_object() && body.contains(key) && body[key].is_string()
                   ? body[key].get<std::string>()
                   : std::string();
    };
    switch (status) {
    case 201:
    case 200:
    case 409:
    case 422:
        a.final = true;
        a.verdict = text("verdict");
        // The body's own verdict wins; the status decides only when it names none.
        if (a.verdict.empty()) {
            a.verdict = status == 409 ? "conflict" : status == 422 ? "rejected" : "accepted";
        }
        a.reason = text("reason");
        if (body.is_object() && body.contains("rank") && body["rank"].is_number_integer()) {
            a.rank = body["rank"].get<int64_t>();
        }
        break;
    case 400:
    case 413:
        a.final = true;
        a.verdict = "refused";
        a.reason = text("error");
        if (a.reason.empty()) {
            a.reason = status == 413 ? "too large" : "a bad request";
        }
        break;
    case 404:
    case 405:
        a.wrongAddress = true;
        a.reason = "no board answers at this address (it answered " + std::to_string(status) + ")";
        break;
    case 429:
        a.reason = "the board takes no more games from here for now";
        a.retryAfterSeconds = retryAfterSeconds(retryAfter);
        if (a.retryAfterSeconds > 0) {
            a.reason += " (again in " + std::to_string(a.retryAfterSeconds) + " s)";
        }
        break;
    case 503:
        a.reason = "the board's database does not answer";
        break;
    case 0:
        a.reason = "the board cannot be reached (" + std::string(detail) + ")";
        break;
    default:
        // Neither flag is set here, nor for 429, 503 and 0, so the game stays waiting.
        a.reason = "the board answered " + std::to_string(status);
        if (status >= 300 && status < 400) {
            a.reason += ", sending it elsewhere";
            if (!detail.empty()) {
                a.reason += " (" + std::string(detail) + ")";
            }
        }
        break;
    }
    return a;
}
