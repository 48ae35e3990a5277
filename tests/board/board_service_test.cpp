// The board service as its own process, on SQLite in a scratch folder and on
// PostgreSQL (run under pg_virtualenv by the board.postgres test; skipped
// with a message elsewhere). Everything on 127.0.0.1, bounded in count and time.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "board_fixture.h"
#include "board_process.h"
#include "fresh_database.h"

namespace {

using namespace board_test;
using namespace std::chrono_literals;

constexpr int CONNECTIONS = 16;

std::string testName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    }
    return name;
}

// One game posted, and what the board answered.
struct Post {
    std::string id;
    json game;
    bool valid;
    Answer answer;
};

// Posts every game over CONNECTIONS connections at once; `acked` counts the
// 200s and 201s as they come.
void postAll(uint16_t port, std::vector<Post>& posts, std::atomic<int>& acked) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < CONNECTIONS; ++t) {
        threads.emplace_back([&] {
            Client client(port);
            for (size_t i; (i = next.fetch_add(1)) < posts.size();) {
                posts[i].answer = client.send("POST", "/api/games", posts[i].game.dump());
                if (posts[i].answer.status == 200 || posts[i].answer.status == 201) {
                    acked.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

// Valid games and, every third, a forged one (its first ball launched
// elsewhere than its stroke gives), each with an id of its own.
std::vector<Post> mixedPosts(size_t count, uint64_t firstId) {
    const std::vector<json> real = realGames();
    std::vector<Post> posts;
    for (size_t i = 0; i < count; ++i) {
        json g = real[i % real.size()];
        const bool valid = i % 3 != 2;
        if (!valid) {
            g["balls"][0]["lateral"] = g["balls"][0]["lateral"].get<int>() + 256;
        }
        const std::string id = hexId(firstId + i);
        g["id"] = id;
        posts.push_back({id, g, valid, {}});
    }
    return posts;
}

// Every id on the boards of throw difficulty 1 and 6, read a hundred at a time.
std::vector<std::string> boardIds(uint16_t port, int salt) {
    Client client(port);
    std::vector<std::string> ids;
    for (int d : {1, 6}) {
        for (int offset = 0;; offset += 100) {
            // A limit of its own keeps the answer out of the board's short cache.
            const Answer a = client.send("GET", "/api/board?throw_difficulty=" + std::to_string(d) +
                                                    "&limit=" + std::to_string(100 - salt) +
                                                    "&offset=" + std::to_string(offset));
            EXPECT_EQ(a.status, 200);
            if (a.status != 200) {
                return ids;
            }
            const json page = json::parse(a.body);
            for (const json& e : page["entries"]) {
                ids.push_back(e["id"]);
            }
            if (page["entries"].size() < static_cast<size_t>(100 - salt)) {
                break;
            }
            offset -= salt;
        }
    }
    return ids;
}

// A relay on 127.0.0.1 in front of a TCP server that can be made to pass no
// bytes at all, as a network that goes silent does: its connections stay
// open and what is sent through them waits, acknowledged by the relay's own
// socket, so that the sender's kernel sees nothing wrong. One thread polls
// every connection; new ones wait in the listen queue while it is silent.
class Relay {
  public:
    explicit Relay(uint16_t target) : target_(target) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = loopback(0);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener_, 64) != 0) {
            throw std::runtime_error("the relay cannot listen");
        }
        socklen_t size = sizeof at;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { relay(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
        for (const auto& [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    void silence(bool silent) { silent_ = silent; }

  private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return at;
    }
    void relay() {
        while (!stop_) {
            if (silent_) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& [a, b] : pairs_) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 10) <= 0 || silent_) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                const int client = accept(listener_, nullptr, nullptr);
                const int server = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in at = loopback(target_);
                if (connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
                    pairs_.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            std::set<size_t> ended;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) {
                    continue;
                }
                const size_t pair = (i - 1) / 2;
                const int from = fds[i].fd;
                const int to =
                    from == pairs_[pair].first ? pairs_[pair].second : pairs_[pair].first;
                char buffer[65536];
                const ssize_t n = read(from, buffer, sizeof buffer);
                if (n <= 0 || write(to, buffer, static_cast<size_t>(n)) != n) {
                    ended.insert(pair);
                }
            }
            for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
                ::close(pairs_[*it].first);
                ::close(pairs_[*it].second);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(*it));
            }
        }
    }

    uint16_t target_;
    uint16_t port_ = 0;
    int listener_ = -1;
    std::vector<std::pair<int, int>> pairs_; // the client's socket, the server's
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class BoardService : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        scratch = std::filesystem::temp_directory_path() /
                  ("zandrel-board-" + std::to_string(::getpid()) + "-" + testName());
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
        // A database of its own for each test.
        const std::string database = "board_" + testName();
        makeFreshDatabase(database);
        if (HasFatalFailure()) {
            return;
        }
        url = "dbname=" + database + " application_name=zandrel-board";
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    std::unique_ptr<BoardProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--db", url, "--rate", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<BoardProcess>(args);
    }

    // The database stops answering, then comes back. Once stopDatabase has
    // returned, the database is known not to answer: a write of the test's
    // own is refused, or PostgreSQL answers no connection.
    void stopDatabase() {
        if (GetParam() == "sqlite") {
            // Another process holds the write lock: writers wait, then give up.
            ASSERT_EQ(sqlite3_open((scratch / "board.sqlite").c_str(), &holder), SQLITE_OK);
            // The board under load leaves the lock free only for a moment between
            // two of its writes, which SQLite's own waits (up to 100 ms apart) can
            // miss for seconds on end: the lock is asked for every millisecond.
            sqlite3_busy_handler(holder, askAgainSoon, nullptr);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(holder);
            sqlite3* writer = nullptr;
            ASSERT_EQ(sqlite3_open((scratch / "board.sqlite").c_str(), &writer), SQLITE_OK);
            const int refused = sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_close(writer);
            ASSERT_EQ(refused, SQLITE_BUSY) << "the lock is not held";
            return;
        }
        ASSERT_EQ(pgCluster("stop -m fast"), 0);
        ASSERT_EQ(PQping(""), PQPING_NO_RESPONSE) << "the cluster still answers";
    }
    // SQLite's busy handler: again in a millisecond, for up to 10 s.
    static int askAgainSoon(void*, int tries) {
        std::this_thread::sleep_for(1ms);
        return tries < 10000;
    }
    void startDatabase() {
        if (GetParam() == "sqlite") {
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
            return;
        }
        ASSERT_EQ(pgCluster("start"), 0);
    }
    static int pgCluster(const std::string& action) {
        const std::string command = std::string("pg_ctlcluster ") + std::getenv("PGVERSION") +
                                    " regress " + action + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    std::filesystem::path scratch;
    std::string url;
    sqlite3* holder = nullptr;
};

