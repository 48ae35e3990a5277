// Live matches through the board as a process of its own, on SQLite and on
// PostgreSQL (under pg_virtualenv, as the board.postgres test runs it): two
// seats play the game's two-player match with strokes the game itself threw
// (the goldens' and a strike's), and every ball the board rolls must be the
// ball the game rolled. Everything on 127.0.0.1, each wait bounded.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "board_fixture.h"
#include "board_process.h"
#include "fresh_database.h"
#include "live_client.h"
#include "record/history.h"

namespace {

using namespace board_test;
using namespace std::chrono_literals;

std::string testName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    }
    return name;
}

// The two games of a two-player match the game played: seat 1's, seat 2's.
struct PlayedMatch {
    json games[2];
    int oil;
    int difficulty;
};

PlayedMatch versusHuman() {
    const auto games = gameLines(std::filesystem::path(ZANDREL_SOURCE_DIR) /
                                 "tests/golden/versus_human/zdhistory.jsonl");
    PlayedMatch m{{games.at(0), games.at(1)}, games[0]["oil"], games[0]["throw_difficulty"]};
    return m;
}

// Both seats strike every ball: the tenth frame's two extra balls, and a
// turn that passes after every single ball.
PlayedMatch strikes(const std::filesystem::path& scratch) {
    const json strike = strikeGame(scratch / "strike");
    json one = perfectGame(strike, "1");
    json two = one;
    one["type"] = "two";
    one["seat"] = 1;
    one["initials"] = "ONE";
    two["type"] = "two";
    two["seat"] = 2;
    two["initials"] = "TWO";
    return {{one, two}, strike["oil"], strike["throw_difficulty"]};
}

std::string strokeBody(const json& ball, int64_t n) {
    return json{{"n", n},
                {"pen_down", ball["pen_down"]},
                {"points", ball["points"]},
                {"pen_up", ball["pen_up"]}}
        .dump();
}

std::string kindOf(const std::optional<Event>& e) {
    return e ? e->kind : "(no event)";
}

json withoutPlace(json ball) {
    ball.erase("n");
    ball.erase("seat");
    return ball;
}

// A match under way, from one client's side: its id and both seats.
struct Live {
    std::string match;
    std::string join;
    std::string token[2];
    std::string game[2];
};

class LiveMatch : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        scratch = std::filesystem::temp_directory_path() /
                  ("zandrel-live-" + std::to_string(::getpid()) + "-" + testName());
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        if (GetParam() == "sqlite") {
            url = "sqlite:" + (scratch / "board.sqlite").string();
            return;
        }
        if (!std::getenv("PGHOST") || !std::getenv("PGVERSION")) {
            GTEST_SKIP() << "PostgreSQL runs only under pg_virtualenv: the board.postgres test "
                            "starts one";
        }
        const std::string database = "live_" + testName();
        makeFreshDatabase(database);
        if (HasFatalFailure()) {
            return;
        }
        url = "dbname=" + database + " application_name=zandrel-board";
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    // Everything the database holds of its matches, as text: the SQLite files
    // byte for byte, or PostgreSQL's rows.
    std::string storedMatches() {
        std::string text;
        if (GetParam() == "sqlite") {
            for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
                if (entry.path().filename().string().rfind("board.sqlite", 0) == 0) {
                    std::ifstream in(entry.path(), std::ios::binary);
                    text.append(std::istreambuf_iterator<char>(in), {});
                }
            }
            return text;
        }
        PGconn* db = PQconnectdb(url.c_str());
        PGresult* rows = PQexec(db, "SELECT matches::text FROM matches");
        for (int i = 0; i < PQntuples(rows); ++i) {
            text += PQgetvalue(rows, i, 0);
        }
        PQclear(rows);
        PQfinish(db);
        return text;
    }

    std::unique_ptr<BoardProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--db", url, "--rate", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<BoardProcess>(args);
    }

    // A match created on one process and joined on another (or the same).
    Live open(uint16_t creator, uint16_t joiner, const PlayedMatch& played, bool board1 = true,
              bool board2 = true) {
        Live live;
        const LiveAnswer made = liveRequest(creator, "POST", "/api/matches",
                                            json{{"initials", played.games[0]["initials"]},
                                                 {"oil", played.oil},
                                                 {"throw_difficulty", played.difficulty},
                                                 {"board", board1}}
                                                .dump());
        EXPECT_EQ(made.status, 201) << made.text;
        if (made.status != 201) {
            return live;
        }
        live.match = made.body["match"];
        live.join = made.body["join"];
        live.token[0] = made.body["token"];
        live.game[0] = made.body["game"];
        EXPECT_EQ(made.body["seat"], 1);
        EXPECT_EQ(live.match.size(), 16u);
        EXPECT_EQ(live.join.size(), 22u);
        EXPECT_GE(live.token[0].size(), 22u);
        const LiveAnswer joined = liveRequest(
            joiner, "POST", "/api/matches/" + live.match + "/join",
            json{{"code", live.join}, {"initials", played.games[1]["initials"]}, {"board", board2}}
                .dump());
        EXPECT_EQ(joined.status, 201) << joined.text;
        if (joined.status == 201) {
            EXPECT_EQ(joined.body["seat"], 2);
            live.token[1] = joined.body["token"];
            live.game[1] = joined.body["game"];
        }
        return live;
    }

    std::filesystem::path scratch;
    std::string url;
};

