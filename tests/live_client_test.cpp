// The live match without a board: the links, the event stream read from
// pieces of any size and reopened after its last event by the transport, the
// script's wait other, and one seat of the two-player golden match played
// through the shell's requests, answers and events with the test as the
// board: the whole match, the board's ball standing over the device's, the
// answers and events case by case, and the kept seat resumed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "data_dir_fixture.h"
#include "headless_fixture.h"
#include "line/line_writer.h"
#include "platform/files.h"
#include "ports/headless/script.h"
#include "ports/send/board_client.h"
#include "ports/send/board_http.h"
#include "ports/send/board_rules.h"
#include "ports/send/event_stream.h"
#include "ports/send/live_client.h"
#include "ports/send/live_transport.h"
#include "record/finished_games.h"
#include "record/history.h"
#include "shell/game_api.h"
#include "shell/menu_panel.h"
#include "sim/ball_log.h"
#include "sim/game_score.h"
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
    static constexpr LiveMatchClient CLIENT = {beginLiveRun, resumeLiveRun, afterLiveCommand,
                                               waitForOther, endLiveRun,    closeLiveRun};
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

constexpr const char* MATCH = "0123456789abcdef";
constexpr const char* TOKEN = "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT"; // 43
constexpr const char* JOIN = "JJJJJJJJJJJJJJJJJJJJJJ";                       // 22
constexpr const char* BOARD = "http://127.0.0.1:9";

// A watched match on a board of the loopback that drops its stream after
// each event: the transport opens it again each time, after the last event
// the shell took, and the shell takes every event once.
TEST(LiveTransport, ADroppedStreamIsOpenedAgainAfterItsLastEvent) {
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
    const std::string board = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    std::vector<std::string> asked; // each request's line
    std::thread fake([&] {
        for (int connection = 0; connection < 4; ++connection) {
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
            const std::string line = request.substr(0, request.find(" HTTP/"));
            asked.push_back(line);
            std::string reply;
            if (line.find("/events") == std::string::npos) {
                const std::string body =
                    std::string("{\"match\":\"") + MATCH +
                    "\",\"state\":\"playing\",\"oil\":4,\"throw_difficulty\":1,\"seats\":[{"
                    "\"seat\":"
                    "1,\"initials\":\"ABC\"},{\"seat\":2,\"initials\":\"XYZ\"}],\"next\":{\"seat\":"
                    "1,\"n\":1},\"balls\":[],\"events\":1}";
                reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            } else {
                const int next = std::stoi(line.substr(line.find("after=") + 6)) + 1;
                reply = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                        "Connection: close\r\n\r\nretry: 10\n: hello\n";
                const char* kind = next == 2 ? "away" : next == 3 ? "back" : "abandoned";
                reply +=
                    "id: " + std::to_string(next) + "\nevent: " + kind + "\ndata: {\"seat\":1}\n\n";
                // Half of the next event, cut off by the drop: never told.
                reply += "id: 99\nevent: ball\ndata: {\"n\":99";
            }
            (void)::write(client, reply.data(), reply.size());
            ::close(client);
        }
    });

    std::string reason;
    liveLeave(); // an earlier test's
    {
        LiveTransport transport;
        EXPECT_TRUE(liveBeginWatch(board + "/?watch=match:" + MATCH, reason)) << reason;
        const int64_t until = liveClockMs() + 10000;
        while (liveStatus().phase != LivePhase::Abandoned && liveClockMs() < until) {
            transport.pumpWaiting(100);
        }
        EXPECT_EQ(transport.streamConnections(), 3);
    }
    fake.join();
    ::close(server);
    EXPECT_EQ(liveStatus().phase, LivePhase::Abandoned);
    const std::string events = std::string("GET /api/matches/") + MATCH + "/events?after=";
    EXPECT_EQ(asked, (std::vector<std::string>{std::string("GET /api/matches/") + MATCH,
                                               events + "1", events + "2", events + "3"}));
    liveLeave();
}