// A 200 or 201 is a committed game: a kill at any moment loses none of them
// and shows none twice, and the games under way when it came are either
// there or not, never half.
TEST_P(BoardService, KilledMidLoadLosesNoAcknowledgedGame) {
    std::vector<Post> posts = mixedPosts(1500, 0x10000);
    {
        auto board = start();
        std::atomic<int> acked{0};
        std::thread killer([&] {
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (acked.load() < 200 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(1ms);
            }
            board->kill(SIGKILL);
        });
        postAll(board->port(), posts, acked);
        killer.join();
        EXPECT_EQ(board->wait(), 128 + SIGKILL);
        EXPECT_GE(acked.load(), 200);
    }
    if (GetParam() == "sqlite") {
        // The file keeps its write-ahead log across runs.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((scratch / "board.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* mode = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
        ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
        sqlite3_finalize(mode);
        sqlite3_close(db);
    }
    auto board = start();
    Client client(board->port());
    std::set<std::string> acknowledged;
    for (const Post& p : posts) {
        if (p.answer.status == 0) {
            continue; // never answered: the kill came first
        }
        if (!p.valid) {
            EXPECT_EQ(p.answer.status, 422) << p.id;
            continue;
        }
        ASSERT_EQ(p.answer.status, 201) << p.id << " " << p.answer.body;
        acknowledged.insert(p.id);
        const Answer kept = client.send("GET", "/api/games/" + p.id);
        ASSERT_EQ(kept.status, 200) << p.id;
        EXPECT_EQ(json::parse(kept.body), p.game);
        // Posted again: the first answer again.
        EXPECT_EQ(client.send("POST", "/api/games", p.game.dump()).body, p.answer.body);
    }
    // The rest posted again: each stored once, whether or not it was before.
    std::set<std::string> valid;
    for (const Post& p : posts) {
        if (p.valid) {
            valid.insert(p.id);
            if (p.answer.status == 0) {
                const int status = client.send("POST", "/api/games", p.game.dump()).status;
                EXPECT_TRUE(status == 201 || status == 200) << status;
            }
        } else if (p.answer.status == 0) {
            EXPECT_EQ(client.send("POST", "/api/games", p.game.dump()).status, 422);
        }
    }
    const std::vector<std::string> shown = boardIds(board->port(), 3);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), valid);
    board->kill(SIGTERM);
    EXPECT_EQ(board->wait(), 0);
}