// Throws the match's balls in the order the board asks for them (`next`),
// each seat's from its own game, each seat on its own process, until `last`
// balls are in or the match is over. Every ball must be the game's own.
// Answers the balls' 201 bodies in order.
std::vector<json> play(const uint16_t ports[2], const Live& live, const PlayedMatch& played,
                       size_t last = SIZE_MAX) {
    std::vector<json> answers;
    const LiveAnswer start = liveRequest(ports[0], "GET", "/api/matches/" + live.match);
    EXPECT_EQ(start.status, 200);
    json next = start.body["next"];
    size_t thrown[2] = {0, 0};
    for (const json& b : start.body["balls"]) {
        thrown[b["seat"].get<int>() - 1] += 1;
    }
    while (!next.is_null() && answers.size() < last) {
        const int seat = next["seat"];
        const int64_t n = next["n"];
        const json& ball = played.games[seat - 1]["balls"].at(thrown[seat - 1]);
        const LiveAnswer a =
            liveRequest(ports[seat - 1], "POST", "/api/matches/" + live.match + "/balls",
                        strokeBody(ball, n), live.token[seat - 1]);
        EXPECT_EQ(a.status, 201) << a.text;
        if (a.status != 201) {
            break;
        }
        EXPECT_EQ(a.body["ball"]["n"], n);
        EXPECT_EQ(a.body["ball"]["seat"], seat);
        EXPECT_EQ(withoutPlace(a.body["ball"]), ball) << "ball " << n;
        thrown[seat - 1] += 1;
        answers.push_back(a.body);
        const LiveAnswer now = liveRequest(ports[0], "GET", "/api/matches/" + live.match);
        next = now.body["next"];
    }
    return answers;
}

// The match's next ball thrown, with no check: its 201 body, or nullopt for
// any other answer or none (the board may be gone).
std::optional<json> throwNext(uint16_t port, const Live& live, const PlayedMatch& played) {
    const LiveAnswer now = liveRequest(port, "GET", "/api/matches/" + live.match);
    if (now.status != 200 || now.body["next"].is_null()) {
        return std::nullopt;
    }
    size_t thrown[2] = {0, 0};
    for (const json& b : now.body["balls"]) {
        thrown[b["seat"].get<int>() - 1] += 1;
    }
    const int seat = now.body["next"]["seat"];
    const json& ball = played.games[seat - 1]["balls"].at(thrown[seat - 1]);
    const LiveAnswer a = liveRequest(port, "POST", "/api/matches/" + live.match + "/balls",
                                     strokeBody(ball, now.body["next"]["n"]), live.token[seat - 1]);
    if (a.status != 201) {
        return std::nullopt;
    }
    return a.body;
}

