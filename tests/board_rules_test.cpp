// The world board client's rules, which the window's sender and the page's
// outbox both follow: the address any of a board's links names, what each
// answer means for the game, and the pause before the next try.
#include <gtest/gtest.h>

#include <string>

#include "ports/send/board_rules.h"

namespace {

using namespace std::chrono_literals;

// boardAddressOf drops the query, the fragment, trailing slashes and the board's own paths, and
// gives an empty optional when no board's address is left. Own paths go only as whole segments:
// /api/zandrel/api/games leaves /api/zandrel, while /boards stays as it is.
TEST(BoardRules, AnyOfABoardsLinksNamesItsAddress) {
    struct Case {
        const char* link;
        const char* address; // nullptr: no board's address
    };
    // The scheme comes back in lower case, the host as it was typed. A port must be a number from
    // 1 to 65535, so 0, 65536, 80x and a bare colon all fail.
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/board", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/board/", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/?watch=01d3598470d4c50a&speed=3", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/api/games/01d3598470d4c50a", "http://127.0.0.1:8080"},
        {"https://example.org/api/board?throw_difficulty=3#top", "https://example.org"},
        {"HTTPS://Example.org#frag", "https://Example.org"},
        // A board behind a path prefix keeps it.
        {"https://example.org/zandrel", "https://example.org/zandrel"},
        {"https://example.org/zandrel/board", "https://example.org/zandrel"},
        {"https://example.org/zandrel/?watch=ab", "https://example.org/zandrel"},
        {"https://example.org/zandrel/api/games/ab", "https://example.org/zandrel"},
        {"https://example.org/api/zandrel/api/games", "https://example.org/api/zandrel"},
        {"https://example.org/boards", "https://example.org/boards"},
        {"http://[::1]:8080/board", "http://[::1]:8080"},
        {"http://127.0.0.1:65535", "http://127.0.0.1:65535"},
        // Not a board's address.
        {"http://127.0.0.1:", nullptr},
        {"http://127.0.0.1:0", nullptr},
        {"http://127.0.0.1:65536", nullptr},
        {"http://127.0.0.1:80x", nullptr},
        {"http://", nullptr},
        {"http:///board", nullptr},
        {"http://user@host", nullptr},
        {"http://[::1", nullptr},
        {"http://a:1:2", nullptr},
        {"ftp://127.0.0.1/", nullptr},
        {"127.0.0.1:8080", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const auto address = boardAddressOf(c.link);
        if (c.address == nullptr) {
            // The message is built only when the check fails, that is when there is an address, so
            // an empty optional is not read here.
            EXPECT_FALSE(address.has_value()) << *address;
        } else {
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(*address, c.address);
        }
    }
    // Unlike boardAddressOf, originOf lowers the host too and writes out the scheme's default
    // port, 80 or 443, so two spellings of one origin compare equal as text.
    EXPECT_EQ(originOf("HTTP://Host/x").value_or(""), "http://host:80");
    EXPECT_EQ(originOf("https://host:8443/x?y").value_or(""), "https://host:8443");
    EXPECT_EQ(originOf("https://host/").value_or(""), "https://host:443");
}

