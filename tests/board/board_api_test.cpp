// The board's contract, in process: the service over a SQLite board in a
// scratch folder, on a clock the tests set.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "board_fixture.h"
#include "line/instant.h"
#include "ports/board/api.h"
#include "ports/board/proof.h"
#include "ports/board/store.h"

namespace {

using namespace board_test;

// Held in 64 bits because thirty days, 2,592,000,000 ms, would overflow a 32-bit int.
constexpr int64_t DAY_MS = 24 * 60 * 60 * 1000;

// Gives a test its own SQLite file, a service over it and a clock that moves only when the test
// changes `now`. Requests go straight to handle(), so no socket or server thread is involved.
class BoardApi : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side in separate
        // processes out of each other's folders.
        scratch = std::filesystem::temp_directory_path() /
                  ("zandrel-board-api-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that was cut short may have left a folder of this name, and its games
        // would upset the ranks and totals expected here.
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        store = openSqliteStore((scratch / "board.sqlite").string());
        // The schema has to exist before the service gets its first request.
        store->migrate();
        makeService(BoardOptions{});
    }
    void TearDown() override {
        // The service works on a reference to the store, so it goes first; the store then lets go
        // of its file before the folder is removed.
        service.reset();
        store.reset();
        std::filesystem::remove_all(scratch);
    }

    void makeService(BoardOptions options) {
        // A rate of 60 is passed on as 0, and other rates go through as they are. A test about the
        // rate limit therefore names its own small number, such as the 1 or 2 used below.
        options.ratePerMinute = options.ratePerMinute == 60 ? 0 : options.ratePerMinute;
        // The clock reads `now` through the fixture at each call, so a test can move time on
        // without building the service again.
        service = std::make_unique<BoardService>(*store, options, [this] { return now; });
    }

    HttpResponse request(const std::string& method, const std::string& target,
                         const std::string& body = {}, const std::string& peer = "127.0.0.1",
                         const std::string& forwardedFor = {}) {
        // The last field is false for ordinary requests. The test of the order of checks sets it
        // to true with an empty body and gets the 413 of an oversized one.
        return service->handle({method, target, body, peer, forwardedFor, false});
    }
    HttpResponse post(const json& game) { return request("POST", "/api/games", game.dump()); }
    // json::parse throws on text that is not JSON, so this suits only the answers that carry JSON,
    // not the pages or the plain "ok" of /healthz.
    static json body(const HttpResponse& r) { return json::parse(r.body); }

    std::filesystem::path scratch;
    std::unique_ptr<Store> store;
    std::unique_ptr<BoardService> service;
    // The expected dates in the tests are worked out from this instant, so moving it means
    // changing them too.
    int64_t now = *parseInstant("2026-03-14T10:00:00.000Z");
};

TEST_F(BoardApi, EveryRealGameIsProvenAndStoredWithItsRank) {
    auto games = realGames();
    // The strike game is posted last but must come out at rank 1, which shows that the score goes
    // before the order of arrival.
    games.push_back(strikeGame(scratch / "strike"));
    ASSERT_GE(games.size(), 6u);
    uint64_t n = 0;
    for (json& g : games) {
        g["id"] = hexId(++n); // the headless runner's ids follow its clock: alike
        SCOPED_TRACE(g["id"].get<std::string>());
        const HttpResponse r = post(g);
        ASSERT_EQ(r.status, 201) << r.body;
        const json answer = body(r);
        EXPECT_EQ(answer["verdict"], "accepted");
        EXPECT_EQ(answer["score"], g["score"]);
        EXPECT_EQ(answer["throw_difficulty"], g["throw_difficulty"]);
        // The line as posted is its canonical form, unknown fields aside.
        const HttpResponse kept = request("GET", "/api/games/" + g["id"].get<std::string>());
        EXPECT_EQ(kept.status, 200);
        EXPECT_EQ(json::parse(kept.body), g);
        // A second between posts gives each game its own receiving time, which is what the order
        // of equal scores is checked by below.
        now += 1000;
    }
    // Difficulty 1: the strike game (90) first, then four 80s in the order received.
    const json board = body(request("GET", "/api/board?throw_difficulty=1"));
    EXPECT_EQ(board["total"], 5);
    ASSERT_EQ(board["entries"].size(), 5u);
    EXPECT_EQ(board["entries"][0]["score"], 90);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(board["entries"][i]["rank"], i + 1);
    }
    // Starts at 2 because entry 0 is the strike game: the pairs compared are the four equal scores
    // at entries 1 to 4. The times are text of one fixed width, so comparing them as strings
    // compares them as times.
    for (int i = 2; i < 5; ++i) {
        EXPECT_LT(board["entries"][i - 1]["received"].get<std::string>(),
                  board["entries"][i]["received"].get<std::string>());
    }
    EXPECT_EQ(body(request("GET", "/api/board?throw_difficulty=6"))["total"], 1);
}

