// The link a live match's creator shares: BOARD_URL/?match=ID&join=CODE, the
// board's address, the match's id (16 lower-case hex digits) and the join code
// that lets one device take seat 2 (22 base64url characters).
#pragma once

#include <optional>
#include <string>

struct LiveLink {
    std::string board; // http or https, without a trailing '/'
    std::string match;
    std::string join;
};

// The link read, or nullopt with the reason.
std::optional<LiveLink> parseLiveLink(const std::string& text, std::string& reason);
// The link of a match.
std::string liveLinkText(const LiveLink& link);
// A board's address as given on the command line, without its trailing '/';
// nullopt with the reason when it is no http or https address.
std::optional<std::string> liveBoardAddress(const std::string& text, std::string& reason);

bool isMatchId(const std::string& text);
bool isJoinCode(const std::string& text);