// The line the game writes for a seat's game of a live match: the board's id,
// the end the board gave, an opponent difficulty of 1.
json expectedLine(const PlayedMatch& played, int seat, const Live& live, const std::string& ended) {
    json g = played.games[seat - 1];
    g["id"] = live.game[seat - 1];
    g["ended"] = ended;
    g["opponent_difficulty"] = 1;
    return g;
}

TEST_P(LiveMatch, TwoSeatsPlayAWholeMatchAsTheGamePlaysIt) {
    const auto board = start();
    const uint16_t ports[2] = {board->port(), board->port()};
    for (const PlayedMatch& played : {versusHuman(), strikes(scratch)}) {
        const Live live = open(ports[0], ports[1], played);
        ASSERT_FALSE(live.token[1].empty());
        EventReader seat1(ports[0], "/api/matches/" + live.match + "/events",
                          "Authorization: Bearer " + live.token[0] + "\r\n");
        EventReader watcher(ports[0], "/api/matches/" + live.match + "/events");
        ASSERT_EQ(seat1.status(), 200);
        ASSERT_EQ(watcher.status(), 200);

        const std::vector<json> answers = play(ports, live, played);
        const size_t balls = played.games[0]["balls"].size() + played.games[1]["balls"].size();
        ASSERT_EQ(answers.size(), balls);

        // The seat's stream and a watcher's see the same events, numbered
        // from 1: the join, every ball as it was answered, and the end.
        std::string ended[2];
        for (EventReader* reader : {&seat1, &watcher}) {
            const auto joined = reader->next();
            ASSERT_TRUE(joined);
            EXPECT_EQ(joined->id, 1);
            EXPECT_EQ(joined->kind, "joined");
            EXPECT_EQ(joined->data, (json{{"seat", 2}, {"initials", played.games[1]["initials"]}}));
            for (size_t i = 0; i < answers.size(); ++i) {
                const auto e = reader->next();
                ASSERT_TRUE(e) << "ball " << i + 1;
                EXPECT_EQ(e->id, static_cast<int64_t>(i) + 2);
                EXPECT_EQ(e->kind, "ball");
                EXPECT_EQ(e->data, answers[i]);
                if (answers[i].contains("ended")) {
                    ended[answers[i]["ball"]["seat"].get<int>() - 1] = answers[i]["ended"];
                }
            }
            const auto over = reader->next();
            ASSERT_TRUE(over);
            EXPECT_EQ(over->kind, "over");
            ASSERT_EQ(over->data["games"].size(), 2u);
            for (int seat = 1; seat <= 2; ++seat) {
                const std::string line = over->data["games"][seat - 1];
                EXPECT_EQ(json::parse(line), expectedLine(played, seat, live, ended[seat - 1]));
                // Exactly the bytes the game's own line writer gives.
                HistoryGame parsed;
                std::string reason;
                ASSERT_TRUE(parseHistoryGame(line, parsed, reason)) << reason;
                EXPECT_EQ(historyGameLine(parsed), line);
                // On the world board as an accepted game of its own.
                const LiveAnswer onBoard =
                    liveRequest(ports[0], "GET", "/api/games/" + live.game[seat - 1]);
                EXPECT_EQ(onBoard.status, 200);
                EXPECT_EQ(onBoard.body["score"], played.games[seat - 1]["score"]);
            }
            EXPECT_TRUE(reader->ended(5s)) << "the stream of a match that is over closes";
        }
        EXPECT_FALSE(ended[0].empty());
        EXPECT_FALSE(ended[1].empty());
        const LiveAnswer after = liveRequest(ports[0], "GET", "/api/matches/" + live.match);
        EXPECT_EQ(after.body["state"], "over");
        EXPECT_TRUE(after.body["next"].is_null());
        EXPECT_EQ(after.body["balls"].size(), balls);
        EXPECT_EQ(after.body["events"], static_cast<int64_t>(balls) + 2);
        // A stream opened after the end sends what there is and closes.
        EventReader late(ports[0], "/api/matches/" + live.match +
                                       "/events?after=" + std::to_string(balls + 1));
        const auto last = late.next();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->kind, "over");
        EXPECT_TRUE(late.ended(5s));
        // No secret reaches the log, nor the database, which keeps only their
        // digests: whoever reads a backup cannot take a seat.
        const std::string log = board->log();
        const std::string stored = storedMatches();
        EXPECT_NE(stored.find(live.match), std::string::npos);
        for (const std::string& secret : {live.token[0], live.token[1], live.join}) {
            EXPECT_EQ(log.find(secret), std::string::npos);
            EXPECT_EQ(stored.find(secret), std::string::npos);
        }
    }
}

