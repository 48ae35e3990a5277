// The live match's client without a board: the link a creator shares, the
// event stream read from pieces of any size and reopened after its last
// event, the script's wait other, and one seat of the two-player golden match
// played with the other seat's balls fed as a board sends them, its games
// entering the history only with the board's id and time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "data_dir_fixture.h"
#include "headless_fixture.h"
#include "line/line_writer.h"
#include "platform/files.h"
#include "ports/headless/script.h"
#include "ports/send/board_http.h"
#include "ports/send/board_rules.h"
#include "ports/send/event_stream.h"
#include "ports/send/live_client.h"
#include "record/history.h"
#include "shell/game_api.h"
#include "sim/ball_log.h"
#include "sim/match.h"
#include "sim/stroke.h"
#include "view/lane_view.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(LiveLink, TheSharedLinkIsReadAndWrittenAndABadOneSaysWhy) {
    std::string reason;
    const auto link = liveLinkOf(
        "http://127.0.0.1:8080/?match=0123456789abcdef&join=AAAAAAAAAAAAAAAAAAAA-_", reason);
    ASSERT_TRUE(link) << reason;
    EXPECT_EQ(link->board, "http://127.0.0.1:8080");
    EXPECT_EQ(link->match, "0123456789abcdef");
    EXPECT_EQ(link->join, "AAAAAAAAAAAAAAAAAAAA-_");
    EXPECT_EQ(liveLinkText(*link),
              "http://127.0.0.1:8080/?match=0123456789abcdef&join=AAAAAAAAAAAAAAAAAAAA-_");
    // A board under a path, the fields in either order, others and a fragment
    // left aside.
    const auto under = liveLinkOf("https://example.org/bowl/?speed=2&join=zzzzzzzzzzzzzzzzzzzzzz"
                                  "&match=ffffffffffffffff#x",
                                  reason);
    ASSERT_TRUE(under) << reason;
    EXPECT_EQ(under->board, "https://example.org/bowl");
    EXPECT_EQ(under->match, "ffffffffffffffff");
    EXPECT_EQ(under->join, "zzzzzzzzzzzzzzzzzzzzzz");

    const struct {
        const char* link;
        const char* reason;
    } bad[] = {
        {"http://127.0.0.1:8080/", "names no match"},
        {"ftp://h/?match=0123456789abcdef&join=AAAAAAAAAAAAAAAAAAAAAA", "not a board's address"},
        {"http:///?match=0123456789abcdef&join=AAAAAAAAAAAAAAAAAAAAAA", "not a board's address"},
        {"http://h/?match=0123456789ABCDEF&join=AAAAAAAAAAAAAAAAAAAAAA", "names no match"},
        {"http://h/?match=0123456789abcde&join=AAAAAAAAAAAAAAAAAAAAAA", "names no match"},
        {"http://h/?match=0123456789abcdef&join=AAAAAAAAAAAAAAAAAAAAA", "no join code"},
        {"http://h/?match=0123456789abcdef&join=AAAAAAAAAAAAAAAAAAAAA+", "no join code"},
        {"http://h/?match=0123456789abcdef", "no join code"},
    };
    for (const auto& b : bad) {
        reason.clear();
        EXPECT_FALSE(liveLinkOf(b.link, reason)) << b.link;
        EXPECT_NE(reason.find(b.reason), std::string::npos) << b.link << ": " << reason;
    }
}

// A stream with every shape the format allows: comments, CR, LF and CR LF
// line ends, an id carried on to later events, data on several lines, a
// field without a space after its colon, an event without data, a retry.
constexpr std::string_view STREAM = "\xEF\xBB\xBF: keep-alive\n"
                                    "id: 1\r\nevent: joined\r\ndata: {\"seat\":2}\r\n\r\n"
                                    ": another\r"
                                    "event: ball\rdata:{\"n\":1,\rdata: \"seat\":1}\rid:2\r\r"
                                    "id: 3\nevent: away\n\n"
                                    "retry: 1500\n"
                                    "data: plain\n\n"
                                    "id: 4\nevent: over\ndata: {}\n";

std::vector<StreamEvent> readInPieces(size_t piece) {
    EventStreamReader reader;
    for (size_t at = 0; at < STREAM.size(); at += piece) {
        reader.feed(STREAM.substr(at, piece));
    }
    return {reader.events().begin(), reader.events().end()};
}

