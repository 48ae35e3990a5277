// Two headless runners play a whole live match through a real board on
// 127.0.0.1 (SQLite in a scratch folder, or PostgreSQL under pg_virtualenv,
// as the board.postgres test runs it): one creates the match and prints
// its link, the other joins by it; each plays its own seat's strokes and
// waits for the other's balls. Both end with the same two score sheets, and
// with exactly the board's lines of the two games in their histories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "data/game_data.h"
#include "fresh_database.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace board_test;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Seat 1 bowls a strike at every ball, straight up the lane (a perfect game:
// one ball a frame, three in the tenth); seat 2 the golden two-player match's
// stroke, which knocks down 8 pins and then none in every frame.
constexpr const char* STRIKE =
    "stroke 149 248 149 248 149 218 149 188 149 158 149 128 149 98 149 71";
constexpr const char* STROKE =
    "stroke 120 248 120 248 123 218 126 188 129 158 132 128 135 98 138 71";
constexpr int FRAMES = 10;
constexpr auto RUN_BOUND = 120s;

// A seat's frame as a script plays it: 'B' a ball, 'C' the continue.
std::string seatFrame(int seat, int frame) {
    if (seat == 1) {
        return frame < FRAMES ? "BC" : "BBCBC"; // the tenth: strike, strike, continue, strike
    }
    return "BBC";
}

// Each seat bowls its frame, then waits for the other seat's balls of its
// frame and lets them play out on its screen (seat 2 the other way round):
// from its initials, or, for a run that resumes the seat, from frame first.
std::string seatScript(int seat, int first = 1, int last = FRAMES) {
    std::string s = first > 1   ? ""
                    : seat == 1 ? "key a\nkey b\nkey c\nkey enter\ntick 12\n"
                                : "key x\nkey y\nkey z\nkey enter\ntick 12\n";
    for (int f = first; f <= last; ++f) {
        std::string own;
        for (char step : seatFrame(seat, f)) {
            own += step == 'B' ? std::string(seat == 1 ? STRIKE : STROKE) + "\nwait 4000\n"
                               : "tap 120 146   # continue\ntick 12\n";
        }
        std::string other;
        for (char step : seatFrame(3 - seat, f)) {
            other += step == 'B' ? "wait other\n" : "";
        }
        other += "wait 20000\n";
        s += "# frame " + std::to_string(f) + "\n" + (seat == 1 ? own + other : other + own);
    }
    return s;
}