TEST_P(LiveMatch, RefusesWhatIsNotTheSeatsNextBallAndAnswersARetryAgain) {
    const auto board = start();
    const uint16_t port = board->port();
    const PlayedMatch played = versusHuman();
    const Live live = open(port, port, played);
    const std::string balls = "/api/matches/" + live.match + "/balls";
    const json& first = played.games[0]["balls"][0];

    struct Case {
        const char* what;
        std::string token;
        std::string body;
        int status;
    };
    const std::vector<Case> before = {
        {"no token", "", strokeBody(first, 1), 401},
        {"a token of no seat", std::string(43, 'A'), strokeBody(first, 1), 401},
        {"not JSON", live.token[0], "{", 400},
        {"no stroke", live.token[0], R"({"n":1})", 400},
        {"the other seat's turn", live.token[1], strokeBody(first, 1), 409},
        {"not the next ball", live.token[0], strokeBody(first, 2), 409},
    };
    for (const Case& c : before) {
        const LiveAnswer a = liveRequest(port, "POST", balls, c.body, c.token);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.text;
        if (c.status == 409) {
            EXPECT_EQ(a.body["next"], (json{{"seat", 1}, {"n", 1}})) << c.what;
        }
    }
    EXPECT_EQ(liveRequest(port, "POST", "/api/matches/00000000000000ff/balls", strokeBody(first, 1),
                          live.token[0])
                  .status,
              404);

    // Strokes the game refuses use up nothing, and say why.
    json offScreen = json::parse(strokeBody(first, 1));
    offScreen["pen_down"] = {5000, 5000};
    json backwards = json::parse(strokeBody(first, 1));
    backwards["points"] = json::array({first["points"][1], first["points"][0]});
    for (const auto& [body, reason] : std::vector<std::pair<json, std::string>>{
             {offScreen, "off the screen"}, {backwards, "not one the game keeps"}}) {
        const LiveAnswer a = liveRequest(port, "POST", balls, body.dump(), live.token[0]);
        EXPECT_EQ(a.status, 422) << a.text;
        EXPECT_NE(a.body.value("reason", "").find(reason), std::string::npos) << a.text;
    }

    const LiveAnswer thrown = liveRequest(port, "POST", balls, strokeBody(first, 1), live.token[0]);
    ASSERT_EQ(thrown.status, 201) << thrown.text;
    // The answer lost, the same ball again: the first answer, whenever it comes.
    const LiveAnswer retry = liveRequest(port, "POST", balls, strokeBody(first, 1), live.token[0]);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.text, thrown.text);
    // Another stroke for a ball already thrown is no retry.
    json other = json::parse(strokeBody(first, 1));
    other["pen_up"][0] = other["pen_up"][0].get<int>() + 1;
    EXPECT_EQ(liveRequest(port, "POST", balls, other.dump(), live.token[0]).status, 409);
    const LiveAnswer match = liveRequest(port, "GET", "/api/matches/" + live.match);
    EXPECT_EQ(match.body["balls"].size(), 1u);
    EXPECT_EQ(match.body["events"], 2);
    EXPECT_FALSE(match.text.find(live.token[0]) != std::string::npos);

    // Joining again, or with a wrong code, is refused in the contract's order.
    const std::string join = "/api/matches/" + live.match + "/join";
    const json again{{"code", live.join}, {"initials", "AAA"}, {"board", false}};
    json wrong = again;
    wrong["code"] = std::string(22, 'A');
    EXPECT_EQ(liveRequest(port, "POST", join, wrong.dump()).status, 403);
    EXPECT_EQ(liveRequest(port, "POST", join, again.dump()).status, 409);
    EXPECT_EQ(liveRequest(port, "POST", "/api/matches/00000000000000ff/join", again.dump()).status,
              404);
    const LiveAnswer listed = liveRequest(port, "GET", "/api/matches?state=playing");
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(listed.body["total"], 1);
    EXPECT_EQ(listed.body["matches"][0]["match"], live.match);
    EXPECT_EQ(listed.body["matches"][0]["next"], (json{{"seat", 1}, {"n", 2}}));
}