TEST_F(BoardApi, KnownIdAnswersTheFirstAnswerForTheSameGameAndConflictForAnother) {
    json g = realGames().front();
    g["id"] = "00000000000abcde";
    const HttpResponse first = post(g);
    ASSERT_EQ(first.status, 201);
    now += 5000; // a later post does not change the first answer's rank or time
    json same = g;
    // Both spellings come to 00000000000abcde once the id is padded with zeros and put in lower
    // case, so this is the same game again.
    same["id"] = "ABCDE"; // shorter and upper case
    same["comment"] = "a field the board does not know";
    same["balls"][0]["note"] = 1;
    // The indented dump changes the bytes of the body but not the game, so a comparison of raw
    // text would wrongly see a different one.
    std::string spaced = same.dump(2);
    const HttpResponse again = request("POST", "/api/games", spaced);
    EXPECT_EQ(again.status, 200);
    // The whole body must match, so the rank and time of the first answer are given back even
    // though the clock has moved five seconds.
    EXPECT_EQ(again.body, first.body);

    json other = g;
    // One known field changed under a known id is enough for a conflict, while the unknown fields
    // added above were not.
    other["initials"] = "ZZZ";
    const HttpResponse conflict = post(other);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(body(conflict), (json{{"id", g["id"]}, {"verdict", "conflict"}}));
}

TEST_F(BoardApi, TheIdIsNormalisedToSixteenLowerCaseDigits) {
    json g = realGames().front();
    g["id"] = "ABC";
    ASSERT_EQ(post(g).status, 201);
    // The path is normalised like the posted id: a short form and an upper-case form find the
    // game. Seventeen digits are one too many, even when the extra one is a leading zero.
    EXPECT_EQ(body(request("GET", "/api/games/abc"))["id"], "0000000000000abc");
    EXPECT_EQ(request("GET", "/api/games/0000000000000ABC").status, 200);
    EXPECT_EQ(request("GET", "/api/games/abd").status, 404);
    EXPECT_EQ(request("GET", "/api/games/00000000000000abc").status, 404); // 17 digits
}