// The phases are told apart by what the database was known to be doing: a
// write sent once it was known stopped and answered before it came back
// cannot have been stored; one sent well after it came back must be.
TEST_P(BoardService, ADatabaseThatStopsGives503sAndTheServiceRecoversByItself) {
    auto board = start();
    const std::vector<Post> kinds = mixedPosts(6, 0);
    ASSERT_TRUE(kinds[0].valid);
    std::atomic<bool> stopLoad{false};
    std::atomic<size_t> next{0};
    using Clock = std::chrono::steady_clock;
    struct Seen {
        int status;
        Clock::time_point sent, answered;
    };
    std::mutex seenMutex;
    std::vector<Seen> seen;
    std::vector<std::string> created;
    std::vector<std::thread> load;
    for (int t = 0; t < CONNECTIONS; ++t) {
        load.emplace_back([&] {
            Client client(board->port());
            while (!stopLoad.load()) {
                const size_t n = next.fetch_add(1);
                json g = kinds[n % kinds.size()].game;
                g["id"] = hexId(0x200000 + n);
                const auto sent = Clock::now();
                const Answer a = client.send("POST", "/api/games", g.dump());
                std::lock_guard lock(seenMutex);
                seen.push_back({a.status, sent, Clock::now()});
                if (a.status == 201) {
                    created.push_back(g["id"]);
                }
            }
        });
    }
    const auto endLoad = [&] {
        stopLoad = true;
        for (auto& t : load) {
            t.join();
        }
    };
    std::this_thread::sleep_for(500ms);
    stopDatabase();
    if (HasFatalFailure()) {
        endLoad();
        return;
    }
    const auto stopped = Clock::now();
    // Most of the load's connections may be waiting on writes sent before the
    // stop: a write of its own, sent now, is answered while the database is
    // still stopped, since it stays so until that answer.
    json probe = kinds[0].game;
    probe["id"] = hexId(0x300000);
    const int probed = Client(board->port(), 30s).send("POST", "/api/games", probe.dump()).status;
    std::this_thread::sleep_until(stopped + 3s);
    if (GetParam() == "postgres") {
        EXPECT_EQ(Client(board->port()).send("GET", "/healthz").status, 503);
    }
    const auto releasing = Clock::now();
    startDatabase();
    const auto restarted = Clock::now();
    // Requests that waited on the database are answered first; then new ones.
    std::this_thread::sleep_for(5s);
    endLoad();
    // Sent before the stop: anything. Sent and answered while stopped: never
    // stored. Sent in the stop and answered after it, or just after it: either.
    std::map<int, int> before, during, across, after;
    for (const Seen& s : seen) {
        auto& counts = s.sent < stopped              ? before
                       : s.answered < releasing      ? during
                       : s.sent < restarted + 2500ms ? across
                                                     : after;
        counts[s.status] += 1;
    }
    const auto show = [](const std::map<int, int>& counts) {
        std::string text;
        for (const auto& [status, n] : counts) {
            text += std::to_string(status) + ": " + std::to_string(n) + " ";
        }
        return text;
    };
    SCOPED_TRACE("before " + show(before) + "during " + show(during) + "across " + show(across) +
                 "after " + show(after));
    EXPECT_EQ(probed, 503);
    EXPECT_GT(before[201], 0);
    EXPECT_EQ(during[201] + during[200], 0);
    EXPECT_GT(after[201], 0);
    EXPECT_EQ(after[503], 0);
    // No connection dropped and no other answer: the service stayed up.
    for (auto* counts : {&before, &during, &across, &after}) {
        for (const auto& [status, n] : *counts) {
            EXPECT_TRUE(status == 200 || status == 201 || status == 422 || status == 503)
                << status << " x " << n;
        }
    }
    EXPECT_EQ(Client(board->port()).send("GET", "/healthz").status, 200);
    // What was acknowledged is there; the probe, refused, is not.
    Client client(board->port());
    for (const std::string& id : created) {
        EXPECT_EQ(client.send("GET", "/api/games/" + id).status, 200) << id;
    }
    EXPECT_EQ(client.send("GET", "/api/games/" + probe["id"].get<std::string>()).status, 404);
    board->kill(SIGTERM);
    EXPECT_EQ(board->wait(), 0);
}

