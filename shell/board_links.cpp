// A world board's links, read once for every client of the board.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "shell/game_api.h"

namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// above 127 can be.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Takes both cases of letter and 1 to 16 digits, as many as 64 bits hold; an empty text fails, so
// a missing id needs no test of its own.
bool isHex(std::string_view text) {
    return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// An http or https link cut into its parts; false when it is none.
struct Link {
    std::string scheme;   // lower case
    std::string host;     // as given, an IPv6 address with its brackets
    std::string port;     // as given; empty when the link names none
    std::string path;     // from its '/', without the query and the fragment
    std::string query;    // after the '?', without the fragment
    std::string fragment; // after the '#'
};

// Cuts from front to back and fills link as it goes, so after false some parts may already be set
// and the callers drop the whole link.
bool splitLink(std::string_view text, Link& link) {
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos) {
        return false;
    }
    link.scheme = lowered(text.substr(0, colon));
    if (link.scheme != "http" && link.scheme != "https") {
        return false;
    }
    std::string_view rest = text.substr(colon + 3);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.empty() || authority.find_first_of("@ \t\\") != std::string_view::npos) {
        return false; // no host, or a user's name before it
    }
    size_t portColon = std::string_view::npos;
    // An IPv6 address has colons of its own, so its port is looked for only right after the
    // closing bracket; "[]" is refused as empty.
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                return false;
            }
            portColon = close + 1;
        }
    } else {
        portColon = authority.find(':');
        // A second colon is refused, since an address without brackets would leave it open where
        // the port begins. With no colon at all this search finds none either, and portColon stays
        // npos, which makes the host the whole authority.
        if (authority.find(':', portColon == std::string_view::npos ? 0 : portColon + 1) !=
            std::string_view::npos) {
            return false;
        }
    }
    link.host = std::string(authority.substr(0, portColon));
    if (link.host.empty()) {
        return false;
    }
    if (portColon != std::string_view::npos) {
        link.port = std::string(authority.substr(portColon + 1));
        unsigned port = 0;
        // from_chars skips no blanks and stops at the first character that is no digit, so the end
        // must be compared as well: "80x" parses as 80 but stops early and is refused.
        const auto [end, error] =
            std::from_chars(link.port.data(), link.port.data() + link.port.size(), port);
        if (link.port.empty() || error != std::errc() ||
            end != link.port.data() + link.port.size() || port < 1 || port > 65535) {
            return false; // "host:" with no port, or one that is no port
        }
    }
    // The fragment goes first, because a '?' after the '#' belongs to the fragment and must not
    // start a query.
    const size_t hash = rest.find('#');
    const std::string_view beforeFragment = rest.substr(0, hash);
    if (hash != std::string_view::npos) {
        link.fragment = std::string(rest.substr(hash + 1));
    }
    const size_t question = beforeFragment.find('?');
    link.path = std::string(beforeFragment.substr(0, question));
    if (question != std::string_view::npos) {
        link.query = std::string(beforeFragment.substr(question + 1));
    }
    return true;
}

// Keeps the host's case and adds no default port, unlike originOf.
std::string authorityOf(const Link& link) {
    return link.scheme + "://" + link.host + (link.port.empty() ? "" : ":" + link.port);
}

// The path without its trailing '/'s.
std::string_view trimmedPath(std::string_view path) {
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

// The board's own path prefix in a link's path: before the last "api" part,
// or before a last "board" part, else the whole path; without trailing '/'s.
std::string prefixOf(std::string_view path) {
    path = trimmedPath(path);
    // Steps back part by part: in "/games/api/games/1f" it passes "1f" and "games", meets "api"
    // and returns "/games". The test at > 0 ends the walk at the leading '/', where at - 1 would
    // wrap round.
    for (size_t at = path.size(); at != std::string_view::npos && at > 0;) {
        const size_t slash = path.rfind('/', at - 1);
        if (slash == std::string_view::npos) {
            break;
        }
        if (path.substr(slash + 1, at - slash - 1) == "api") {
            return std::string(trimmedPath(path.substr(0, slash)));
        }
        at = slash;
    }
    // The slash is part of the comparison, so "/games/board" loses its end while "/scoreboard"
    // stays whole.
    constexpr std::string_view page = "/board";
    if (path.size() >= page.size() && path.substr(path.size() - page.size()) == page) {
        path.remove_suffix(page.size());
    }
    return std::string(trimmedPath(path));
}

// The value of a query's parameter, or nothing.
std::optional<std::string> parameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name) {
            return std::string(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return std::nullopt;
}

// Wants the exact length and no '=' padding.
bool isBase64Url(std::string_view text, size_t size) {
    return text.size() == size &&
           text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789-_") == std::string_view::npos;
}

} // namespace

std::optional<std::string> boardAddressOf(std::string_view text) {
    Link link;
    if (!splitLink(text, link)) {
        return std::nullopt;
    }
    return authorityOf(link) + prefixOf(link.path);
}

std::optional<std::string> originOf(std::string_view text) {
    Link link;
    if (!splitLink(text, link)) {
        return std::nullopt;
    }
    const std::string port = !link.port.empty() ? link.port : link.scheme == "https" ? "443" : "80";
    return link.scheme + "://" + lowered(link.host) + ":" + port;
}