// A board on the loopback that the test takes away and brings back on the
// same port: it makes a match, tells the join, and answers each stroke with
// the ball the device rolled (as a board that agrees); its stream stays open
// until the board goes.
class LoopbackBoard {
  public:
    LoopbackBoard() {
        listen(0);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackBoard() {
        stopping_ = true;
        close();
        thread_.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Connections refused from now on, and the stream open now dropped.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (server_ >= 0) {
            ::shutdown(server_, SHUT_RDWR);
            ::close(server_);
            server_ = -1;
        }
        if (stream_ >= 0) {
            ::shutdown(stream_, SHUT_RDWR);
        }
    }
    void reopen() { listen(port_); }
    std::vector<std::string> strokes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return strokes_;
    }
    std::function<json(const json& stroke)> ballFor;

  private:
    void listen(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0) {
            ::close(fd);
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = ntohs(address.sin_port);
        server_ = fd;
    }
    void serve() {
        while (!stopping_) {
            int fd = -1;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                fd = server_;
            }
            pollfd p{fd, POLLIN, 0};
            if (fd < 0 || ::poll(&p, 1, 20) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0) {
                answer(client);
            }
        }
    }
    void answer(int client) {
        std::string request;
        char buffer[8192];
        size_t body = std::string::npos;
        size_t length = 0;
        while (body == std::string::npos || request.size() < body + length) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(client);
                return;
            }
            request.append(buffer, static_cast<size_t>(got));
            const size_t end = request.find("\r\n\r\n");
            if (body == std::string::npos && end != std::string::npos) {
                body = end + 4;
                const size_t at = request.find("Content-Length: ");
                length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
            }
        }
        const std::string line = request.substr(0, request.find(" HTTP/"));
        const std::string text = request.substr(body);
        const auto reply = [client](int status, const std::string& answerBody) {
            const std::string out = "HTTP/1.1 " + std::to_string(status) +
                                    " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(answerBody.size()) +
                                    "\r\nConnection: close\r\n\r\n" + answerBody;
            (void)::write(client, out.data(), out.size());
            ::close(client);
        };
        if (line == "POST /api/matches") {
            reply(201, json({{"match", MATCH},
                             {"seat", 1},
                             {"token", TOKEN},
                             {"join", JOIN},
                             {"game", "00000000000abc01"}})
                           .dump());
        } else if (line.find("/events") != std::string::npos) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
            const std::string joined =
                line.find("after=0") != std::string::npos
                    ? "id: 1\nevent: joined\ndata: {\"seat\":2,\"initials\":\"XYZ\"}\n\n"
                    : ": again\n";
            (void)::write(client, head.data(), head.size());
            (void)::write(client, joined.data(), joined.size());
            std::lock_guard<std::mutex> lock(mutex_);
            stream_ = client; // held open until the board goes
        } else if (line.find("/balls") != std::string::npos) {
            const json stroke = json::parse(text);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                strokes_.push_back(text);
            }
            reply(201, json({{"ball", ballFor(stroke)}, {"score", 0}}).dump());
        } else {
            reply(404, "{}");
        }
    }

    std::mutex mutex_;
    int server_ = -1;
    int stream_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::string> strokes_;
    std::thread thread_;
};