TEST(LiveEventStream, EventsAreReadAlikeFromPiecesOfAnySize) {
    const std::vector<StreamEvent> whole = readInPieces(STREAM.size());
    ASSERT_EQ(whole.size(), 3u) << "an event without data is no event; the last is not ended";
    EXPECT_EQ(whole[0].id, "1");
    EXPECT_EQ(whole[0].event, "joined");
    EXPECT_EQ(whole[0].data, "{\"seat\":2}");
    EXPECT_EQ(whole[1].id, "2");
    EXPECT_EQ(whole[1].event, "ball");
    EXPECT_EQ(whole[1].data, "{\"n\":1,\n\"seat\":1}");
    EXPECT_EQ(whole[2].id, "3") << "the id goes on to the events after it";
    EXPECT_EQ(whole[2].event, "message");
    EXPECT_EQ(whole[2].data, "plain");
    for (size_t piece : {1, 2, 3, 7}) {
        const std::vector<StreamEvent> events = readInPieces(piece);
        ASSERT_EQ(events.size(), whole.size()) << piece;
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(events[i].id, whole[i].id) << piece;
            EXPECT_EQ(events[i].event, whole[i].event) << piece;
            EXPECT_EQ(events[i].data, whole[i].data) << piece;
        }
    }
    EventStreamReader reader;
    reader.feed(STREAM);
    EXPECT_EQ(reader.lastEventId(), "3") << "the id of an event not yet ended does not count";
    EXPECT_EQ(reader.retryMs(), 1500);
    EXPECT_EQ(reader.comments(), 2);
    // A new connection drops the event the old one cut off, keeps the id.
    reader.events().clear();
    reader.restart();
    reader.feed("\n");
    EXPECT_TRUE(reader.events().empty());
    EXPECT_EQ(reader.lastEventId(), "3");
}

// A board's stream on the loopback that drops its connection after each
// event: the reader opens it again each time, asking for the events after
// the last one it read, and gets every event once.
TEST(LiveEventStream, ADroppedStreamIsOpenedAgainAfterItsLastEvent) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    timeval bound{10, 0}; // an accept that waits longer fails the test, never hangs it
    ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const int port = ntohs(address.sin_port);

    std::vector<std::string> asked; // each request's Last-Event-ID, "" without one
    std::thread board([&] {
        for (int connection = 0; connection < 3; ++connection) {
            const int client = ::accept(server, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<size_t>(got));
            }
            const size_t header = request.find("Last-Event-ID: ");
            const std::string after =
                header == std::string::npos
                    ? std::string()
                    : request.substr(header + 15, request.find("\r\n", header) - header - 15);
            asked.push_back(after);
            const int next = after.empty() ? 1 : std::stoi(after) + 1;
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                "Connection: close\r\n\r\nretry: 10\n: hello\n";
            reply += "id: " + std::to_string(next) + "\nevent: " + (next == 3 ? "over" : "ball") +
                     "\ndata: {\"n\":" + std::to_string(next) + "}\n\n";
            // Half of the next event, cut off by the drop: never told.
            reply += "id: 99\nevent: ball\ndata: {\"n\":99";
            (void)::write(client, reply.data(), reply.size());
            ::close(client);
        }
    });

    MatchEventStream stream;
    stream.open("http://127.0.0.1:" + std::to_string(port) + "/api/matches/x/events", "secret");
    std::vector<std::string> got;
    const int64_t until = steadyMs() + 10000;
    while (got.size() < 3 && steadyMs() < until) {
        stream.pump(500);
        for (auto& e : stream.reader().events()) {
            got.push_back(e.id + " " + e.event + " " + e.data);
            if (e.event == "over") {
                stream.finish();
            }
        }
        stream.reader().events().clear();
    }
    board.join();
    ::close(server);
    EXPECT_EQ(got, (std::vector<std::string>{"1 ball {\"n\":1}", "2 ball {\"n\":2}",
                                             "3 over {\"n\":3}"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"", "1", "2"}));
    EXPECT_EQ(stream.connections(), 3);
}

TEST(LiveScript, WaitOtherTakesAnOptionalBoundAndWaitStaysAsItWas) {
    Script s;
    std::string error;
    std::istringstream in("wait other\nwait other 500\nwait 20\n");
    ASSERT_TRUE(parseScript(in, s, error)) << error;
    ASSERT_EQ(s.commands.size(), 3u);
    EXPECT_TRUE(s.waitsForOther);
    EXPECT_EQ(s.commands[0].kind, CommandKind::WaitOther);
    EXPECT_EQ(s.numbersOf(s.commands[0])[0], WAIT_OTHER_DEFAULT_MS);
    EXPECT_EQ(WAIT_OTHER_DEFAULT_MS, 30000);
    EXPECT_EQ(s.numbersOf(s.commands[1])[0], 500);
    EXPECT_EQ(s.commands[2].kind, CommandKind::Wait);
    EXPECT_EQ(s.numbersOf(s.commands[2])[0], 20);

    std::istringstream plain("wait 20\n");
    ASSERT_TRUE(parseScript(plain, s, error));
    EXPECT_FALSE(s.waitsForOther);

    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"wait other -1\n", "line 1: wait other needs 0 or more milliseconds"},
        {"tick\nwait other 1 2\n", "line 2: too many arguments for wait other"},
        {"wait other soon\n", "line 1: \"soon\" is not a number"},
        {"wait others\n", "line 1: \"others\" is not a number"},
    };
    for (const auto& b : bad) {
        std::istringstream text(b.script);
        EXPECT_FALSE(parseScript(text, s, error)) << b.script;
        EXPECT_EQ(error, b.error) << b.script;
    }
}