// Every forged kind, each on a real game, with the first bad ball named.
TEST_F(BoardApi, ForgedGamesAreRejectedWithTheirReasonAndNotStored) {
    const json real = realGames().front(); // one player, difficulty 1, 8 then 0 in every frame
    const json computer = computerGames().front();
    // The forgeries below reach for balls by index, up to 19, so the game must have its two balls
    // in each of ten frames.
    ASSERT_EQ(real["balls"].size(), 20u);
    struct Forgery {
        const char* what;
        // Changes a copy of the real game in place. The balls are indexed from 0 here but numbered
        // from 1 in the reasons, so balls[6] is "ball 7" and points[2] is "pen point 3".
        std::function<void(json&)> forge;
        const char* reason;
    };
    const std::vector<Forgery> forgeries = {
        {"one more pin down",
         [](json& g) {
             // The next ball's standing pins and the score are changed to match, so the sheet
             // agrees with itself and only rolling the ball again shows the extra pin.
             g["balls"][6]["down"] = {1, 2, 3, 4, 5, 6, 8, 9, 10};
             g["balls"][7]["standing"] = {7};
             g["score"] = g["score"].get<int>() + 1;
         },
         "ball 7: its pen points knock down 8 pins, not 9"},
        {"other pins down",
         [](json& g) {
             // Still eight pins, so the count and the score of 80 hold; only which pins fell is
             // wrong. The real ball leaves 4 and 7 standing, this one claims 7 and 10.
             g["balls"][6]["down"] = {1, 2, 3, 4, 5, 6, 8, 9};
             g["balls"][7]["standing"] = {7, 10};
         },
         "ball 7: its pen points knock down pins 1-2-3-5-6-8-9-10, not 1-2-3-4-5-6-8-9"},
        {"lateral", [](json& g) { g["balls"][2]["lateral"] = 20736; },
         "ball 3: its pen points give lateral 20480, not 20736"},
        {"lateral speed", [](json& g) { g["balls"][3]["lateral_speed"] = 126; },
         "ball 4: its pen points give lateral_speed 125, not 126"},
        {"hook", [](json& g) { g["balls"][4]["hook"] = 0; },
         "ball 5: its pen points give hook -2, not 0"},
        {"a stroke the game refuses",
         [](json& g) {
             g["balls"][4]["pen_up"] = {80, 145};
         },
         "ball 5: the game refuses its stroke"},
        {"a point off the screen",
         [](json& g) {
             g["balls"][4]["points"][2] = {170, 108};
         },
         "ball 5: pen point 3 lies off the screen"},
        {"a pen-down off the screen",
         [](json& g) {
             g["balls"][4]["pen_down"] = {80, 200};
         },
         "ball 5: its pen-down or pen-up point lies off the screen"},
        {"a point the stroke does not keep",
         [](json& g) { g["balls"][4]["points"][2] = g["balls"][4]["points"][1]; },
         "ball 5: pen point 3 is not one the game keeps"},
        {"standing pins that do not follow",
         [](json& g) {
             // The first ball leaves 4 and 7, so a rack that also has pin 10 standing cannot
             // follow from it.
             g["balls"][1]["standing"] = {4, 7, 10};
         },
         "ball 2: pins 4-7-10 standing do not follow the balls before (4-7 stand)"},
        {"balls out of order", [](json& g) { std::swap(g["balls"][2], g["balls"][4]); },
         "ball 3: frame 3 ball 1 out of order, the sheet is at frame 2 ball 1"},
        {"a missing ball", [](json& g) { g["balls"].erase(10); },
         "ball 11: frame 6 ball 2 out of order, the sheet is at frame 6 ball 1"},
        {"an unfinished game", [](json& g) { g["balls"].erase(19); }, "an unfinished game"},
        {"a ball after the end", [](json& g) { g["balls"].push_back(g["balls"][18]); },
         "ball 21: thrown after the game's end"},
        {"a score the balls do not make", [](json& g) { g["score"] = 90; },
         "its balls score 80, not 90"},
        {"a computer's game", [&](json& g) { g = computer; }, "a computer's game"},
        {"a bowler's game called the computer's", [](json& g) { g["computer"] = true; },
         "a computer's game"},
        {"initials", [](json& g) { g["initials"] = "ab1"; }, "\"initials\" are not three letters"},
        {"made before the board",
         [](json& g) {
             // The three stroke fields are dropped together because they form one group: a ball
             // with only some of them is a damaged record, which is a different refusal. One such
             // ball is enough to turn the whole game away.
             g["balls"][9].erase("pen_down");
             g["balls"][9].erase("pen_up");
             g["balls"][9].erase("stroke_difficulty");
         },
         "made before the board"},
        {"made before the board, the lane",
         [](json& g) {
             // The oil and the table difficulty form the other group, and here they are taken from
             // every ball while the strokes stay.
             for (json& b : g["balls"]) {
                 b.erase("oil");
                 b.erase("table_difficulty");
             }
         },
         "made before the board"},
        {"another hit table", [](json& g) { g["balls"][3]["table_difficulty"] = 0; },
         "ball 4: played on the built-in hit table, not the game's"},
        {"another difficulty claimed", [](json& g) { g["throw_difficulty"] = 8; },
         "ball 1: played on the hit table of throw difficulty 1, not the game's"},
        {"one player in seat 2", [](json& g) { g["seat"] = 2; }, "a one game has no seat 2"},
        {"against the computer in seat 2",
         [](json& g) {
             g["type"] = "computer";
             g["seat"] = 2;
         },
         "a computer's game"},
        {"a setting outside 1..8", [](json& g) { g["oil"] = 9; }, "\"oil\" is out of range"},
        {"a game's oil other than its balls'", [](json& g) { g["oil"] = 5; },
         "\"oil\" is 5, not its last ball's 4"},
        {"a ball's oil outside 1..8", [](json& g) { g["balls"][0]["oil"] = 0; },
         "a ball's \"oil\" is out of range"},
        {"a stroke difficulty outside 1..8",
         [](json& g) { g["balls"][0]["stroke_difficulty"] = 9; },
         "a ball's \"stroke_difficulty\" is out of range"},
        {"ended not a time", [](json& g) { g["ended"] = "2026-02-30T10:00:00.000Z"; },
         "\"ended\" is not an ISO 8601 UTC time"},
        {"ended not in UTC", [](json& g) { g["ended"] = "2026-03-14T10:00:00.000+01:00"; },
         "\"ended\" is not an ISO 8601 UTC time"},
        {"ended after tomorrow", [](json& g) { g["ended"] = "2026-03-15T10:00:00.001Z"; },
         "\"ended\" lies more than a day after the board received it"},
    };
    uint64_t n = 0x1000;
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.what);
        json g = real;
        f.forge(g);
        // The id is set after the forging because a forgery may replace the whole game, as the
        // computer's game does, and would bring its own id along.
        g["id"] = hexId(++n);
        const HttpResponse r = post(g);
        ASSERT_EQ(r.status, 422) << r.body;
        const json answer = body(r);
        EXPECT_EQ(answer["verdict"], "rejected");
        EXPECT_EQ(answer["id"], hexId(n));
        // The reason is searched for as a part of the answer, so the text around it may change
        // without breaking the test.
        EXPECT_NE(answer["reason"].get<std::string>().find(f.reason), std::string::npos)
            << answer["reason"];
        // The id must stay unknown after the refusal, which shows that nothing was written for the
        // rejected game.
        EXPECT_EQ(request("GET", "/api/games/" + hexId(n)).status, 404);
    }
    // The same game, unforged and a day ahead of the board's clock at most, is good.
    json good = real;
    // Exactly one day ahead of the clock is still allowed; the last forgery above lies one
    // millisecond beyond it and is refused.
    good["ended"] = "2026-03-15T10:00:00.000Z";
    EXPECT_EQ(post(good).status, 201);
}