// One seat of the golden two-player match played here, in this process,
// with the board's side played by the test: its answers to the requests the
// shell asks for, and its events.
class LiveSeat : public DataDirTest {
  protected:
    HistoryGame seat[2];
    int64_t now = 1000; // the port's clock
    int64_t lastEvent = 0;
    static inline std::vector<std::string> released; // the hook's, as "ID SCORE"
    static inline bool historyHadIt = false;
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
        released.clear();
        historyHadIt = false;
        onLiveGameReleased([](const std::string& folder, const std::string& id, int32_t score) {
            released.push_back(id + " " + std::to_string(score));
            for (const HistoryGame& g : readHistoryFile(folder + HISTORY_FILE_NAME).games) {
                historyHadIt = historyHadIt || sentGameId(g.id) == id;
            }
        });
        openGame(binding);
    }

    void TearDown() override {
        onLiveGameReleased(nullptr);
        liveLeave();
        closeGame(nullptr);
        DataDirTest::TearDown();
    }

    LiveRequest ask() {
        LiveRequest r;
        EXPECT_TRUE(liveNextRequest(r, now)) << "a request is due";
        return r;
    }

    void answer(const LiveRequest& r, int32_t status, const json& body) {
        liveAnswer(r.tag, status, body.is_null() ? "" : body.dump(), 0, now);
    }

    void event(const std::string& kind, const json& data) {
        liveStreamEvent(std::to_string(++lastEvent), kind, data.dump());
    }

    static json boardBall(const HistoryBall& b, int64_t n, int32_t seatNumber) {
        HistoryGame one{};
        one.balls = {b};
        json ball = json::parse(historyGameLine(one))["balls"][0];
        ball["n"] = n;
        ball["seat"] = seatNumber;
        return ball;
    }

    // The board's match under way, as a look-up of it answers: the golden
    // match's two seats, seat 1's ball n due next, the balls the board holds
    // and its last event.
    json playingMatch(int64_t n, const std::vector<json>& balls, int64_t events) const {
        return {{"match", MATCH},
                {"state", "playing"},
                {"oil", seat[0].oil},
                {"throw_difficulty", seat[0].throwDifficulty},
                {"seats",
                 {{{"seat", 1}, {"initials", seat[0].initials}},
                  {{"seat", 2}, {"initials", seat[1].initials}}}},
                {"next", {{"seat", 1}, {"n", n}}},
                {"balls", balls},
                {"events", events}};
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

    // Seat 1 of the golden match created on the board and seat 2 joined.
    void createAndJoin() {
        game.settings.laneOil = seat[0].oil;
        game.settings.throwDifficulty = seat[0].throwDifficulty;
        std::string reason;
        ASSERT_TRUE(liveBeginCreate(std::string(BOARD) + "/board", reason)) << reason;
        EXPECT_EQ(liveStatus().phase, LivePhase::Entering);
        for (char c : seat[0].initials) {
            onTypedKey(c == '-' ? ' ' : c);
        }
        onEnterKey();
        const LiveRequest create = ask();
        EXPECT_EQ(create.method, "POST");
        EXPECT_EQ(create.url, std::string(BOARD) + "/api/matches");
        EXPECT_EQ(json::parse(create.body), json({{"initials", seat[0].initials},
                                                  {"oil", seat[0].oil},
                                                  {"throw_difficulty", seat[0].throwDifficulty},
                                                  {"board", false}}));
        answer(create, 201,
               {{"match", MATCH},
                {"seat", 1},
                {"token", TOKEN},
                {"join", JOIN},
                {"game", "00000000000abc01"}});
        EXPECT_EQ(liveStatus().phase, LivePhase::WaitingForFriend);
        liveStreamOpened();
        event("joined", {{"seat", 2}, {"initials", seat[1].initials}});
        EXPECT_EQ(liveStatus().phase, LivePhase::Playing);
    }

    // Ticks until the board's answer to this seat's next stroke is asked
    // for (the stroke thrown), or at most ticks.
    bool strokeAsked(LiveRequest& r, int ticks = 400) {
        for (int i = 0; i < ticks; ++i) {
            onTickTimer();
            if (liveNextRequest(r, now)) {
                return true;
            }
        }
        return false;
    }

    void tickUntilStill(int ticks = 400) {
        for (int i = 0;
             i < ticks && (game.flags.ballRolling || game.flags.pinsFlying || liveOthersTurn() ||
                           game.shell.celebrationKind != 0 || game.shell.celebrationPause);
             ++i) {
            onTickTimer();
        }
    }
};