// The runner with the board's live client, as the program hands it.
class LiveRunOptions : public HeadlessRun {
  protected:
    void SetUp() override {
        HeadlessRun::SetUp();
        useLiveMatchClient(&CLIENT);
    }
    void TearDown() override {
        useLiveMatchClient(nullptr);
        HeadlessRun::TearDown();
    }
    static constexpr LiveMatchClient CLIENT = {beginLiveRun, afterLiveCommand, waitForOther,
                                               endLiveRun, closeLiveRun};
};

// What cannot make a live run is told before anything is played: nothing is
// saved, no board is asked.
TEST_F(LiveRunOptions, ARunThatCannotPlayALiveMatchSaysWhy) {
    const struct {
        const char* script;
        std::vector<std::string> options;
        int status;
        const char* error;
    } cases[] = {
        {"wait other\n", {}, 2, "wait other plays against a live match's other seat"},
        {"tick\n",
         {"--create", "http://127.0.0.1:1", "--join", "http://127.0.0.1:1/"},
         2,
         "one live match a run"},
        {"tick\n", {"--create", "127.0.0.1:1"}, 1, "not a board's address"},
        {"tick\n", {"--join", "http://127.0.0.1:1/?match=12"}, 1, "16 lower-case hex digits"},
        {"tick\n",
         {"--join", "http://127.0.0.1:1/?match=0123456789abcdef&join=AAAAAAAAAAAAAAAAAAAAAA"},
         1,
         "the board cannot be reached"},
        // A board's address where nothing answers: the entry ends, the
        // creation cannot be made.
        {"key enter\n",
         {"--create", "http://127.0.0.1:1"},
         1,
         "line 1: creating the match: the board cannot be reached"},
        {"tick\n",
         {"--create", "http://127.0.0.1:1"},
         1,
         "the script ended before the initials were entered"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int status = play(c.script, c.options);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.script << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.script << err;
        EXPECT_FALSE(fs::exists(file(HISTORY_FILE_NAME)));
    }
    testing::internal::CaptureStderr();
    std::vector<std::string> args = {"zandrel", "--headless", "--watch",
                                     "x.jsonl", "--create",   "http://127.0.0.1:1"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    EXPECT_EQ(runHeadless(static_cast<int>(argv.size()), argv.data()), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not go with it"),
              std::string::npos);
    // A runner given no client (the browser build's) plays no live match.
    useLiveMatchClient(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(play("tick\n", {"--create", "http://127.0.0.1:1"}), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("this runner plays no live match"),
              std::string::npos);
}

// One seat of the golden two-player match played here, in this process, the
// other seat's balls handed in as a board's events bring them.
class LiveSeat : public DataDirTest {
  protected:
    HistoryGame seat[2];
    static constexpr uint64_t OWN_GAME = 0x00000000000abc01;
    static constexpr uint64_t OTHER_GAME = 0x00000000000abc02;

    void SetUp() override {
        DataDirTest::SetUp();
        const HistoryRead read =
            readHistoryFile(ZANDREL_SOURCE_DIR "/tests/golden/versus_human/zdhistory.jsonl");
        ASSERT_EQ(read.games.size(), 2u);
        for (const HistoryGame& g : read.games) {
            ASSERT_TRUE(g.seat == 1 || g.seat == 2);
            seat[g.seat - 1] = g;
        }
        openGame(binding);
        beginLiveInitials(1);
        for (char c : seat[0].initials) {
            onTypedKey(c == '-' ? ' ' : c);
        }
        onEnterKey();
    }

    void TearDown() override {
        endLiveMatch();
        closeGame(nullptr);
        DataDirTest::TearDown();
    }

    // The board's line of a seat's game: the game's own, under the board's
    // id and time, against no computer.
    std::string boardLine(int32_t s, const std::string& ended) const {
        HistoryGame g = seat[s];
        g.id = s == 0 ? OWN_GAME : OTHER_GAME;
        g.ended = ended;
        g.opponentDifficulty = 1;
        return historyGameLine(g);
    }

    static json boardBall(const HistoryBall& b, int64_t n, int32_t seatNumber) {
        HistoryGame one{};
        one.balls = {b};
        json ball = json::parse(historyGameLine(one))["balls"][0];
        ball["n"] = n;
        ball["seat"] = seatNumber;
        return ball;
    }

    std::vector<std::string> historyLines() const {
        std::vector<std::string> lines;
        std::ifstream in(file(HISTORY_FILE_NAME));
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        if (!lines.empty()) {
            lines.erase(lines.begin()); // the header
        }
        return lines;
    }

    static void throwStroke(const HistoryBall& b) {
        const auto pixel = [](const StrokePoint& p) { return *penPixelOf(p); };
        penDown(pixel(b.penDown).x, pixel(b.penDown).y);
        for (const StrokePoint& p : b.points) {
            penMove(pixel(p).x, pixel(p).y);
        }
        penUp(pixel(b.penUp).x, pixel(b.penUp).y);
    }

    struct Sent {
        int64_t n;
        std::string body;
    };
};

TEST_F(LiveSeat, TheOtherSeatsBallsAreFedAndEachGameWaitsForTheBoardsEnd) {
    std::string initials;
    ASSERT_TRUE(liveInitialsEntered(initials));
    EXPECT_EQ(initials, seat[0].initials);
    std::string reason;
    LiveMatchStart start{
        1, {initials, "---"}, seat[0].oil, seat[0].throwDifficulty, "00000000000abc01"};
    ASSERT_TRUE(startLiveMatch(start, reason)) << reason;
    liveSeatTaken(2, seat[1].initials);

    const std::string ownEnded = "2027-01-03T08:00:01.234Z";
    const std::string otherEnded = "2027-01-03T08:00:05.678Z";
    std::vector<Sent> sent;
    size_t own = 0;
    size_t other = 0;
    int64_t lastOwnN = 0;
    for (int i = 0; i < 100000 && !(game.match.matchOver && !game.flags.pinsFlying); ++i) {
        const MatchRecord& m = game.match;
        const bool still = !game.flags.ballRolling && !game.flags.pinsFlying && menuPanelAway();
        if (m.currentPlayer == 0 && still) {
            EXPECT_FALSE(liveOthersTurn());
            if (m.awaitingContinue && game.shell.celebrationKind == 0 &&
                !game.shell.celebrationPause) {
                penDown(120, 146); // this seat's own continue
                penUp(120, 146);
            } else if (!m.awaitingContinue && strokeThrowable() && own < seat[0].balls.size()) {
                throwStroke(seat[0].balls[own++]);
            }
        } else if (m.currentPlayer == 1 && !m.awaitingContinue && other < seat[1].balls.size() &&
                   static_cast<int64_t>(other) == liveOtherBallsArrived() &&
                   game.ballLogs.seats[1].ballCount == static_cast<int32_t>(other)) {
            EXPECT_TRUE(liveOthersTurn());
            // The board's event of the other seat's next ball.
            const int64_t n = static_cast<int64_t>(own + other) + 1;
            ASSERT_TRUE(liveOtherBall(n, boardBall(seat[1].balls[other], n, 2).dump(), reason))
                << reason;
            ++other;
            if (other == seat[1].balls.size()) {
                liveOtherGameEnded(otherEnded);
            }
        }
        onTickTimer();
        int64_t n = 0;
        std::string body;
        while (liveStrokeToSend(n, body)) {
            sent.push_back({n, body});
            const size_t which = sent.size() - 1;
            ASSERT_LT(which, seat[0].balls.size());
            if (which + 1 < seat[0].balls.size()) {
                // The board's answer, at once; the last ball's waits.
                ASSERT_TRUE(
                    liveStrokeAnswered(n, boardBall(seat[0].balls[which], n, 1).dump(), "", reason))
                    << reason;
            } else {
                lastOwnN = n;
            }
        }
        ASSERT_EQ(liveProblem(), "");
    }
    for (int i = 0; i < 200; ++i) {
        onTickTimer();
    }
    ASSERT_TRUE(liveMatchFinished());
    EXPECT_EQ(game.match.sheets[0].totals[9], seat[0].score);
    EXPECT_EQ(game.match.sheets[1].totals[9], seat[1].score);

    // Each stroke went with its place in the match and the stroke itself.
    ASSERT_EQ(sent.size(), seat[0].balls.size());
    const HistoryBall& first = seat[0].balls[0];
    json body = json::parse(sent[0].body);
    EXPECT_EQ(sent[0].n, 1);
    EXPECT_EQ(body["pen_down"], json::array({first.penDown.x, first.penDown.y}));
    EXPECT_EQ(body["pen_up"], json::array({first.penUp.x, first.penUp.y}));
    EXPECT_EQ(body["points"].size(), first.points.size());
    // Each has its number in the match's order: seat 1's frame, then seat
    // 2's, frame by frame.
    for (size_t k = 0; k < sent.size(); ++k) {
        int64_t before = static_cast<int64_t>(k);
        for (const HistoryBall& b : seat[1].balls) {
            before += b.frame < seat[0].balls[k].frame ? 1 : 0;
        }
        EXPECT_EQ(sent[k].n, before + 1) << "seat 1's ball " << k + 1;
    }
    EXPECT_EQ(sent.back().n, lastOwnN);

    // Both games are finished and neither is in the history: they wait in
    // the saved balls for the board's end of them.
    EXPECT_TRUE(historyLines().empty());
    const std::vector<uint8_t> bytes = readBytes(BALLS_FILE_NAME);
    const std::string balls(bytes.begin(), bytes.end());
    EXPECT_NE(balls.find("\"id\":\"00000000000abc01\""), std::string::npos) << balls;
    EXPECT_EQ(json::parse(balls)["seats"].size(), 2u);

    // The board's answer to the last stroke carries its time: seat 1's game
    // enters the history as the board writes it.
    ASSERT_TRUE(liveStrokeAnswered(lastOwnN, boardBall(seat[0].balls.back(), lastOwnN, 1).dump(),
                                   ownEnded, reason))
        << reason;
    EXPECT_EQ(historyLines(), std::vector<std::string>{boardLine(0, ownEnded)});

    // The board's over names the other game's id: it follows, with the time
    // of its last ball's event.
    const std::vector<std::string> over = {boardLine(0, ownEnded), boardLine(1, otherEnded)};
    ASSERT_TRUE(liveMatchOver(over, reason)) << reason;
    EXPECT_EQ(historyLines(), over);
    EXPECT_TRUE(liveLinesAgree(over, reason)) << reason;
    // A board's line that is not the game's is told.
    std::vector<std::string> otherwise = over;
    otherwise[1] = boardLine(1, "2027-01-03T08:00:09.000Z");
    EXPECT_FALSE(liveLinesAgree(otherwise, reason));
    EXPECT_NE(reason.find("seat 2's game is not the board's"), std::string::npos) << reason;
}

TEST_F(LiveSeat, TheBoardsWordIsHeldToTheGame) {
    std::string initials;
    ASSERT_TRUE(liveInitialsEntered(initials));
    std::string reason;
    // The board's values are checked before the match starts.
    EXPECT_FALSE(startLiveMatch({2, {"ANE", initials}, 9, 1, "00000000000abc02"}, reason));
    EXPECT_NE(reason.find("outside 1..8"), std::string::npos) << reason;
    EXPECT_FALSE(startLiveMatch({2, {"ANE", initials}, 4, 1, "abc02"}, reason));
    EXPECT_NE(reason.find("not 16 hex digits"), std::string::npos) << reason;
    EXPECT_FALSE(liveMatchActive());
    ASSERT_TRUE(startLiveMatch(
        {2, {seat[0].initials, initials}, seat[0].oil, seat[0].throwDifficulty, "00000000000abc02"},
        reason))
        << reason;
    EXPECT_TRUE(liveOthersTurn()) << "seat 1 throws first";
    // A ball out of order is refused with what was due.
    EXPECT_FALSE(liveOtherBall(2, boardBall(seat[0].balls[0], 2, 1).dump(), reason));
    EXPECT_EQ(reason, "the board sent ball 2 of the other seat where ball 1 was due");
    // A ball whose pins the rules do not knock down stops the feed, with the
    // replay's reason.
    HistoryBall forged = seat[0].balls[0];
    forged.down = static_cast<uint16_t>(forged.down ^ 1);
    ASSERT_TRUE(liveOtherBall(1, boardBall(forged, 1, 1).dump(), reason)) << reason;
    for (int i = 0; i < 400 && liveProblem().empty(); ++i) {
        onTickTimer();
    }
    EXPECT_NE(liveProblem().find("ball 1: its pen points knock down"), std::string::npos)
        << liveProblem();
    // An answer to a stroke that was never sent is told.
    EXPECT_FALSE(liveStrokeAnswered(1, boardBall(seat[0].balls[0], 1, 2).dump(), "", reason));
    EXPECT_NE(reason.find("which was not sent"), std::string::npos) << reason;
}

} // namespace