// A dropped stream picks up after its last event with Last-Event-ID; a board
// killed mid-match loses no acknowledged ball, and the match and its event
// numbers go on after the restart.
TEST_P(LiveMatch, SurvivesDroppedStreamsAndAKilledBoard) {
    const PlayedMatch played = versusHuman();
    auto board = start();
    uint16_t ports[2] = {board->port(), board->port()};
    const Live live = open(ports[0], ports[0], played);
    const std::string events = "/api/matches/" + live.match + "/events";
    std::vector<json> answers = play(ports, live, played, 5);
    ASSERT_EQ(answers.size(), 5u);
    int64_t seen = 0;
    {
        EventReader first(ports[0], events);
        for (int i = 0; i < 3; ++i) {
            const auto e = first.next();
            ASSERT_TRUE(e);
            seen = e->id;
        }
    } // dropped after event 3
    board->kill(SIGKILL);
    board->wait();
    board = start();
    ports[0] = ports[1] = board->port();
    std::vector<json> rest = play(ports, live, played);
    answers.insert(answers.end(), rest.begin(), rest.end());
    ASSERT_EQ(answers.size(), 40u);
    for (const std::string& header :
         {"Last-Event-ID: " + std::to_string(seen) + "\r\n", std::string()}) {
        EventReader resumed(
            ports[0], header.empty() ? events + "?after=" + std::to_string(seen) : events, header);
        int64_t expected = seen + 1;
        while (const auto e = resumed.next(5s)) {
            EXPECT_EQ(e->id, expected++) << "no event lost, none twice";
            if (e->kind == "ball") {
                EXPECT_EQ(e->data, answers.at(static_cast<size_t>(e->id - 2)));
            }
        }
        EXPECT_EQ(expected, 43) << "the join, 40 balls and the end";
    }
}

// A board killed while balls are being thrown in several matches loses none
// it answered: each is there, as answered, after the restart, and every match
// goes on to its end with its events numbered on from where they were.
TEST_P(LiveMatch, AKillWhileBallsAreThrownLosesNoAnsweredBall) {
    const PlayedMatch played = versusHuman();
    auto board = start();
    constexpr int MATCHES = 4;
    std::vector<Live> lives;
    for (int i = 0; i < MATCHES; ++i) {
        lives.push_back(open(board->port(), board->port(), played));
        ASSERT_FALSE(lives.back().token[1].empty());
    }
    std::vector<std::vector<json>> answered(MATCHES);
    std::atomic<size_t> answers{0};
    std::vector<std::thread> throwers;
    const uint16_t port = board->port();
    for (int i = 0; i < MATCHES; ++i) {
        throwers.emplace_back([&, i] {
            // Ball by ball until the board goes: the answers that came.
            while (const auto one = throwNext(port, lives[static_cast<size_t>(i)], played)) {
                answered[static_cast<size_t>(i)].push_back(*one);
                answers += 1;
            }
        });
    }
    // Killed in the middle: a fifth of the balls answered, the throwers at work.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (answers.load() < MATCHES * 40 / 5 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    board->kill(SIGKILL);
    board->wait();
    for (auto& t : throwers) {
        t.join();
    }
    board = start();
    const uint16_t after[2] = {board->port(), board->port()};
    size_t acknowledged = 0;
    for (int i = 0; i < MATCHES; ++i) {
        const Live& live = lives[static_cast<size_t>(i)];
        const LiveAnswer kept = liveRequest(after[0], "GET", "/api/matches/" + live.match);
        ASSERT_EQ(kept.status, 200);
        const auto& mine = answered[static_cast<size_t>(i)];
        acknowledged += mine.size();
        ASSERT_GE(kept.body["balls"].size(), mine.size());
        for (size_t k = 0; k < mine.size(); ++k) {
            EXPECT_EQ(kept.body["balls"][k], mine[k]["ball"]) << "match " << i << " ball " << k + 1;
        }
        const std::vector<json> rest = play(after, live, played);
        EXPECT_EQ(kept.body["balls"].size() + rest.size(), 40u);
        EventReader all(after[0], "/api/matches/" + live.match + "/events");
        int64_t expected = 1;
        while (const auto e = all.next(5s)) {
            EXPECT_EQ(e->id, expected++);
        }
        EXPECT_EQ(expected, 43) << "the join, 40 balls and the end";
    }
    EXPECT_GE(acknowledged, MATCHES * 40u / 5);
    EXPECT_LT(acknowledged, MATCHES * 40u) << "the kill came after every ball";
}

