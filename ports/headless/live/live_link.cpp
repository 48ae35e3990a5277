/*
 * Checks a live match's shared link and takes it apart, and puts one together again. parseLiveLink
 * cuts the text at its first '?', hands the front to liveBoardAddress, splits the rest into
 * key=value pairs, and then tests the two codes' form. A refusal returns nullopt and leaves its
 * cause in reason, which is not touched on success.
 */
#include "ports/headless/live/live_link.h"

#include <algorithm>

namespace {

constexpr size_t MATCH_DIGITS = 16;
constexpr size_t JOIN_CHARACTERS = 22; // 128 bits, six to a character

bool isBase64Url(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '_';
}

} // namespace

bool isMatchId(const std::string& text) {
    return text.size() == MATCH_DIGITS && std::all_of(text.begin(), text.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
           });
}

bool isJoinCode(const std::string& text) {
    return text.size() == JOIN_CHARACTERS && std::all_of(text.begin(), text.end(), isBase64Url);
}

std::optional<std::string> liveBoardAddress(const std::string& text, std::string& reason) {
    std::string address = text;
    const size_t scheme = address.find("://");
    const std::string name =
        scheme == std::string::npos ? std::string() : address.substr(0, scheme);
    if (name != "http" && name != "https") {
        reason = "the board's address " + text + " is not an http or https address";
        return std::nullopt;
    }
    const size_t host = scheme + 3;
    if (address.size() == host || address[host] == '/' ||
        address.find_first_of("?# \t\r\n") != std::string::npos) {
        reason = "the board's address " + text + " names no host, or holds a query";
        return std::nullopt;
    }
    // Stops at the host at the latest, since its first character was just found not to be '/'.
    while (address.back() == '/') {
        address.pop_back();
    }
    return address;
}

std::optional<LiveLink> parseLiveLink(const std::string& text, std::string& reason) {
    const size_t query = text.find('?');
    if (query == std::string::npos) {
        reason = "the link " + text + " names no match (BOARD_URL/?match=ID&join=CODE)";
        return std::nullopt;
    }
    const auto board = liveBoardAddress(text.substr(0, query), reason);
    if (!board) {
        return std::nullopt;
    }
    LiveLink link{*board, {}, {}};
    std::string rest = text.substr(query + 1);
    rest = rest.substr(0, rest.find('#'));
    bool sawMatch = false;
    bool sawJoin = false;
    // Runs while at <= size, so the step past the last pair ends it: "match=a&join=b" has 14
    // characters, its pairs end at 7 and 14, and at becomes 8, then 15.
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find('&', at), rest.size());
        const std::string pair = rest.substr(at, end - at);
        const size_t equals = pair.find('=');
        // Without '=' the whole pair is the key and its value is empty.
        const std::string key = pair.substr(0, equals);
        const std::string value =
            equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        // Other keys are passed over, so a link may carry more parameters.
        if (key == "match" || key == "join") {
            bool& saw = key == "match" ? sawMatch : sawJoin;
            if (saw) {
                reason = "the link " + text + " names its " + key + " twice";
                return std::nullopt;
            }
            saw = true;
            (key == "match" ? link.match : link.join) = value;
        }
        at = end + 1;
    }
    // A key that never came left its field empty, and fails here by its length.
    if (!isMatchId(link.match)) {
        reason = "the link " + text + " names no match of 16 lower-case hex digits";
        return std::nullopt;
    }
    if (!isJoinCode(link.join)) {
        reason = "the link " + text + " holds no join code of 22 base64url characters";
        return std::nullopt;
    }
    return link;
}

std::string liveLinkText(const LiveLink& link) {
    return link.board + "/?match=" + link.match + "&join=" + link.join;
}