// `ended` may be posted with a fraction of 0 to 9 digits; the board keeps and
// serves it to the millisecond, as the game writes it, so that the game's own
// reader reads what the board serves.
TEST_F(BoardApi, EndedIsKeptAndServedToTheMillisecond) {
    const struct {
        const char* posted;
        const char* served; // nullptr: refused
    } cases[] = {
        {"2026-03-14T09:00:00Z", "2026-03-14T09:00:00.000Z"},
        {"2026-03-14T09:00:00.5Z", "2026-03-14T09:00:00.500Z"},
        {"2026-03-14T09:00:00.123456789Z", "2026-03-14T09:00:00.123Z"},
        {"2026-03-14T09:00:00.1234567890Z", nullptr},
    };
    uint64_t n = 0x100;
    // Filled as games are accepted and emptied as the board's entries are matched, so whatever is
    // left at the end was missing from the list.
    std::map<std::string, std::string> listed; // id: ended, as served
    int difficulty = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posted);
        json g = realGames().front();
        g["id"] = hexId(++n);
        g["ended"] = c.posted;
        const HttpResponse r = post(g);
        if (!c.served) {
            EXPECT_EQ(r.status, 422) << r.body;
            continue;
        }
        ASSERT_EQ(r.status, 201) << r.body;
        const HttpResponse kept = request("GET", "/api/games/" + hexId(n));
        EXPECT_EQ(json::parse(kept.body)["ended"], c.served);
        HistoryGame read;
        std::string reason;
        // The served text goes through the game's own line reader, so a form of the time that only
        // the board understands would fail here.
        EXPECT_TRUE(parseHistoryGame(kept.body, read, reason)) << reason;
        EXPECT_EQ(read.ended, c.served);
        listed[hexId(n)] = c.served;
        difficulty = g["throw_difficulty"].get<int>();
    }
    // The board lists them so too.
    const json board =
        body(request("GET", "/api/board?throw_difficulty=" + std::to_string(difficulty)));
    for (const json& entry : board["entries"]) {
        const auto given = listed.find(entry["id"].get<std::string>());
        // An entry is compared only if this test posted it, and it is struck off after that, so an
        // id listed twice is not compared a second time.
        if (given != listed.end()) {
            EXPECT_EQ(entry["ended"], given->second);
            listed.erase(given);
        }
    }
    EXPECT_TRUE(listed.empty());
}