// A database host that goes silent holds up only the requests that need it,
// each no longer than its deadline: the board cached a moment ago is served
// at once, the health check answers within a second (ok while a connection
// answered in the last 5 s, then 503), and the service recovers once the
// host passes bytes again.
TEST_P(BoardService, ASilentDatabaseHostHoldsUpOnlyTheRequestsThatNeedIt) {
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "a relay stands between the board and PostgreSQL's TCP port";
    }
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    Relay relay(static_cast<uint16_t>(std::stoi(std::getenv("PGPORT"))));
    url = "host=127.0.0.1 port=" + std::to_string(relay.port()) + " " + url;
    auto board = start();
    const std::vector<Post> games = mixedPosts(2, 0x400000);
    Client client(board->port(), 15s);
    ASSERT_EQ(client.send("POST", "/api/games", games[0].game.dump()).status, 201);
    const std::string boardQuery = "/api/board?throw_difficulty=" +
                                   std::to_string(games[0].game["throw_difficulty"].get<int>());
    const Answer cached = client.send("GET", boardQuery);
    ASSERT_EQ(cached.status, 200);

    relay.silence(true);
    const auto silent = Clock::now();
    // More submissions than the database has connections, from many clients,
    // each answered 503 within its deadline.
    std::vector<Answer> posted(48);
    std::vector<double> took(posted.size());
    std::vector<std::thread> posting;
    for (size_t i = 0; i < posted.size(); ++i) {
        posting.emplace_back([&, i] {
            json g = games[1].game;
            g["id"] = hexId(0x500000 + i);
            const auto sent = Clock::now();
            // Each from an address of its own: one address keeps only 32 connections.
            const std::string from = "127.0.1." + std::to_string(i + 1);
            posted[i] = Client(board->port(), 15s, from).send("POST", "/api/games", g.dump());
            took[i] = seconds(Clock::now() - sent);
        });
    }
    std::this_thread::sleep_for(300ms);
    {
        // Meanwhile: the board as cached, and the health as last seen.
        const auto asked = Clock::now();
        const Answer again = Client(board->port(), 3s).send("GET", boardQuery);
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, cached.body);
        EXPECT_LT(seconds(Clock::now() - asked), 1.0);
        const auto checked = Clock::now();
        EXPECT_EQ(Client(board->port(), 3s).send("GET", "/healthz").status, 200);
        EXPECT_LT(seconds(Clock::now() - checked), 1.0);
    }
    std::this_thread::sleep_until(silent + 5500ms);
    {
        const auto checked = Clock::now();
        EXPECT_EQ(Client(board->port(), 3s).send("GET", "/healthz").status, 503);
        EXPECT_LT(seconds(Clock::now() - checked), 1.0);
    }
    for (auto& t : posting) {
        t.join();
    }
    for (size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].status, 503) << i << " " << posted[i].body;
        EXPECT_LT(took[i], 7.0) << i; // the deadline is 6 s
    }

    relay.silence(false);
    int health = 0;
    for (int attempt = 0; attempt < 100 && health != 200; ++attempt) {
        health = Client(board->port(), 3s).send("GET", "/healthz").status;
        if (health != 200) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(health, 200);
    json g = games[1].game;
    g["id"] = hexId(0x500000);
    EXPECT_EQ(Client(board->port()).send("POST", "/api/games", g.dump()).status, 201);
    board->kill(SIGTERM);
    EXPECT_EQ(board->wait(), 0);
}