TEST_F(LiveSeat, AWholeMatchEndsWithTheBoardsLinesAndOnlyThisSeatsHighScore) {
    createAndJoin();
    const LiveStatus start = liveStatus();
    EXPECT_EQ(start.seat, 1);
    EXPECT_EQ(start.link, "") << "seat 2 is taken: no link to send";
    EXPECT_EQ(start.ownLink,
              std::string(BOARD) + "/?match=" + MATCH + "&join=" + JOIN + "#seat=1&token=" + TOKEN);
    EXPECT_EQ(liveStreamUrl(),
              std::string(BOARD) + "/api/matches/" + MATCH + "/events?after=0&token=" + TOKEN);
    // The kept seat, readable by its owner alone: it holds the token.
    struct stat info {};
    ASSERT_EQ(::stat(file("zdlive.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(readAll(file("zdlive.json")).find(TOKEN), std::string::npos);

    const std::string ownEnded = "2027-01-03T08:00:01.234Z";
    const std::string otherEnded = "2027-01-03T08:00:05.678Z";
    size_t own = 0;
    size_t other = 0;
    int64_t n = 0;
    bool waitingSeen = false;
    std::vector<int64_t> sentN;
    LiveRequest lastStroke;
    json lastAnswer;
    for (int i = 0; i < 100000 && !(game.match.matchOver && !game.flags.pinsFlying); ++i) {
        const MatchRecord& m = game.match;
        const bool still = !game.flags.ballRolling && !game.flags.pinsFlying && menuPanelAway();
        if (m.currentPlayer == 0 && still && !liveOthersTurn()) {
            if (m.awaitingContinue && game.shell.celebrationKind == 0 &&
                !game.shell.celebrationPause) {
                penDown(120, 146); // this seat's own continue
                penUp(120, 146);
            } else if (!m.awaitingContinue && strokeThrowable() && own < seat[0].balls.size()) {
                throwStroke(seat[0].balls[own++]);
            }
        } else if (m.currentPlayer == 1 && !m.awaitingContinue && still &&
                   other < seat[1].balls.size() &&
                   static_cast<int64_t>(other) == liveOtherBallsArrived() &&
                   game.ballLogs.seats[1].ballCount == static_cast<int32_t>(other)) {
            if (!waitingSeen) {
                onTickTimer();
                EXPECT_EQ(liveStatus().notice, "Waiting for " + seat[1].initials);
                EXPECT_EQ(std::string(game.laneView.notice), "WAITING FOR " + seat[1].initials);
                // The lane is the board's: this device's stroke throws nothing.
                throwStroke(seat[0].balls[0]);
                EXPECT_FALSE(game.flags.ballRolling);
                waitingSeen = true;
            }
            json data = {{"ball", boardBall(seat[1].balls[other], ++n, 2)}, {"score", 0}};
            if (++other == seat[1].balls.size()) {
                data["ended"] = otherEnded;
            }
            event("ball", data);
        }
        onTickTimer();
        LiveRequest r;
        while (liveNextRequest(r, now)) {
            ASSERT_EQ(r.url, std::string(BOARD) + "/api/matches/" + MATCH + "/balls");
            ASSERT_EQ(r.token, TOKEN);
            const json body = json::parse(r.body);
            sentN.push_back(body["n"].get<int64_t>());
            const size_t which = sentN.size() - 1;
            ASSERT_LT(which, seat[0].balls.size());
            EXPECT_EQ(body["n"], ++n) << "its place in the match's order";
            json data = {{"ball", boardBall(seat[0].balls[which], n, 1)}, {"score", 0}};
            if (which + 1 == seat[0].balls.size()) {
                data["ended"] = ownEnded;
                // The stream may outrun the request's answer: this seat's last
                // ball is answered only once the match is over.
                lastStroke = r;
                lastAnswer = data;
                event("ball", data);
                continue;
            }
            answer(r, 201, data);
            // The board's event of the same ball comes too: it is taken once.
            event("ball", data);
        }
        ASSERT_NE(liveStatus().phase, LivePhase::Failed) << liveStatus().problem;
    }
    for (int i = 0; i < 200; ++i) {
        onTickTimer();
    }
    EXPECT_TRUE(waitingSeen);
    ASSERT_TRUE(liveStatus().finished);
    EXPECT_EQ(game.match.sheets[0].totals[9], seat[0].score);
    EXPECT_EQ(game.match.sheets[1].totals[9], seat[1].score);
    EXPECT_EQ(sentN.size(), seat[0].balls.size());

    // Seat 1's game entered the history with its last ball's answer; seat 2's
    // waits for the board's id of it, in its over.
    EXPECT_EQ(historyLines(), std::vector<std::string>{boardLine(0, ownEnded)});
    const std::vector<std::string> over = {boardLine(0, ownEnded), boardLine(1, otherEnded)};
    event("over", {{"games", over}});
    EXPECT_EQ(historyLines(), over);
    std::string reason;
    EXPECT_TRUE(liveLinesAgree(reason)) << reason;
    EXPECT_EQ(liveStatus().phase, LivePhase::Over);
    EXPECT_EQ(liveStreamUrl(), "");
    EXPECT_FALSE(fs::exists(file("zdlive.json"))) << "the kept seat goes with the match";
    ASSERT_FALSE(lastAnswer.is_null());
    answer(lastStroke, 201, lastAnswer);
    EXPECT_EQ(liveStatus().phase, LivePhase::Over);
    EXPECT_FALSE(fs::exists(file("zdlive.json"))) << "a late answer brings no seat back";
    // The sender was told of each game before the history had it.
    EXPECT_EQ(released,
              (std::vector<std::string>{"00000000000abc01 " + std::to_string(seat[0].score),
                                        "00000000000abc02 " + std::to_string(seat[1].score)}));
    EXPECT_FALSE(historyHadIt);
    // Only this seat's game is in this device's high-score table.
    int ownSlots = 0;
    for (const HighScoreEntry& e : game.highScores.entries) {
        for (int32_t g = 0; g < 2; ++g) {
            const bool total = e.games[g].totals[9] == seat[0].score;
            const bool others =
                std::equal(e.gameInitials[g], e.gameInitials[g] + 3, game.match.initials[1]);
            EXPECT_FALSE(others) << "the other seat's game is in the table";
            ownSlots += total && std::equal(e.gameInitials[g], e.gameInitials[g] + 3,
                                            game.match.initials[0]);
        }
    }
    EXPECT_EQ(ownSlots, 1);
}

// This device rolls the stroke otherwise than the board (its oil moved):
// the board's ball stands, the match is set to the board's balls, and the
// device says so.
TEST_F(LiveSeat, TheBoardsBallStandsWhereTheDevicesRollDiffers) {
    createAndJoin();
    game.settings.laneOil = seat[0].oil == 8 ? 1 : 8; // a fault of this device's
    throwStroke(seat[0].balls[0]);
    LiveRequest r;
    ASSERT_TRUE(strokeAsked(r));
    EXPECT_NE(game.ballLogs.seats[0].balls[0].oil, seat[0].balls[0].oil);
    answer(r, 201, {{"ball", boardBall(seat[0].balls[0], 1, 1)}, {"score", 0}});
    const LiveStatus s = liveStatus();
    EXPECT_EQ(s.phase, LivePhase::Playing);
    EXPECT_NE(s.problem.find("the board's ball stands"), std::string::npos) << s.problem;
    EXPECT_EQ(s.notice, "The board's ball 1 stands");
    const LoggedBall& b = game.ballLogs.seats[0].balls[0];
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 1);
    EXPECT_EQ(b.oil, seat[0].balls[0].oil);
    EXPECT_EQ(b.down, seat[0].balls[0].down);
    EXPECT_EQ(b.lateral, seat[0].balls[0].lateral);
    EXPECT_EQ(game.settings.laneOil, seat[0].oil) << "the match's oil again";
    onTickTimer();
    EXPECT_EQ(std::string(game.laneView.notice), "THE BOARDS BALL STANDS");
}

// What the board says, case by case, on a match under way.
TEST_F(LiveSeat, TheBoardsAnswersAndEventsAreTakenInOrderOnce) {
    createAndJoin();
    const std::string other = seat[1].initials;
    // Away and back tell of the other seat's stream.
    event("away", {{"seat", 2}});
    EXPECT_EQ(liveStatus().notice, other + " is away");
    event("back", {{"seat", 2}});
    EXPECT_EQ(liveStatus().notice, other + " is back");
    for (int i = 0; i < 100; ++i) {
        onTickTimer();
    }
    EXPECT_EQ(liveStatus().notice, "") << "a passing notice passes; it is this seat's turn";
    // An event seen before (a reconnection's overlap) is not taken again.
    liveStreamEvent("1", "joined", json({{"seat", 2}, {"initials", "QQQ"}}).dump());
    EXPECT_EQ(liveStatus().initials[1], other);
    // A dropped stream: "Reconnecting", and the stream named from the last
    // event taken.
    liveStreamLost(0);
    EXPECT_EQ(liveStatus().notice, "Reconnecting");
    EXPECT_EQ(liveStreamUrl(), std::string(BOARD) + "/api/matches/" + MATCH + "/events?after=" +
                                   std::to_string(lastEvent) + "&token=" + TOKEN);
    liveStreamOpened();
    EXPECT_EQ(liveStatus().notice, "");

    // A stroke that finds no board is offered again, the same, after the
    // backoff: 0.5 s, then 1 s, and never before the board's Retry-After.
    throwStroke(seat[0].balls[0]);
    LiveRequest r;
    ASSERT_TRUE(strokeAsked(r));
    const std::string body = r.body;
    const struct {
        int32_t status;
        int64_t retryAfter;
        int64_t pause;
    } failures[] = {{0, 0, 500}, {503, 0, 1000}, {429, 3000, 3000}, {0, 0, 4000}};
    for (const auto& f : failures) {
        liveAnswer(r.tag, f.status, "", f.retryAfter, now);
        EXPECT_EQ(liveStatus().unsent, 1);
        LiveRequest early;
        EXPECT_FALSE(liveNextRequest(early, now + f.pause - 1)) << f.status;
        now += f.pause;
        ASSERT_TRUE(liveNextRequest(r, now)) << f.status;
        EXPECT_EQ(r.body, body) << "the same n, the same stroke";
    }
    answer(r, 200, {{"ball", boardBall(seat[0].balls[0], 1, 1)}, {"score", 0}});
    EXPECT_EQ(liveStatus().unsent, 0);
    EXPECT_EQ(liveStatus().problem, "");
    // The seat's second ball; then the other seat's balls 4 and 3 of the match
    // come the wrong way round: 4 waits for 3.
    tickUntilStill();
    throwStroke(seat[0].balls[1]);
    ASSERT_TRUE(strokeAsked(r));
    // A 409 (not the ball due, as the board sees it): the shell looks the
    // match up; the board's balls hold this device's, so the stroke goes
    // again after a pause.
    const std::string second = r.body;
    answer(r, 409, {{"error", "not the ball due"}, {"next", {{"seat", 1}, {"n", 2}}}});
    r = ask();
    EXPECT_EQ(r.method, "GET");
    answer(r, 200, playingMatch(2, {boardBall(seat[0].balls[0], 1, 1)}, lastEvent));
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 2) << "the lane keeps this device's ball";
    LiveRequest soon;
    EXPECT_FALSE(liveNextRequest(soon, now + 499));
    now += 500;
    r = ask();
    EXPECT_EQ(r.body, second);
    answer(r, 201, {{"ball", boardBall(seat[0].balls[1], 2, 1)}, {"score", 0}});
    tickUntilStill();
    penDown(120, 146);
    penUp(120, 146);
    event("ball", {{"ball", boardBall(seat[1].balls[1], 4, 2)}, {"score", 0}});
    EXPECT_EQ(liveOtherBallsArrived(), 0);
    event("ball", {{"ball", boardBall(seat[1].balls[0], 3, 2)}, {"score", 0}});
    EXPECT_EQ(liveOtherBallsArrived(), 2);
    for (int i = 0; i < 1000 && game.ballLogs.seats[1].ballCount < 2; ++i) {
        onTickTimer();
    }
    EXPECT_EQ(game.ballLogs.seats[1].ballCount, 2);
    EXPECT_EQ(game.ballLogs.seats[1].balls[0].down, seat[1].balls[0].down);
    // A stroke the board's rules refuse: the board's match stands, and this
    // device's roll of it is undone.
    tickUntilStill();
    ASSERT_EQ(game.match.currentPlayer, 0);
    throwStroke(seat[0].balls[2]);
    ASSERT_TRUE(strokeAsked(r));
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 3);
    answer(r, 422, {{"reason", "ball 5: a point off the screen"}});
    r = ask();
    EXPECT_EQ(r.method, "GET");
    answer(r, 200,
           playingMatch(5,
                        {boardBall(seat[0].balls[0], 1, 1), boardBall(seat[0].balls[1], 2, 1),
                         boardBall(seat[1].balls[0], 3, 2), boardBall(seat[1].balls[1], 4, 2)},
                        lastEvent));
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 2);
    EXPECT_EQ(game.ballLogs.seats[1].ballCount, 2);
    EXPECT_EQ(liveStatus().unsent, 0);
    EXPECT_NE(liveStatus().problem.find("ball 5: the board's rules refuse the stroke"),
              std::string::npos)
        << liveStatus().problem;
    EXPECT_EQ(liveStatus().phase, LivePhase::Playing);
    // The Options page's oil and throw difficulty stay the match's.
    game.shell.menuOpen = true;
    game.shell.panelX = PANEL_OPEN_X;
    game.shell.menuPage = PAGE_OPTIONS;
    for (int32_t x = PANEL_OPEN_X + 10; x <= PANEL_OPEN_X + 66; x += 8) {
        tapMenuPage(x, 126);
        tapMenuPage(x, 142);
    }
    EXPECT_EQ(game.settings.laneOil, seat[0].oil);
    EXPECT_EQ(game.settings.throwDifficulty, seat[0].throwDifficulty);
    game.shell.menuOpen = false;
    // A stream the board refuses for this seat ends the match here.
    liveStreamLost(401);
    EXPECT_EQ(liveStatus().phase, LivePhase::Failed);
    EXPECT_EQ(liveStreamUrl(), "");
    LiveRequest none;
    EXPECT_FALSE(liveNextRequest(none, now + 100000));
}