// The service rolls the balls: twelve copies of one real strike's stroke make
// a perfect game it never saw thrown.
TEST_F(BoardApi, HandMadePerfectGameFromOneRealStrikeIsAccepted) {
    const json perfect = perfectGame(strikeGame(scratch / "strike"), "300");
    const HttpResponse r = post(perfect);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(body(r)["score"], 300);
    EXPECT_EQ(body(r)["rank"], 1);
    // The same stroke begun one logical unit to the right is another throw.
    json moved = perfect;
    moved["id"] = "301";
    // Only the last of the twelve balls is touched. The reason names ball 12, so the eleven before
    // it were rolled again and found good.
    moved["balls"][11]["points"][0][0] = 100;
    const HttpResponse m = post(moved);
    EXPECT_EQ(m.status, 422);
    EXPECT_NE(body(m)["reason"].get<std::string>().find("ball 12: its pen points give lateral"),
              std::string::npos)
        << m.body;
}

TEST_F(BoardApi, ChecksComeInTheirOrder) {
    BoardOptions options;
    options.ratePerMinute = 2;
    makeService(options);
    // This is 65,537 bytes, one more than 64 KiB.
    const std::string big(64 * 1024 + 1, ' ');
    // 413 before anything else, and it takes one of the two.
    EXPECT_EQ(request("POST", "/api/games", big).status, 413);
    // The body is empty here, so the flag alone has to bring the 413. This is also the second
    // request, which uses up the two allowed in the minute.
    EXPECT_EQ(service->handle({"POST", "/api/games", "", "127.0.0.1", "", true}).status, 413);
    // Over the rate: 429 before the body is looked at.
    const HttpResponse refused = request("POST", "/api/games", "not json");
    EXPECT_EQ(refused.status, 429);
    ASSERT_EQ(refused.headers.size(), 3u);
    // Two requests a minute make one every 60 / 2 = 30 seconds, which is the wait the header asks
    // for.
    EXPECT_EQ(refused.headers[0], (std::pair<std::string, std::string>{"Retry-After", "30"}));
    // Another address has its own two.
    EXPECT_EQ(request("POST", "/api/games", "not json", "10.0.0.2").status, 400);
    now += 0;
}

TEST_F(BoardApi, BadBodiesAreRefusedBeforeTheProof) {
    // The ids refused here are a number, an empty string, 17 digits, a letter past f, a sign and a
    // letter outside ASCII. The others are bodies that do not parse or are not an object with an
    // id.
    for (const char* bad : {"", "not json", "[1,2]", "\"x\"", "{}", "{\"id\":12}", "{\"id\":\"\"}",
                            "{\"id\":\"12345678901234567\"}", "{\"id\":\"12g\"}", "{\"id\":\"-1\"}",
                            "{\"id\":\"12\"", "{\"id\":\"\\u00e9\"}"}) {
        SCOPED_TRACE(bad);
        const HttpResponse r = request("POST", "/api/games", bad);
        EXPECT_EQ(r.status, 400);
        EXPECT_TRUE(body(r).contains("error"));
    }
    // An id alone is a game to judge, and a poor one.
    EXPECT_EQ(request("POST", "/api/games", "{\"id\":\"a\"}").status, 422);
}

TEST_F(BoardApi, TheRateIsCountedForTheProxysClientOnlyBehindATrustedProxy) {
    BoardOptions options;
    options.ratePerMinute = 1;
    options.trustProxy = true;
    makeService(options);
    // The body "x" is never valid, so the status tells what the rate check did: 400 means the
    // request was let through to the body, 429 that its address had used up its one request.
    const auto postFrom = [&](const char* peer, const char* forwarded) {
        return request("POST", "/api/games", "x", peer, forwarded).status;
    };
    EXPECT_EQ(postFrom("127.0.0.1", "203.0.113.9, 198.51.100.1"), 400);
    EXPECT_EQ(postFrom("127.0.0.1", "203.0.113.7, 198.51.100.1"), 429); // the same last entry
    EXPECT_EQ(postFrom("127.0.0.1", "198.51.100.2"), 400);
    // From an address off the loopback the header is the client's own word.
    EXPECT_EQ(postFrom("192.0.2.5", "198.51.100.3"), 400);
    EXPECT_EQ(postFrom("192.0.2.5", "198.51.100.4"), 429);
}