// Several processes on one database: no state that matters lives in one.
TEST_P(BoardService, TwoProcessesOnOneDatabaseWorkTogether) {
    // Started together: the schema is made once, under its lock.
    std::unique_ptr<BoardProcess> first, second;
    std::thread starting([&] { first = start(); });
    // The second reads the board from a replica where there is one; the
    // primary stands in for it here.
    second = start(GetParam() == "postgres" ? std::vector<std::string>{"--read-db", url}
                                            : std::vector<std::string>{});
    starting.join();
    ASSERT_TRUE(first && second);
    std::vector<Post> posts = mixedPosts(60, 0x300000);
    int created = 0;
    for (Post& p : posts) {
        if (!p.valid) {
            continue;
        }
        // The same game to both at once: stored once, the same answer from both.
        Answer answers[2];
        std::thread a(
            [&] { answers[0] = Client(first->port()).send("POST", "/api/games", p.game.dump()); });
        std::thread b(
            [&] { answers[1] = Client(second->port()).send("POST", "/api/games", p.game.dump()); });
        a.join();
        b.join();
        const std::multiset<int> statuses = {answers[0].status, answers[1].status};
        EXPECT_EQ(statuses, (std::multiset<int>{200, 201})) << p.id;
        EXPECT_EQ(answers[0].body, answers[1].body);
        created += 1;
    }
    // A game posted to one is known to the other.
    json other = posts.front().game;
    other["initials"] = "OTH";
    EXPECT_EQ(Client(second->port()).send("POST", "/api/games", other.dump()).status, 409);
    const std::vector<std::string> one = boardIds(first->port(), 5);
    const std::vector<std::string> two = boardIds(second->port(), 5);
    EXPECT_EQ(static_cast<int>(one.size()), created);
    EXPECT_EQ(one, two);
    first->kill(SIGTERM);
    second->kill(SIGTERM);
    EXPECT_EQ(first->wait(), 0);
    EXPECT_EQ(second->wait(), 0);
}

// around=ID finds each game's page on either database: the page of `limit`
// that holds it, its offset told, as the board read in order has it.
TEST_P(BoardService, AroundFindsTheGamesPage) {
    auto board = start();
    std::vector<Post> posts = mixedPosts(30, 0x400000);
    std::atomic<int> acked{0};
    postAll(board->port(), posts, acked);
    ASSERT_EQ(acked.load(), 20);
    Client client(board->port());
    for (const int d : {1, 6}) {
        const std::string base = "/api/board?throw_difficulty=" + std::to_string(d);
        const json all = json::parse(client.send("GET", base + "&limit=100").body);
        ASSERT_GE(all["entries"].size(), 3u) << d;
        for (size_t place = 0; place < all["entries"].size(); ++place) {
            const std::string id = all["entries"][place]["id"];
            const Answer a = client.send("GET", base + "&limit=4&around=" + id);
            ASSERT_EQ(a.status, 200) << id;
            const json page = json::parse(a.body);
            EXPECT_EQ(page["offset"], place / 4 * 4) << id;
            EXPECT_EQ(page["entries"][place % 4]["id"], id);
        }
        const std::string first = all["entries"][0]["id"];
        EXPECT_EQ(client.send("GET", base + "&since=2999-01-01&around=" + first).status, 404);
        EXPECT_EQ(client.send("GET", base + "&around=ffffffff").status, 404);
        EXPECT_EQ(client.send("GET", base + "&around=1x").status, 400);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, BoardService, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// --- the server's own bounds, on SQLite ---------------------------------------

class BoardServer : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = std::filesystem::temp_directory_path() /
                  ("zandrel-board-" + std::to_string(::getpid()) + "-" + testName());
        std::filesystem::remove_all(scratch);
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }
    std::unique_ptr<BoardProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--data-dir", scratch.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<BoardProcess>(args);
    }
    std::filesystem::path scratch;
};