// The seat kept in zdlive.json is resumed at the next start: the match is
// rebuilt from the board's balls, followed from the last event taken, and
// the stroke thrown before the kill goes again.
TEST_F(LiveSeat, AKeptSeatIsResumedFromTheBoardsBalls) {
    createAndJoin();
    throwStroke(seat[0].balls[0]);
    LiveRequest r;
    ASSERT_TRUE(strokeAsked(r));
    answer(r, 201, {{"ball", boardBall(seat[0].balls[0], 1, 1)}, {"score", 0}});
    tickUntilStill();
    throwStroke(seat[0].balls[1]);
    ASSERT_TRUE(strokeAsked(r));
    const std::string unsent = r.body;
    const int64_t keptEvent = lastEvent;
    // The process ends here, the second stroke unanswered.
    closeGame(nullptr);
    openGame(binding);
    ASSERT_TRUE(liveSavedMatchOpen());
    ASSERT_TRUE(liveResumeSaved());
    r = ask();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, std::string(BOARD) + "/api/matches/" + MATCH);
    answer(r, 200, playingMatch(2, {boardBall(seat[0].balls[0], 1, 1)}, keptEvent + 1));
    const LiveStatus s = liveStatus();
    ASSERT_EQ(s.phase, LivePhase::Playing) << s.problem;
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 1);
    EXPECT_EQ(game.match.sheets[0].framePins[0], pinCount(seat[0].balls[0].down));
    EXPECT_EQ(liveStreamUrl(), std::string(BOARD) + "/api/matches/" + MATCH + "/events?after=" +
                                   std::to_string(keptEvent) + "&token=" + TOKEN);
    r = ask();
    EXPECT_EQ(r.body, unsent);
    answer(r, 201, {{"ball", boardBall(seat[0].balls[1], 2, 1)}, {"score", 0}});
    for (int i = 0; i < 400 && game.ballLogs.seats[0].ballCount < 2; ++i) {
        onTickTimer();
    }
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 2) << "the board's answer is played on the lane";
    // Leaving it gives the player's own settings back.
    liveLeave();
    EXPECT_FALSE(fs::exists(file("zdlive.json")));
    EXPECT_EQ(game.settings.laneOil, seat[0].oil) << "the oil the player had when the match began";
}