// A failure leaves id empty and reason set, though board may be filled by then.
BoardGameLink boardGameOf(std::string_view text) {
    BoardGameLink game;
    Link link;
    if (!splitLink(text, link)) {
        game.reason = "not a board's address: " + std::string(text);
        return game;
    }
    game.board = authorityOf(link) + prefixOf(link.path);
    const std::string_view path = trimmedPath(link.path);
    constexpr std::string_view games = "/api/games/";
    const size_t at = path.rfind(games);
    // The watch parameter wins over an id in the path, even when its value turns out to be no id.
    if (const auto watch = parameter(link.query, "watch")) {
        game.id = *watch;
    } else if (at != std::string_view::npos) {
        game.id = std::string(path.substr(at + games.size()));
    }
    // Also catches a link with neither form, whose id is still empty, and a path going on after
    // the id, since '/' is no hex digit.
    if (!isHex(game.id)) {
        game.reason = "the address names no game (its ?watch= or /api/games/ wants 1 to 16 hex "
                      "digits): " +
                      std::string(text);
        game.id.clear();
        return game;
    }
    // Without the parameter speed stays 0; an empty "speed=" is refused, as there is no number to
    // parse.
    if (const auto speed = parameter(link.query, "speed")) {
        int32_t value = 0;
        const auto [end, error] =
            std::from_chars(speed->data(), speed->data() + speed->size(), value);
        if (error != std::errc() || end != speed->data() + speed->size() || value < 1 ||
            value > 8) {
            game.reason = "the address's speed is not 1 to 8: " + std::string(text);
            game.id.clear();
            return game;
        }
        game.speed = value;
    }
    return game;
}

// Stricter than isHex: exactly 16 digits, and no capitals.
bool isMatchId(std::string_view text) {
    constexpr size_t MATCH_DIGITS = 16;
    return text.size() == MATCH_DIGITS &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool isJoinCode(std::string_view text) {
    return isBase64Url(text, 22); // 128 bits, six to a character
}

// 43 characters carry 258 bits, the fewest that hold 256; 42 would carry 252.
bool isSeatToken(std::string_view text) {
    return isBase64Url(text, 43); // 256 bits
}

// Settles the match first, then the seat in the fragment, and asks for a join code only when
// neither a watch nor a seat makes it needless.
std::optional<LiveLink> liveLinkOf(std::string_view text, std::string& reason) {
    Link link;
    if (!splitLink(text, link)) {
        reason = "not a board's address: " + std::string(text);
        return std::nullopt;
    }
    LiveLink live;
    live.board = authorityOf(link) + prefixOf(link.path);
    constexpr std::string_view WATCHED = "match:";
    const std::string watch = parameter(link.query, "watch").value_or("");
    // rfind from position 0 tests the beginning only. A watch value without "match:" is a stored
    // game's, so the link must then name its match by ?match=.
    if (watch.rfind(WATCHED, 0) == 0) {
        live.watch = true;
        live.match = watch.substr(WATCHED.size());
    } else {
        live.match = parameter(link.query, "match").value_or("");
        live.join = parameter(link.query, "join").value_or("");
    }
    if (!isMatchId(live.match)) {
        reason = "the link names no match (its ?match= or ?watch=match: wants 16 lower-case "
                 "hex digits): " +
                 std::string(text);
        return std::nullopt;
    }
    // A fragment of the page's own (no seat, no token) is left aside.
    const auto seat = parameter(link.fragment, "seat");
    // The fragment has the form of a query, "seat=1&token=...", so the same reader serves.
    const auto token = parameter(link.fragment, "token");
    // Either one alone enters the check, so half a seat is refused rather than taken for a plain
    // join link.
    if (seat || token) {
        live.token = token.value_or("");
        // An absent seat equals neither text and gives 0, as does "3" or "01".
        live.seat = seat == "1" ? 1 : seat == "2" ? 2 : 0;
        if (live.seat == 0 || !isSeatToken(live.token)) {
            reason = "the link's own seat is not #seat=1 or 2&token= with 43 base64url "
                     "characters: " +
                     std::string(text);
            return std::nullopt;
        }
    }
    if (!live.watch && live.seat == 0 && !isJoinCode(live.join)) {
        reason = "the link holds no join code (its &join= wants 22 base64url characters): " +
                 std::string(text);
        return std::nullopt;
    }
    return live;
}

// liveLinkOf reads this text back: the board has no trailing '/', and the one added here is
// trimmed off again. The token goes after the '#', which browsers do not send to the server.
std::string liveLinkText(const LiveLink& link) {
    std::string text = link.board + "/?match=" + link.match;
    if (!link.join.empty()) {
        text += "&join=" + link.join;
    }
    if (link.seat != 0) {
        text += "#seat=" + std::to_string(link.seat) + "&token=" + link.token;
    }
    return text;
}

// The "match:" here must stay the same as WATCHED in liveLinkOf.
std::string liveWatchLinkText(const std::string& board, const std::string& match) {
    return board + "/?watch=match:" + match;
}