// boardGameOf takes the id from watch= or from the /api/games/ path and keeps its case. An id is
// hex, not empty and at most 16 digits, so the one with 17 is refused. A speed left out reads as
// 0.
TEST(BoardRules, ALinkToWatchNamesTheBoardTheGameAndTheSpeed) {
    struct Case {
        const char* link;
        const char* board;
        const char* id; // "": names no game
        int32_t speed;
    };
    // A bad speed spoils the game but not the board: speed=8 keeps the id ab, while speed=9 and
    // speed=x give an empty id and speed 0.
    const Case cases[] = {
        {"http://h:1/?watch=01D3598470D4C50A", "http://h:1", "01D3598470D4C50A", 0},
        {"http://h:1/?watch=ab&speed=8", "http://h:1", "ab", 8},
        {"http://h:1/?speed=2&watch=ab#x", "http://h:1", "ab", 2},
        {"http://h:1/pre/api/games/ab", "http://h:1/pre", "ab", 0},
        {"http://h:1/pre/?watch=ab", "http://h:1/pre", "ab", 0},
        {"http://h:1/?watch=ab&speed=9", "http://h:1", "", 0},
        {"http://h:1/?watch=ab&speed=x", "http://h:1", "", 0},
        {"http://h:1/?watch=", "http://h:1", "", 0},
        {"http://h:1/?watch=0123456789abcdef0", "http://h:1", "", 0},
        {"http://h:1/?watch=xyz", "http://h:1", "", 0},
        {"http://h:1/board", "http://h:1", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const BoardGameLink game = boardGameOf(c.link);
        EXPECT_EQ(game.board, c.board);
        EXPECT_EQ(game.id, c.id);
        EXPECT_EQ(game.speed, c.speed);
        // The reason is filled exactly when no game is named.
        EXPECT_EQ(game.reason.empty(), *c.id != '\0') << game.reason;
    }
    EXPECT_NE(boardGameOf("nowhere").reason.find("not a board's address"), std::string::npos);
}

// judgedAnswer sorts a status three ways: final ends the matter with a verdict, wrongAddress says
// no board is there, and neither of them leaves the game to be tried again.
TEST(BoardRules, EachAnswerIsFinalWaitsOrSaysTheAddressIsWrong) {
    struct Case {
        int status;
        const char* body;
        const char* retryAfter;
        bool final;
        bool wrongAddress;
        const char* verdict;
        const char* reason; // the start of it
        int64_t retryAfterSeconds;
    };
    const Case cases[] = {
        {201, R"({"verdict":"accepted","rank":3})", "", true, false, "accepted", "", 0},
        {200, "{}", "", true, false, "accepted", "", 0},
        {409, "", "", true, false, "conflict", "", 0},
        {422, R"({"verdict":"rejected","reason":"ball 1: no"})", "", true, false, "rejected",
         "ball 1: no", 0},
        {400, R"({"error":"no id"})", "", true, false, "refused", "no id", 0},
        {413, "", "", true, false, "refused", "too large", 0},
        {404, "", "", false, true, "", "no board answers at this address (it answered 404)", 0},
        {405, "", "", false, true, "", "no board answers at this address (it answered 405)", 0},
        {429, "", " 120\r\n", false, false, "", "the board takes no more games", 120},
        {429, "", "soon", false, false, "", "the board takes no more games", 0},
        {503, "", "", false, false, "", "the board's database does not answer", 0},
        {0, "", "", false, false, "", "the board cannot be reached (refused)", 0},
        {302, "", "", false, false, "", "the board answered 302, sending it elsewhere", 0},
        {500, "", "", false, false, "", "the board answered 500", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SentAnswer given;
        given.id = "01d3598470d4c50a";
        given.score = 80;
        // The last argument is the text of a failed connection. It shows only in the row with
        // status 0, as "the board cannot be reached (refused)".
        const SentAnswer a = judgedAnswer(given, c.status, c.body, c.retryAfter, "refused");
        EXPECT_EQ(a.id, given.id);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.final, c.final);
        EXPECT_EQ(a.wrongAddress, c.wrongAddress);
        EXPECT_EQ(a.verdict, c.verdict);
        // rfind from position 0 tests for a prefix. An empty expected reason matches whatever
        // came, so those rows leave the reason unchecked.
        EXPECT_EQ(a.reason.rfind(c.reason, 0), 0u) << a.reason;
        EXPECT_EQ(a.retryAfterSeconds, c.retryAfterSeconds);
    }
    EXPECT_EQ(judgedAnswer({}, 201, R"({"rank":3})", "").rank, 3);
}

// The pause is 30 s, doubled for each try after the first: the fifth gives 30 * 16 = 480 s, the
// sixth would give 960 s and is held at 15 minutes. Try 1000 would show a doubling that overflows.
TEST(BoardRules, APauseDoublesToItsLongestAndHonoursRetryAfter) {
    EXPECT_EQ(retryPause(1, 0), 30s);
    EXPECT_EQ(retryPause(2, 0), 60s);
    EXPECT_EQ(retryPause(5, 0), 480s);
    EXPECT_EQ(retryPause(6, 0), 15min);
    EXPECT_EQ(retryPause(1000, 0), 15min);
    // A longer wait asked for by the board replaces the pause, and the 15-minute limit does not
    // hold it: 3600 s stays 3600 s.
    EXPECT_EQ(retryPause(1, 90), 90s);
    EXPECT_EQ(retryPause(6, 3600), 3600s);
    // A board's Retry-After is believed for a day at most.
    EXPECT_EQ(retryAfterSeconds("99999999999999999999999"), 86400);
    EXPECT_EQ(retryPause(1, retryAfterSeconds("100000")), 86400s);
    for (const char* none : {"", "0", "-5", "1.5", "Wed, 21 Oct 2015 07:28:00 GMT"}) {
        EXPECT_EQ(retryAfterSeconds(none), 0) << none;
    }
    // Only a redirect that keeps a post a post, to the same scheme, host and port.
    EXPECT_TRUE(followedRedirect(307, true));
    EXPECT_TRUE(followedRedirect(308, true));
    EXPECT_FALSE(followedRedirect(308, false));
    // The origin matches here, so the status alone decides: after 301, 302 or 303 a client may
    // turn the post into a get, and 200 is no redirect.
    for (int status : {301, 302, 303, 200}) {
        EXPECT_FALSE(followedRedirect(status, true)) << status;
    }
}

} // namespace