// A seat that has not thrown within --abandon-after ends the match; the game
// its other seat finished goes on the board. A seat with no open stream is
// away, and back when it opens one again.
TEST_P(LiveMatch, AbandonedAndAwaySeats) {
    const PlayedMatch played = versusHuman();
    auto board = start({"--away-after", "1"});
    uint16_t ports[2] = {board->port(), board->port()};
    const Live live = open(ports[0], ports[0], played);
    const std::string events = "/api/matches/" + live.match + "/events";
    EventReader seat1(ports[0], events, "Authorization: Bearer " + live.token[0] + "\r\n");
    {
        EventReader seat2(ports[0], events + "?token=" + live.token[1]);
        ASSERT_EQ(seat2.status(), 200);
        EXPECT_EQ(kindOf(seat1.next()), "joined");
        EXPECT_EQ(kindOf(seat2.next()), "joined");
    }
    const auto away = seat1.next(10s);
    ASSERT_TRUE(away);
    EXPECT_EQ(away->kind, "away");
    EXPECT_EQ(away->data, (json{{"seat", 2}}));
    EventReader seat2(ports[0], events + "?after=" + std::to_string(away->id),
                      "Authorization: Bearer " + live.token[1] + "\r\n");
    const auto back = seat1.next(10s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, "back");
    EXPECT_EQ(back->data, (json{{"seat", 2}}));
    EXPECT_EQ(kindOf(seat2.next()), "back");
    EXPECT_EQ(EventReader(ports[0], events + "?token=nonsense").status(), 401);
    // The token given in a stream's query reaches no log.
    EXPECT_NE(board->log().find("GET /api/matches/" + live.match + "/events 200"),
              std::string::npos);
    EXPECT_EQ(board->log().find(live.token[1]), std::string::npos);

    // Seat 1 finishes its game (its last ball is the 38th), seat 2 stops
    // after the first ball of its tenth frame.
    const std::vector<json> answers = play(ports, live, played, 39);
    ASSERT_EQ(answers.size(), 39u);
    const json& seat1Last = answers[37];
    ASSERT_TRUE(seat1Last.contains("ended")) << seat1Last;
    EXPECT_EQ(seat1Last["ball"]["seat"], 1);
    EXPECT_FALSE(answers[38].contains("ended"));
    const int64_t last = liveRequest(ports[0], "GET", "/api/matches/" + live.match).body["events"];
    board->kill(SIGTERM);
    EXPECT_EQ(board->wait(), 0);
    board = start({"--abandon-after", "1"});
    ports[0] = ports[1] = board->port();
    EventReader watcher(ports[0], events + "?after=" + std::to_string(last));
    const auto abandoned = watcher.next(20s);
    ASSERT_TRUE(abandoned);
    EXPECT_EQ(abandoned->kind, "abandoned");
    EXPECT_EQ(abandoned->data, (json{{"seat", 2}}));
    EXPECT_TRUE(watcher.ended(5s));
    const LiveAnswer match = liveRequest(ports[0], "GET", "/api/matches/" + live.match);
    EXPECT_EQ(match.body["state"], "abandoned");
    const LiveAnswer onBoard = liveRequest(ports[0], "GET", "/api/games/" + live.game[0]);
    EXPECT_EQ(onBoard.status, 200);
    EXPECT_EQ(onBoard.body["ended"], seat1Last["ended"]);
    EXPECT_EQ(liveRequest(ports[0], "GET", "/api/games/" + live.game[1]).status, 404);
    EXPECT_EQ(liveRequest(ports[0], "POST", "/api/matches/" + live.match + "/balls",
                          strokeBody(played.games[1]["balls"][19], 40), live.token[1])
                  .status,
              409);
}