// The balls the board has taken, from its log.
int ballsTaken(const std::string& log) {
    int n = 0;
    for (size_t at = log.find("/balls 201"); at != std::string::npos;
         at = log.find("/balls 201", at + 1)) {
        ++n;
    }
    return n;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> gameLines(const fs::path& history) {
    std::vector<std::string> lines;
    std::ifstream in(history);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// A headless runner as a process of its own, its standard output kept in a
// pipe (the creator's link) and its standard error in a file.
class Runner {
  public:
    Runner(std::vector<std::string> args, const fs::path& err) {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        out_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        args.insert(args.begin(), {ZANDREL_PROGRAM, "--headless"});
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, ZANDREL_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            throw std::runtime_error("spawn");
        }
    }
    ~Runner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    void signal(int number) const { ::kill(pid_, number); }
    // Killed and reaped: it leaves what a crash leaves.
    void killNow() {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // The first line of standard output (blocks until it comes or the
    // runner ends).
    std::string firstLine() {
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    // The exit status, or -1 when the runner is still going at the deadline
    // (it is then killed).
    int wait(std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class HeadlessLiveMatch : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zandrel-live-match-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        for (const char* d : {"board", "one", "two"}) {
            fs::create_directories(scratch / d);
        }
        if (GetParam() == "sqlite") {
            url = "sqlite:" + (scratch / "board" / "board.sqlite").string();
            return;
        }
        if (!std::getenv("PGHOST") || !std::getenv("PGVERSION")) {
            GTEST_SKIP() << "PostgreSQL runs only under pg_virtualenv: the board.postgres test "
                            "starts one";
        }
        std::string database = "headless_";
        for (char c : std::string(testing::UnitTest::GetInstance()->current_test_info()->name())) {
            database += std::isalnum(static_cast<unsigned char>(c))
                            ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                            : '_';
        }
        database.resize(std::min<size_t>(database.size(), 63)); // a name's bound
        makeFreshDatabase(database);
        if (HasFatalFailure()) {
            return;
        }
        url = "dbname=" + database;
    }
    void TearDown() override { fs::remove_all(scratch); }

    std::unique_ptr<BoardProcess> startBoard() {
        return std::make_unique<BoardProcess>(
            std::vector<std::string>{"--db", url, "--data-dir", (scratch / "board").string()});
    }

    // Seat 1's runner creates the match on the board at address and prints
    // its link; seat 2's joins by that link. Each plays its own script
    // (one.txt, two.txt) in its own data folder, seat 1 with its options
    // after those. A link that is not the match's on that board starts no
    // seat 2.
    struct Seats {
        std::unique_ptr<Runner> creator;
        std::unique_ptr<Runner> joiner;
        std::string link;
        std::string match; // the link's match id
    };
    Seats startSeats(const std::string& address, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"--create",   address,
                                      "--script",   (scratch / "one.txt").string(),
                                      "--data-dir", (scratch / "one").string()};
        args.insert(args.end(), options.begin(), options.end());
        Seats seats;
        seats.creator = std::make_unique<Runner>(args, scratch / "one.err");
        seats.link = seats.creator->firstLine();
        const std::string prefix = address + "/?match=";
        if (seats.link.rfind(prefix, 0) != 0) {
            return seats;
        }
        seats.match = seats.link.substr(prefix.size(), 16);
        seats.joiner = std::make_unique<Runner>(
            std::vector<std::string>{"--join", seats.link, "--script",
                                     (scratch / "two.txt").string(), "--data-dir",
                                     (scratch / "two").string()},
            scratch / "two.err");
        return seats;
    }

    fs::path scratch;
    std::string url;
};

TEST_P(HeadlessLiveMatch, TwoRunnersPlayAWholeMatchAndBothEndAsTheBoard) {
    const auto started = startBoard();
    BoardProcess& board = *started;
    const std::string address = "http://127.0.0.1:" + std::to_string(board.port());
    std::ofstream(scratch / "one.txt") << seatScript(1);
    std::ofstream(scratch / "two.txt") << seatScript(2);

    const auto deadline = std::chrono::steady_clock::now() + RUN_BOUND;
    const Seats seats = startSeats(address);
    ASSERT_TRUE(seats.joiner) << seats.link << readText(scratch / "one.err");
    const std::string& match = seats.match;
    EXPECT_EQ(seats.creator->wait(deadline), 0) << readText(scratch / "one.err");
    EXPECT_EQ(seats.joiner->wait(deadline), 0) << readText(scratch / "two.err");
    EXPECT_EQ(seats.creator->firstLine(), "") << "the link is the creator's one line of output";

    // The board's own end of the match: its state, and the over event's
    // lines of the two games after every ball's event.
    Client client(board.port(), 10s);
    const Answer state = client.send("GET", "/api/matches/" + match);
    ASSERT_EQ(state.status, 200) << state.body;
    EXPECT_EQ(json::parse(state.body)["state"], "over");
    const MatchEvents events = matchEvents(board.port(), match);
    ASSERT_EQ(events.stream.status, 200);
    EXPECT_EQ(events.balls, 12 + 2 * FRAMES);
    const std::vector<std::string>& overLines = events.overLines;
    ASSERT_EQ(overLines.size(), 2u) << events.stream.body;

    // Each device's history holds both games, byte for byte the board's
    // (each adds its own game first, once the board has timed its last
    // ball).
    const std::set<std::string> board_games(overLines.begin(), overLines.end());
    for (const char* device : {"one", "two"}) {
        const std::vector<std::string> lines = gameLines(scratch / device / "zdhistory.jsonl");
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), board_games) << device;
        EXPECT_EQ(lines.size(), 2u) << device;
    }
    const json first = json::parse(overLines[0]);
    const json second = json::parse(overLines[1]);
    EXPECT_EQ(first["initials"], "ABC");
    EXPECT_EQ(second["initials"], "XYZ");
    EXPECT_EQ(first["opponent_difficulty"], 1);

    // And the same two score sheets, those the lines score.
    MatchRecord sheets[2];
    for (int d = 0; d < 2; ++d) {
        const std::string bytes = readText(scratch / (d == 0 ? "one" : "two") / "zdsave0.dat");
        ASSERT_EQ(bytes.size(), sizeof(MatchRecord));
        std::memcpy(&sheets[d], bytes.data(), sizeof(MatchRecord));
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(std::memcmp(&sheets[0].sheets[s], &sheets[1].sheets[s], sizeof(ScoreSheet)), 0)
            << "seat " << s + 1;
        EXPECT_TRUE(sheets[0].sheets[s].finished);
        EXPECT_EQ(sheets[0].sheets[s].totals[9], (s == 0 ? first : second)["score"].get<int>());
    }
    EXPECT_EQ(first["score"], 300);
    EXPECT_EQ(second["score"], 80);
}