// A stroke thrown while the board cannot be reached waits on this device,
// the lane saying "Reconnecting", and goes once the board is back: once,
// the same stroke, through the transport on the loopback.
TEST_F(LiveSeat, AStrokeThrownWhileTheBoardIsAwayGoesOnceItIsBack) {
    LoopbackBoard board;
    board.ballFor = [this](const json& stroke) {
        return boardBall(gameOfLog(game.ballLogs.seats[0], 0).balls.front(),
                         stroke["n"].get<int64_t>(), 1);
    };
    LiveTransport transport;
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            transport.pumpWaiting(20);
            onTickTimer();
        }
        return done();
    };
    std::string reason;
    ASSERT_TRUE(liveBeginCreate(board.address(), reason)) << reason;
    onEnterKey();
    ASSERT_TRUE(pumpUntil([] { return liveStatus().phase == LivePhase::Playing; }))
        << liveStatus().problem;
    board.close();
    ASSERT_TRUE(pumpUntil([] { return liveStatus().notice == "Reconnecting"; }));
    throwStroke(seat[0].balls[0]);
    ASSERT_TRUE(
        pumpUntil([] { return liveStatus().unsent == 1 && !liveStatus().problem.empty(); }));
    EXPECT_NE(liveStatus().problem.find("ball 1: the board cannot be reached"), std::string::npos)
        << liveStatus().problem;
    EXPECT_TRUE(board.strokes().empty());
    board.reopen();
    ASSERT_TRUE(pumpUntil([] { return liveStatus().unsent == 0 && liveStatus().connected; }))
        << liveStatus().problem;
    ASSERT_EQ(board.strokes().size(), 1u);
    EXPECT_EQ(json::parse(board.strokes()[0])["n"], 1);
    EXPECT_EQ(liveStatus().problem, "");
    EXPECT_EQ(liveStatus().phase, LivePhase::Playing);
}