TEST_F(BoardApi, BoardQueriesAndTheirRefusals) {
    json g = realGames().front();
    for (int i = 0; i < 5; ++i) {
        // The same balls under a new id count as another game, so five copies give five entries
        // with equal scores, ranked in the order received.
        g["id"] = hexId(0x100 + static_cast<uint64_t>(i));
        ASSERT_EQ(post(g).status, 201);
        // The games arrive on 14, 15 and 16 March, then on 15 and 16 April.
        now += (i == 2 ? 30 : 1) * DAY_MS; // three in March, two in April
    }
    const json page = body(request("GET", "/api/board?throw_difficulty=1&limit=2&offset=1"));
    EXPECT_EQ(page["throw_difficulty"], 1);
    EXPECT_EQ(page["total"], 5);
    ASSERT_EQ(page["entries"].size(), 2u);
    // Ranks count from the top of the whole board, not of the page: offset 1 starts at rank 2.
    EXPECT_EQ(page["entries"][0]["rank"], 2);
    EXPECT_EQ(page["entries"][0]["id"], hexId(0x101));
    EXPECT_EQ(page["entries"][1]["id"], hexId(0x102));
    const json entry = page["entries"][0];
    for (const char* field : {"rank", "id", "initials", "score", "ended", "received", "oil"}) {
        EXPECT_TRUE(entry.contains(field)) << field;
    }
    EXPECT_EQ(entry["received"], "2026-03-15T10:00:00.000Z");
    const json april = body(request("GET", "/api/board?since=2026-04-01&throw_difficulty=1"));
    EXPECT_EQ(april["total"], 2);
    // With `since` the ranks are counted anew among the games that are left, so the fourth game
    // received becomes rank 1.
    EXPECT_EQ(april["entries"][0]["rank"], 1);
    EXPECT_EQ(april["entries"][0]["id"], hexId(0x103));

    // The difficulty is required and must be 1 to 8, and a limit of 0 or 101 is out of range.
    // Unknown names, repeated names and loosely written dates are refused instead of being
    // ignored.
    for (const char* bad : {"", "throw_difficulty=0", "throw_difficulty=9", "throw_difficulty=x",
                            "limit=5", "throw_difficulty=1&limit=0", "throw_difficulty=1&limit=101",
                            "throw_difficulty=1&offset=-1", "throw_difficulty=1&since=2026-13-01",
                            "throw_difficulty=1&since=2026-4-1", "throw_difficulty=1&colour=red",
                            "throw_difficulty=1&throw_difficulty=2", "throw_difficulty"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(request("GET", std::string("/api/board?") + bad).status, 400);
    }
}

TEST_F(BoardApi, AnyOriginMayAskAndTheOtherPagesAnswer) {
    const HttpResponse preflight = request("OPTIONS", "/api/games");
    EXPECT_EQ(preflight.status, 204);
    // Name and value must both match exactly, so a change in the order of a list such as "GET,
    // POST, OPTIONS" fails the test.
    const auto has = [](const HttpResponse& r, const std::string& name, const std::string& value) {
        return std::find(r.headers.begin(), r.headers.end(), std::pair{name, value}) !=
               r.headers.end();
    };
    EXPECT_TRUE(has(preflight, "Access-Control-Allow-Origin", "*"));
    EXPECT_TRUE(has(preflight, "Access-Control-Allow-Methods", "GET, POST, OPTIONS"));
    // A live match's seat sends its token, and a stream taken up again its last event.
    EXPECT_TRUE(has(request("OPTIONS", "/api/matches/0123456789abcdef/events"),
                    "Access-Control-Allow-Headers", "Content-Type, Authorization, Last-Event-ID"));
    EXPECT_TRUE(
        has(request("GET", "/api/board?throw_difficulty=1"), "Access-Control-Allow-Origin", "*"));
    // This post has no body and is refused, but the header must be there all the same: a page from
    // another origin cannot read Retry-After unless it is exposed.
    EXPECT_TRUE(has(request("POST", "/api/games"), "Access-Control-Expose-Headers", "Retry-After"));
    EXPECT_EQ(request("GET", "/healthz").body, "ok");
    // The board page carries the game page's shared sheet inside it: it needs no other file.
    const std::string board = request("GET", "/board").body;
    EXPECT_NE(board.find("<table"), std::string::npos);
    EXPECT_NE(board.find(".zd-card {"), std::string::npos);
    EXPECT_EQ(board.find("<link rel=\"stylesheet\""), std::string::npos);
    EXPECT_NE(request("GET", "/").body.find("href=\"/board\""), std::string::npos);
    // An unknown path is 404, while a known path asked with a method it does not take is 405.
    EXPECT_EQ(request("GET", "/api/nothing").status, 404);
    EXPECT_EQ(request("DELETE", "/api/games/1").status, 405);
}

TEST_F(BoardApi, TheSiteFolderIsServedWithoutAWayOut) {
    std::filesystem::create_directories(scratch / "site");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the first request.
    std::ofstream(scratch / "site/index.html") << "<p>the game</p>";
    // This file lies beside the site folder, one level up, so a path that climbs out with ".."
    // would find it.
    std::ofstream(scratch / "secret.txt") << "not for the web";
    BoardOptions options;
    options.siteDir = (scratch / "site").string();
    makeService(options);
    EXPECT_EQ(request("GET", "/").body, "<p>the game</p>");
    EXPECT_EQ(request("GET", "/index.html").status, 200);
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/missing.js", "/.hidden"}) {
        EXPECT_EQ(request("GET", path).status, 404) << path;
    }
    // Links in the site lead only to files in the site; every path names a
    // file under the folder, however it is spelt.
    std::filesystem::create_directories(scratch / "site/sub");
    std::ofstream(scratch / "site/sub/page.js") << "1;";
    std::ofstream(scratch / "site/a b.css") << "b{}";
    // A relative link is resolved from the folder it lies in, so this one leads to
    // site/sub/page.js and stays inside.
    std::filesystem::create_symlink("sub/page.js", scratch / "site/inside.js");
    std::filesystem::create_symlink(scratch / "secret.txt", scratch / "site/out.txt");
    // With this link in place /etc/passwd names something that can be reached through the site
    // folder, so its 404 has to come from where the link leads, not from a missing name.
    std::filesystem::create_directory_symlink("/etc", scratch / "site/etc");
    // Escapes are undone before the path is judged, so %2f acts as a slash and %2E%2E as "..".
    // Empty and "." parts are refused even when the file they lead to is inside the site, and a
    // folder is not a file to serve.
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/sub/page.js", 200},
        {"/a%20b.css", 200},
        {"/inside.js", 200},
        {"/sub%2fpage.js", 200}, // the same name, its slash escaped
        {"//etc/passwd", 404},
        {"///etc/passwd", 404},
        {"//proc/self/cmdline", 404},
        {"/%2fetc%2fpasswd", 404},
        {"/sub/../../secret.txt", 404},
        {"/sub/%2E%2E/%2E%2E/secret.txt", 404},
        {"/sub/./page.js", 404},
        {"/sub//page.js", 404},
        {"/sub/", 404},
        {"/out.txt", 404},
        {"/etc/passwd", 404},
        {"/index.html%00.png", 404},
        {"/%zz", 404},
        {"/sub%5cpage.js", 404},
    };
    for (const auto& c : cases) {
        const HttpResponse r = request("GET", c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        // The status alone would not show a refusal that still carried the file's text, so the
        // body is searched as well.
        EXPECT_EQ(r.body.find("not for the web"), std::string::npos) << c.path;
    }
}