// A wait other past its bound ends the run with status 1, naming its line;
// the wait is real time, and the game's clock stood still through it.
TEST_P(HeadlessLiveMatch, AWaitForTheOtherSeatPastItsBoundEndsTheRunNamingItsLine) {
    const auto started = startBoard();
    BoardProcess& board = *started;
    const std::string address = "http://127.0.0.1:" + std::to_string(board.port());
    const std::string frame =
        std::string(STROKE) + "\ntick 40\n" + STROKE + "\ntick 40\ntap 120 146\ntick 12\n";
    // Seat 2 takes its seat, sees seat 1's frame, and never bowls.
    std::ofstream(scratch / "one.txt") << "key enter\ntick 12\n"
                                       << frame << "wait other 300\ntick 5\n";
    std::ofstream(scratch / "two.txt") << "key enter\ntick 12\nwait other\nwait other\n";

    const auto deadline = std::chrono::steady_clock::now() + RUN_BOUND;
    const auto begun = std::chrono::steady_clock::now();
    const Seats seats = startSeats(address, {"--trace", (scratch / "one.trace").string()});
    ASSERT_TRUE(seats.joiner) << seats.link << readText(scratch / "one.err");
    EXPECT_EQ(seats.joiner->wait(deadline), 0) << readText(scratch / "two.err");
    EXPECT_EQ(seats.creator->wait(deadline), 1) << readText(scratch / "one.err");
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms);
    EXPECT_EQ(readText(scratch / "one.err"),
              "zandrel: line 9: wait other: the other seat's ball did not come within 300 ms\n");

    // The close comes at the moment of the last tick before the wait: no
    // virtual time passed in it, and the tick after it was not played.
    std::istringstream trace(readText(scratch / "one.trace"));
    std::string line, before;
    while (std::getline(trace, line) && line.find(" close") == std::string::npos) {
        before = line;
    }
    ASSERT_NE(line.find(" close"), std::string::npos);
    EXPECT_EQ(line.substr(0, line.find(' ')), before.substr(0, before.find(' '))) << before;
    EXPECT_FALSE(fs::exists(scratch / "one" / "zdhistory.jsonl"));
}

// The board is killed in the middle of the match and started again on the
// same address: the runners' strokes that found no board are sent again
// (answered as first, when the kill came after the commit), their event
// streams open again after the last event each read, and the match ends
// as it would have.
TEST_P(HeadlessLiveMatch, ABoardKilledMidMatchAndStartedAgainLosesNothing) {
    auto board = startBoard();
    const uint16_t port = board->port();
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    std::ofstream(scratch / "one.txt") << seatScript(1);
    std::ofstream(scratch / "two.txt") << seatScript(2);

    const auto deadline = std::chrono::steady_clock::now() + RUN_BOUND;
    const Seats seats = startSeats(address);
    ASSERT_TRUE(seats.joiner) << seats.link << readText(scratch / "one.err");
    const std::string& match = seats.match;
    // Ten balls in, the board dies.
    while (ballsTaken(board->log()) < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(ballsTaken(board->log()), 10) << board->log();
    board->kill(SIGKILL);
    board->wait();
    board.reset();
    board = std::make_unique<BoardProcess>(
        std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port), "--db", url,
                                 "--data-dir", (scratch / "board").string()});
    ASSERT_EQ(board->port(), port);

    EXPECT_EQ(seats.creator->wait(deadline), 0) << readText(scratch / "one.err");
    EXPECT_EQ(seats.joiner->wait(deadline), 0) << readText(scratch / "two.err");
    Client client(port, 10s);
    const Answer state = client.send("GET", "/api/matches/" + match);
    ASSERT_EQ(state.status, 200) << state.body;
    const json done = json::parse(state.body);
    EXPECT_EQ(done["state"], "over");
    EXPECT_EQ(done["balls"].size(), static_cast<size_t>(12 + 2 * FRAMES));
    const std::vector<std::string> one = gameLines(scratch / "one" / "zdhistory.jsonl");
    const std::vector<std::string> two = gameLines(scratch / "two" / "zdhistory.jsonl");
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(std::set<std::string>(one.begin(), one.end()),
              std::set<std::string>(two.begin(), two.end()));
    EXPECT_EQ(json::parse(one[0])["score"], 300) << "seat 1's own game comes first";
}