// The seat's own link continues it on another device: the match is rebuilt
// there from the board's balls and followed from the board's last event; a
// link of a match whose seat 2 is taken is watched, on a copy of the game that
// leaving gives back.
TEST_F(LiveSeat, TheOwnLinkContinuesTheSeatAndATakenMatchIsWatched) {
    createAndJoin();
    throwStroke(seat[0].balls[0]);
    LiveRequest r;
    ASSERT_TRUE(strokeAsked(r));
    answer(r, 201, {{"ball", boardBall(seat[0].balls[0], 1, 1)}, {"score", 0}});
    const std::string own = liveStatus().ownLink;
    const json match = playingMatch(2, {boardBall(seat[0].balls[0], 1, 1)}, 5);
    // Another device: a folder of its own with nothing kept.
    closeGame(nullptr);
    fs::remove(file("zdlive.json"));
    openGame(binding);
    std::string reason;
    ASSERT_TRUE(liveBeginJoin(own, reason)) << reason;
    r = ask();
    EXPECT_EQ(r.url, std::string(BOARD) + "/api/matches/" + MATCH);
    answer(r, 200, match);
    LiveStatus s = liveStatus();
    ASSERT_EQ(s.phase, LivePhase::Playing) << s.problem;
    EXPECT_EQ(s.seat, 1);
    EXPECT_FALSE(s.watching);
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 1);
    EXPECT_EQ(liveStreamUrl(),
              std::string(BOARD) + "/api/matches/" + MATCH + "/events?after=5&token=" + TOKEN);
    EXPECT_TRUE(fs::exists(file("zdlive.json"))) << "the seat is kept on this device now";
    tickUntilStill();
    throwStroke(seat[0].balls[1]);
    ASSERT_TRUE(strokeAsked(r));
    EXPECT_EQ(r.token, TOKEN);
    EXPECT_EQ(json::parse(r.body)["n"], 2);
    liveLeave();

    // The join link of a match whose seat 2 is taken: it is watched.
    const MatchRecord before = game.match;
    LiveLink link;
    link.board = BOARD;
    link.match = MATCH;
    link.join = JOIN;
    ASSERT_TRUE(liveBeginJoin(liveLinkText(link), reason)) << reason;
    r = ask();
    answer(r, 200, match);
    s = liveStatus();
    EXPECT_EQ(s.phase, LivePhase::Playing) << s.problem;
    EXPECT_TRUE(s.watching);
    EXPECT_EQ(s.seat, 0);
    EXPECT_EQ(liveStreamUrl(), std::string(BOARD) + "/api/matches/" + MATCH + "/events?after=5");
    EXPECT_TRUE(liveOthersTurn()) << "a watcher's pen throws nothing";
    lastEvent = 5; // the board's, which the watch went on from
    event("ball", {{"ball", boardBall(seat[0].balls[1], 2, 1)}, {"score", 0}});
    for (int i = 0; i < 400 && game.ballLogs.seats[0].ballCount < 2; ++i) {
        onTickTimer();
    }
    EXPECT_EQ(game.ballLogs.seats[0].ballCount, 2) << "both seats' balls come from the board";
    liveLeave();
    EXPECT_EQ(std::memcmp(&game.match, &before, sizeof before), 0)
        << "the player's own match is back as it was";
}

} // namespace