// A raw connection, to send a request in pieces and read what comes back.
struct Raw {
    explicit Raw(uint16_t port) : socket(io) {
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        const timeval tv{5, 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // What the server takes of it: it may close the connection before the end.
    void send(const std::string& bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket, boost::asio::buffer(bytes), ec);
    }
    // Everything until the server closes the connection (or five seconds pass).
    std::string readToEnd() {
        std::string all;
        char buffer[4096];
        boost::system::error_code ec;
        // The system's own read: it keeps to the receive timeout, which
        // Asio's blocking read waits past.
        for (;;) {
            const ssize_t n = ::recv(socket.native_handle(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = n == 0;
                return all;
            }
            all.append(buffer, static_cast<size_t>(n));
        }
    }
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket;
    bool closed = false;
};

TEST_F(BoardServer, SigtermFinishesTheRequestUnderWayAndExitsZero) {
    auto board = start();
    json g = realGames().front();
    g["id"] = "5eed";
    const std::string body = g.dump();
    Raw raw(board->port());
    raw.send("POST /api/games HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2));
    std::this_thread::sleep_for(200ms);
    board->kill(SIGTERM);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(board->waitFor("stopped", 0ms));
    raw.send(body.substr(body.size() / 2));
    const std::string answer = raw.readToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;
    EXPECT_TRUE(raw.closed);
    EXPECT_EQ(board->wait(), 0);
    // One line for the request: method, path, status, milliseconds.
    EXPECT_NE(board->log().find("POST /api/games 201 "), std::string::npos) << board->log();
    // It was committed before it was answered.
    auto again = start();
    EXPECT_EQ(Client(again->port()).send("GET", "/api/games/5EED").status, 200);
}

TEST_F(BoardServer, OversizeBodiesAndSlowClientsAreCutOff) {
    auto board = start({"--timeout", "1"});
    {
        // Answered from the header alone, and the connection closed.
        Raw raw(board->port());
        raw.send("POST /api/games HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 65537\r\n\r\n");
        const std::string answer = raw.readToEnd();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
        EXPECT_TRUE(raw.closed);
    }
    {
        // A body sent in chunks is cut at the limit too.
        Raw raw(board->port());
        raw.send(
            "POST /api/games HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk(32 * 1024, 'x');
        for (int i = 0; i < 3; ++i) {
            raw.send("8000\r\n" + chunk + "\r\n");
        }
        const std::string answer = raw.readToEnd();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    }
    {
        // A header over 8 KiB is not read on.
        Raw raw(board->port());
        raw.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'a') +
                 "\r\n\r\n");
        EXPECT_EQ(raw.readToEnd().find("200 OK"), std::string::npos);
    }
    {
        // A header that never ends is dropped once its time is up.
        Raw raw(board->port());
        const auto began = std::chrono::steady_clock::now();
        raw.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        EXPECT_EQ(raw.readToEnd(), "");
        EXPECT_TRUE(raw.closed);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
    }
    EXPECT_EQ(Client(board->port()).send("GET", "/healthz").status, 200);
}

// The forms that once reached any file of the machine, sent as written.
TEST_F(BoardServer, TheSiteFolderIsAllThatIsServedOfTheDisk) {
    const auto site = scratch / "site";
    std::filesystem::create_directories(site);
    std::ofstream(site / "index.html") << "<p>the game</p>";
    std::ofstream(scratch / "secret.txt") << "not for the web";
    auto board = start({"--site", site.string()});
    const auto curl = [&](const std::string& path) {
        const std::string command = "curl --path-as-is -s -o /dev/null -w '%{http_code}' "
                                    "'http://127.0.0.1:" +
                                    std::to_string(board->port()) + path + "'";
        FILE* out = popen(command.c_str(), "r");
        char status[8] = {};
        const size_t n = out ? fread(status, 1, sizeof status - 1, out) : 0;
        const int exit = out ? pclose(out) : -1;
        EXPECT_EQ(exit, 0) << command;
        return std::string(status, n);
    };
    EXPECT_EQ(curl("/"), "200");
    const std::string outside = "/../" + scratch.filename().string() + "/secret.txt";
    for (const std::string path :
         {"//etc/passwd", "///etc/passwd", "//proc/self/cmdline", "/%2fetc%2fpasswd",
          "/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", outside.c_str()}) {
        EXPECT_EQ(curl(path), "404") << path;
    }
    EXPECT_EQ(Client(board->port()).send("GET", "/healthz").status, 200);
}

// Every GET answers HEAD with the GET's status and headers, the Content-Length
// of the GET's body and no body, so that the next request on the connection
// is read where it starts; a large answer is gzipped for a client that takes
// it, and a file asked again with its tag is answered 304.
TEST_F(BoardServer, HeadIsEveryGetWithoutItsBody) {
    const auto site = scratch / "site";
    std::filesystem::create_directories(site);
    std::ofstream(site / "index.html") << "<p>the game</p>";
    std::string script;
    for (int i = 0; i < 300; ++i) {
        script += "console.log(" + std::to_string(i) + ");\n";
    }
    std::ofstream(site / "page.js") << script;
    auto board = start({"--site", site.string(), "--rate", "0"});
    json g = realGames().front();
    g["id"] = "4ead";
    ASSERT_EQ(Client(board->port()).send("POST", "/api/games", g.dump()).status, 201);
    // The board's max-age falls with its age: the same caching, any number.
    const auto comparable = [](std::map<std::string, std::string> headers) {
        auto& cache = headers["cache-control"];
        cache = cache.substr(0, cache.find_first_of("0123456789"));
        return headers;
    };
    Client client(board->port());
    for (const char* target :
         {"/", "/page.js", "/board", "/healthz", "/api/board?throw_difficulty=1",
          "/api/board?throw_difficulty=1&around=4ead", "/api/games/4ead", "/api/games/ffff",
          "/missing.js", "/api/board?throw_difficulty=0"}) {
        for (const bool gzip : {false, true}) {
            SCOPED_TRACE(std::string(target) + (gzip ? " gzip" : ""));
            const std::vector<std::pair<std::string, std::string>> asks =
                gzip ? std::vector<std::pair<std::string, std::string>>{{"Accept-Encoding", "gzip"}}
                     : std::vector<std::pair<std::string, std::string>>{};
            const Answer got = client.send("GET", target, {}, asks);
            const Answer head = client.send("HEAD", target, {}, asks);
            ASSERT_NE(got.status, 0);
            EXPECT_EQ(head.status, got.status);
            EXPECT_EQ(head.body, "");
            EXPECT_EQ(head.headers.at("content-length"), std::to_string(got.body.size()));
            EXPECT_EQ(comparable(head.headers), comparable(got.headers));
            EXPECT_TRUE(head.keepAlive);
            if (gzip && got.headers.count("content-encoding")) {
                EXPECT_EQ(gunzipped(got.body), client.send("GET", target).body);
            }
        }
    }
    EXPECT_EQ(client.send("GET", "/page.js", {}, {{"Accept-Encoding", "gzip"}})
                  .headers.at("content-encoding"),
              "gzip");
    const std::string tag = client.send("GET", "/page.js").headers.at("etag");
    for (const char* method : {"GET", "HEAD"}) {
        const Answer again = client.send(method, "/page.js", {}, {{"If-None-Match", tag}});
        EXPECT_EQ(again.status, 304) << method;
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(again.headers.count("content-length"), 0u);
        EXPECT_EQ(again.headers.at("etag"), tag);
    }
    EXPECT_EQ(client.send("GET", "/healthz").body, "ok"); // the same connection, read on
    EXPECT_NE(board->log().find("HEAD /api/board 200 "), std::string::npos);
}

// A chunked body's trailer is bounded with the header: past it the request
// is refused, and nothing else is disturbed.
TEST_F(BoardServer, ATrailerPastTheHeaderLimitIsRefusedAndTheServiceStaysUp) {
    auto board = start();
    const auto chunked = [](size_t trailer) {
        return "POST /api/games HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
               "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Pad: " +
               std::string(trailer, 'a') + "\r\n\r\n";
    };
    for (size_t size : {9000u, 60000u, 65535u, 70000u}) {
        Raw raw(board->port());
        raw.send(chunked(size));
        const std::string answer = raw.readToEnd();
        EXPECT_EQ(answer.rfind("HTTP/1.1 431", 0), 0u) << size << ": " << answer.substr(0, 60);
        EXPECT_EQ(Client(board->port()).send("GET", "/healthz").status, 200) << size;
    }
    // A trailer within the limit is read, and the body goes on to be judged.
    Raw raw(board->port());
    raw.send(chunked(100));
    const std::string answer = raw.readToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    EXPECT_NE(answer.find("hex digits"), std::string::npos) << answer;
    EXPECT_NE(board->log().find("POST /api/games 431 "), std::string::npos);
}

// A body nested deeper than any game is refused before it is built, by the
// service on its own threads, whose stacks are what a deep copy would run out of.
TEST_F(BoardServer, ADeeplyNestedBodyIsRefusedAndTheServiceStaysUp) {
    auto board = start();
    const std::string deep =
        "{\"id\":\"1\",\"balls\":" + std::string(29999, '[') + std::string(29999, ']') + "}";
    const Answer a = Client(board->port()).send("POST", "/api/games", deep);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("nests more than 64"), std::string::npos) << a.body;
    EXPECT_EQ(Client(board->port()).send("GET", "/healthz").status, 200);
}

// One address holding more idle connections than the service takes in all
// keeps only its bound of them (32): the others, and its own next request,
// are served.
TEST_F(BoardServer, OneAddressHoldingManyIdleConnectionsLocksNobodyOut) {
    auto board = start();
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
    for (int i = 0; i < 1100; ++i) {
        held.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        held.back()->connect({boost::asio::ip::make_address("127.0.0.1"), board->port()});
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Client(board->port(), 3s, "127.0.0.2").send("GET", "/healthz").status, 200) << i;
    }
    EXPECT_EQ(Client(board->port(), 3s).send("GET", "/healthz").status, 200);
    // The ones it lost are closed by the service.
    size_t open = held.size();
    for (int attempt = 0; attempt < 50 && open > 32; ++attempt) {
        std::vector<pollfd> fds;
        for (auto& s : held) {
            fds.push_back({s->native_handle(), POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 0);
        open = static_cast<size_t>(
            std::count_if(fds.begin(), fds.end(), [](const pollfd& f) { return f.revents == 0; }));
        if (open > 32) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_LE(open, 32u);
    EXPECT_GT(open, 0u);
}

// The command line as the game's: one line naming the bad option, status 2;
// --help on standard output, --version.
TEST_F(BoardServer, EachBadOptionIsNamedOnOneLine) {
    std::filesystem::create_directories(scratch);
    struct Run {
        int status;
        std::string out, err;
    };
    const auto run = [&](const std::string& args) {
        const auto out = scratch / "out", err = scratch / "err";
        const std::string command = std::string(ZANDREL_BOARD_PROGRAM) + " " + args + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        const auto read = [](const std::filesystem::path& file) {
            std::ifstream in(file);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        };
        return Run{WEXITSTATUS(status), read(out), read(err)};
    };
    const struct {
        const char* args;
        const char* named;
    } bad[] = {
        {"--rate abc", "--rate needs a whole number of submissions a minute, not 'abc'"},
        {"--listen nohost", "--listen needs HOST:PORT, an IP address and a port, not 'nohost'"},
        {"--listen localhost:80", "not 'localhost:80'"},
        {"--listen 127.0.0.1:65536", "not '127.0.0.1:65536'"},
        {"--bogus", "unknown option '--bogus'"},
        {"stray", "unknown option 'stray'"},
        {"--trust-proxy=yes", "unknown option '--trust-proxy=yes'"},
        {"--db", "option '--db' needs a value"},
        {"--site=", "option '--site' needs a value"},
        {"--timeout 0", "--timeout needs whole seconds, 1 to 9999, not '0'"},
        {"--max-connections-per-address x", "--max-connections-per-address needs a number"},
    };
    for (const auto& b : bad) {
        const Run r = run(b.args);
        EXPECT_EQ(r.status, 2) << b.args;
        EXPECT_EQ(r.out, "") << b.args;
        EXPECT_EQ(r.err.rfind("zandrel-board: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(b.named), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const Run help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--listen", "--db", "--read-db", "--rate", "--trust-proxy", "--site",
                               "--timeout", "--max-connections-per-address", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Run version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("zandrel-board [0-9]+\\.[0-9]+\n")))
        << version.out;
}

TEST_F(BoardServer, RefusesToStartOnADatabaseItCannotOpen) {
    std::filesystem::create_directories(scratch);
    std::vector<std::string> args = {ZANDREL_BOARD_PROGRAM, "--listen", "127.0.0.1:0", "--db",
                                     "sqlite:" + (scratch / "missing/board.sqlite").string()};
    std::string command;
    for (const auto& a : args) {
        command += "'" + a + "' ";
    }
    const int status = std::system((command + "2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(WEXITSTATUS(std::system(
                  (std::string(ZANDREL_BOARD_PROGRAM) + " --rate x 2>/dev/null").c_str())),
              2);
}

} // namespace