// Creating a match takes a token of the address's rate, nothing else does;
// an address holds at most --max-streams open streams.
TEST_P(LiveMatch, TheRateBoundsCreationsAndStreamsAreBoundedPerAddress) {
    const PlayedMatch played = versusHuman();
    const auto board = start({"--rate", "1", "--max-streams", "2"});
    const uint16_t port = board->port();
    const Live live = open(port, port, played);
    ASSERT_FALSE(live.token[1].empty()) << "a join takes no token of the rate";
    const LiveAnswer again = liveRequest(port, "POST", "/api/matches", "{}");
    EXPECT_EQ(again.status, 429);
    const uint16_t ports[2] = {port, port};
    const std::vector<json> answers = play(ports, live, played, 3);
    EXPECT_EQ(answers.size(), 3u) << "nor does a ball";

    const std::string events = "/api/matches/" + live.match + "/events";
    auto one = std::make_unique<EventReader>(port, events);
    EventReader two(port, events);
    EXPECT_EQ(one->status(), 200);
    EXPECT_EQ(two.status(), 200);
    EXPECT_EQ(EventReader(port, events).status(), 429);
    one.reset();
    // The board learns of the close when it reads it: a few tries, bounded.
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        status = EventReader(port, events).status();
        if (status != 200) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_EQ(status, 200);
}

// Two processes on one database: each seat on its own, every ball reaching the
// other's stream. SQLite serves live matches from one process only.
TEST_P(LiveMatch, TwoProcessesServeOneMatch) {
    if (GetParam() == "sqlite") {
        GTEST_SKIP() << "on SQLite one process serves live matches";
    }
    const PlayedMatch played = versusHuman();
    const auto one = start();
    const auto two = start();
    const uint16_t ports[2] = {one->port(), two->port()};
    const Live live = open(ports[0], ports[1], played);
    const std::string events = "/api/matches/" + live.match + "/events";
    EventReader seat1(ports[0], events, "Authorization: Bearer " + live.token[0] + "\r\n");
    EventReader seat2(ports[1], events, "Authorization: Bearer " + live.token[1] + "\r\n");
    EXPECT_EQ(kindOf(seat1.next()), "joined");
    EXPECT_EQ(kindOf(seat2.next()), "joined");
    // Ball by ball: the thrower's answer, then the event on the other process.
    const LiveAnswer start = liveRequest(ports[0], "GET", "/api/matches/" + live.match);
    json next = start.body["next"];
    size_t thrown[2] = {0, 0};
    double worstMs = 0;
    while (!next.is_null()) {
        const int seat = next["seat"];
        const json& ball = played.games[seat - 1]["balls"].at(thrown[seat - 1]++);
        const LiveAnswer a =
            liveRequest(ports[seat - 1], "POST", "/api/matches/" + live.match + "/balls",
                        strokeBody(ball, next["n"]), live.token[seat - 1]);
        ASSERT_EQ(a.status, 201) << a.text;
        const auto answered = std::chrono::steady_clock::now();
        EventReader& other = seat == 1 ? seat2 : seat1;
        const auto e = other.next(5s);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->data, a.body);
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - answered)
                                        .count());
        EventReader& own = seat == 1 ? seat1 : seat2;
        const auto echoed = own.next(5s);
        ASSERT_TRUE(echoed);
        EXPECT_EQ(echoed->data, a.body);
        next = liveRequest(ports[1], "GET", "/api/matches/" + live.match).body["next"];
    }
    std::printf("the slowest ball from its answer to the other process's stream: %.1f ms\n",
                worstMs);
    EXPECT_EQ(kindOf(seat1.next()), "over");
    EXPECT_EQ(kindOf(seat2.next()), "over");
}

INSTANTIATE_TEST_SUITE_P(Databases, LiveMatch, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