// Seat 1's runner is killed on its turn, waiting to bowl frame 5; started
// again with no option on its data folder it resumes the seat from
// zdlive.json (the match rebuilt from the board's balls) and plays the rest,
// and the match ends with the board's lines on both devices.
TEST_P(HeadlessLiveMatch, ARunnerKilledOnItsTurnResumesTheSeatAtItsNextStart) {
    const auto started = startBoard();
    BoardProcess& board = *started;
    const std::string address = "http://127.0.0.1:" + std::to_string(board.port());
    // Seat 1 plays four frames, then waits on its own turn until it is killed.
    std::ofstream(scratch / "one.txt") << seatScript(1, 1, 4) << "wait other 60000\n";
    std::ofstream(scratch / "one-again.txt") << seatScript(1, 5);
    std::ofstream(scratch / "two.txt") << seatScript(2);

    const auto deadline = std::chrono::steady_clock::now() + RUN_BOUND;
    const Seats seats = startSeats(address);
    ASSERT_TRUE(seats.joiner) << seats.link << readText(scratch / "one.err");
    const std::string& match = seats.match;
    Runner& creator = *seats.creator;
    Runner& joiner = *seats.joiner;
    // Four frames each are on the board (12 balls, events 2..13 after the
    // join), and seat 1 has taken them all: it is killed.
    const auto kept = [&] {
        const json seat = json::parse(readText(scratch / "one" / "zdlive.json"), nullptr, false);
        return seat.is_object() ? seat.value("last_event", 0) : 0;
    };
    while ((ballsTaken(board.log()) < 12 || kept() < 13) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(ballsTaken(board.log()), 12) << board.log();
    ASSERT_EQ(kept(), 13);
    struct stat info {};
    ASSERT_EQ(::stat((scratch / "one" / "zdlive.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the kept seat holds its token";
    creator.killNow();

    Runner again({"--script", (scratch / "one-again.txt").string(), "--data-dir",
                  (scratch / "one").string()},
                 scratch / "one-again.err");
    EXPECT_EQ(again.wait(deadline), 0) << readText(scratch / "one-again.err");
    EXPECT_EQ(joiner.wait(deadline), 0) << readText(scratch / "two.err");
    const std::vector<std::string> over = matchEvents(board.port(), match).overLines;
    ASSERT_EQ(over.size(), 2u);
    for (const char* device : {"one", "two"}) {
        const std::vector<std::string> lines = gameLines(scratch / device / "zdhistory.jsonl");
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
                  std::set<std::string>(over.begin(), over.end()))
            << device;
        EXPECT_EQ(lines.size(), 2u) << device;
        EXPECT_FALSE(fs::exists(scratch / device / "zdlive.json")) << device;
        // Neither game is for the sender to post: the board has them.
        const std::string sent = readText(scratch / device / "zdsent.jsonl");
        for (const std::string& line : over) {
            EXPECT_NE(sent.find(json::parse(line)["id"].get<std::string>()), std::string::npos)
                << device << " " << sent;
        }
    }
}

// Seat 1 is stopped once its last ball is on the board and killed once the
// match is over, before it heard of the end: its next start, with nothing to
// play, takes the match's end from the board and both games enter its
// history as the board wrote them.
TEST_P(HeadlessLiveMatch, ARunnerKilledAfterTheMatchEndedGetsItsLastGameAtItsNextStart) {
    const auto started = startBoard();
    BoardProcess& board = *started;
    const std::string address = "http://127.0.0.1:" + std::to_string(board.port());
    std::ofstream(scratch / "one.txt") << seatScript(1);
    std::ofstream(scratch / "two.txt") << seatScript(2);
    std::ofstream(scratch / "nothing.txt") << "tick 1\n";

    const auto deadline = std::chrono::steady_clock::now() + RUN_BOUND;
    const Seats seats = startSeats(address);
    ASSERT_TRUE(seats.joiner) << seats.link << readText(scratch / "one.err");
    const std::string& match = seats.match;
    Runner& creator = *seats.creator;
    Runner& joiner = *seats.joiner;
    constexpr int SEAT_ONES_LAST = 3 * (FRAMES - 1) + 3; // frame 10's third strike
    while (ballsTaken(board.log()) < SEAT_ONES_LAST &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    creator.signal(SIGSTOP);
    ASSERT_EQ(ballsTaken(board.log()), SEAT_ONES_LAST);
    EXPECT_EQ(joiner.wait(deadline), 0) << readText(scratch / "two.err");
    creator.killNow();
    const std::vector<std::string> over = matchEvents(board.port(), match).overLines;
    ASSERT_EQ(over.size(), 2u);
    ASSERT_LT(gameLines(scratch / "one" / "zdhistory.jsonl").size(), 2u)
        << "seat 1 heard of the end before it was stopped";

    Runner again(
        {"--script", (scratch / "nothing.txt").string(), "--data-dir", (scratch / "one").string()},
        scratch / "one-again.err");
    EXPECT_EQ(again.wait(deadline), 0) << readText(scratch / "one-again.err");
    const std::vector<std::string> lines = gameLines(scratch / "one" / "zdhistory.jsonl");
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              std::set<std::string>(over.begin(), over.end()));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(fs::exists(scratch / "one" / "zdlive.json"));
}

INSTANTIATE_TEST_SUITE_P(Databases, HeadlessLiveMatch, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