// Arrays and objects are bounded in depth before the value is built: a body
// nested 30,000 deep would take a stack frame a level to copy.
TEST_F(BoardApi, ABodyNestedPastTheBoundIsRefusedBeforeItIsBuilt) {
    // The outer object counts as one level, so the arrays make up levels - 1: nested(65) is the
    // object and 64 arrays, the first depth past the bound.
    const auto nested = [](size_t levels) {
        return "{\"id\":\"1\",\"balls\":" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    for (size_t levels : {65u, 30000u}) {
        const HttpResponse r = request("POST", "/api/games", nested(levels));
        EXPECT_EQ(r.status, 400) << levels;
        // The error must speak of the nesting, since a 400 alone could also come from a body that
        // does not parse.
        EXPECT_NE(body(r)["error"].get<std::string>().find("nests"), std::string::npos);
    }
    // Sixty-four levels are read, and judged as a game.
    EXPECT_EQ(request("POST", "/api/games", nested(64)).status, 422);
}

// A database that does not answer gives 503s, and nothing is proven for it.
class SilentStore final : public Store {
  public:
    // Does nothing instead of throwing, as the schema is not what this store is there to test.
    void migrate() override {}
    std::optional<StoredGame> find(const std::string&) override { throw StoreDown("gone"); }
    Insertion insert(const NewGame&) override { throw StoreDown("gone"); }
    BoardPage board(int32_t, const std::string&, int32_t, int32_t) override {
        throw StoreDown("gone");
    }
    bool ping() override { return false; }
    void transact(const std::function<void(StoreTransaction&)>&, bool) override {
        throw StoreDown("gone");
    }
    bool listen(const std::function<void(const std::string&)>&, const std::atomic<bool>&) override {
        return false;
    }
};

TEST_F(BoardApi, ADatabaseThatDoesNotAnswerGives503) {
    SilentStore silent;
    // A second service over the silent store; the fixture's own service and its SQLite file take
    // no part in this test.
    BoardService down(silent, BoardOptions{});
    const auto ask = [&](const char* method, const char* target, const std::string& b = {}) {
        return down.handle({method, target, b, "127.0.0.1", "", false});
    };
    const HttpResponse posted = ask("POST", "/api/games", realGames().front().dump());
    EXPECT_EQ(posted.status, 503);
    EXPECT_TRUE(body(posted).contains("error"));
    EXPECT_EQ(ask("GET", "/api/board?throw_difficulty=1").status, 503);
    EXPECT_EQ(ask("GET", "/api/games/1").status, 503);
    // The health page learns of the failure from ping() returning false, not from an exception as
    // the other paths do.
    EXPECT_EQ(ask("GET", "/healthz").status, 503);
    // The body is well formed JSON with the match's settings, so that the 503 comes from the store
    // and not from a refusal of the request.
    const std::string match = R"({"initials":"ABC","oil":3,"throw_difficulty":4,"board":false})";
    EXPECT_EQ(ask("POST", "/api/matches", match).status, 503);
    EXPECT_EQ(ask("GET", "/api/matches?state=playing").status, 503);
    EXPECT_EQ(ask("GET", "/api/matches/00000000000000aa").status, 503);
    EXPECT_EQ(ask("GET", "/api/matches/00000000000000aa/events").status, 503);
}

// A board starting while another process writes to its file (the other
// board making the schema, say) waits for it, as every write waits, rather
// than failing to start: SQLite answers "locked" at once, without waiting,
// to a switch to WAL that finds the file in a write.
TEST(SqliteBoard, StartsWhileAnotherProcessHoldsTheFile) {
    // This test does not use the fixture, because the file must be held before the store is
    // opened, so it makes and removes its own folder.
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("zandrel-board-lock-" + std::to_string(::getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::string path = (scratch / "board.sqlite").string();
    // A second connection in this process plays the other one; SQLite locks its connections
    // against each other just the same.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; CREATE TABLE held (x)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::thread release([&] {
        // Long enough for the opening below to meet the lock, and short enough that a store which
        // waits gets through soon after the commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    std::unique_ptr<Store> store;
    std::string failure;
    // The failure is kept as text so that the thread is still joined; a StoreDown leaving this
    // scope would destroy a running thread and terminate the program.
    try {
        store = openSqliteStore(path);
        store->migrate();
    } catch (const StoreDown& e) {
        failure = e.what();
    }
    // The thread uses the other connection, so it has to be finished before that connection is
    // closed.
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->ping());
    // A lookup that finds nothing, and does not throw, shows that the schema was made after the
    // wait.
    EXPECT_FALSE(store->find("0000000000000001"));
    // Lets go of the database file before its folder is removed.
    store.reset();
    std::filesystem::remove_all(scratch);
}

} // namespace
