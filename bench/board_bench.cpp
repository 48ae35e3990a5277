// The board's speed: proving one game (the rules rolling its twenty balls
// again), then, with the service on two cores (0 and 1) and the clients on
// others, accepted submissions a second and board reads a second with their
// p50 and p99, on SQLite in a scratch folder and, when run under
// pg_virtualenv (bench/board-bench.sh), on PostgreSQL. Commits are synced:
// SQLite synchronous FULL, PostgreSQL's synchronous_commit on.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <libpq-fe.h>
#include <thread>

#include "board_fixture.h"
#include "board_process.h"
#include "line/json_line.h"
#include "ports/board/proof.h"

namespace {

using namespace board_test;
using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 32;
constexpr auto RUN_TIME = std::chrono::seconds(5);

void onCores(int first, int last) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = first; c <= last; ++c) {
        CPU_SET(c, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

double percentile(std::vector<double>& ms, double p) {
    if (ms.empty()) {
        return 0;
    }
    std::sort(ms.begin(), ms.end());
    return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1))];
}

void proofTime() {
    HistoryGame g;
    std::string reason;
    const json line = realGames().front();
    if (!parseHistoryGame(line.dump(), g, reason)) {
        std::fprintf(stderr, "the game does not read: %s\n", reason.c_str());
        return;
    }
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        constexpr int N = 5000;
        const auto began = Clock::now();
        for (int i = 0; i < N; ++i) {
            if (rejectionOf(g, 946728150750 + 1000)) {
                std::fprintf(stderr, "the game is not proven\n");
                return;
            }
        }
        runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count() / N);
    }
    std::printf("proving a game of %zu balls: %.1f us (median of 5 runs of 5000)\n", g.balls.size(),
                percentile(runs, 0.5));
    // The reader's part: the line parsed and checked.
    const std::string text = line.dump();
    const auto began = Clock::now();
    for (int i = 0; i < 5000; ++i) {
        parseHistoryGame(text, g, reason);
    }
    std::printf("reading its line: %.1f us\n",
                std::chrono::duration<double, std::micro>(Clock::now() - began).count() / 5000);
    // The board's own read of a posted game: the body parsed, then the game
    // read from the value (api.cpp).
    const auto posted = Clock::now();
    for (int i = 0; i < 5000; ++i) {
        const json body = json::parse(text);
        const std::string canonical = body.dump();
        readGameValue(body, g, reason, true);
    }
    std::printf("reading it as posted, the body parsed: %.1f us\n",
                std::chrono::duration<double, std::micro>(Clock::now() - posted).count() / 5000);
}

struct Rate {
    double perSecond;
    double p50, p99;
    size_t failed;
};

// CLIENTS connections for RUN_TIME, each asking `ask(client, n)` again and
// again; the answers that are `good` counted.
Rate drive(uint16_t port, const std::function<Answer(Client&, size_t)>& ask, int good) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> latencies(CLIENTS);
    std::atomic<size_t> ok{0}, failed{0};
    std::vector<std::thread> threads;
    const auto began = Clock::now();
    for (int t = 0; t < CLIENTS; ++t) {
        threads.emplace_back([&, t] {
            Client client(port);
            while (!stop.load()) {
                const auto sent = Clock::now();
                const Answer a = ask(client, next.fetch_add(1));
                const auto took = std::chrono::duration<double, std::milli>(Clock::now() - sent);
                if (a.status == good) {
                    ok.fetch_add(1);
                    latencies[static_cast<size_t>(t)].push_back(took.count());
                } else {
                    failed.fetch_add(1);
                }
            }
        });
    }
    std::this_thread::sleep_for(RUN_TIME);
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::vector<double> all;
    for (auto& l : latencies) {
        all.insert(all.end(), l.begin(), l.end());
    }
    return {static_cast<double>(ok.load()) / seconds, percentile(all, 0.5), percentile(all, 0.99),
            failed.load()};
}

void service(const std::string& name, const std::string& url) {
    onCores(0, 1); // the service's two cores, which it inherits
    BoardProcess board({"--db", url, "--rate", "0"});
    const unsigned cores = std::thread::hardware_concurrency();
    onCores(2, static_cast<int>(std::max(cores, 4u)) - 1);
    const std::vector<json> games = realGames();
    const Rate posts = drive(
        board.port(),
        [&](Client& c, size_t n) {
            json g = games[n % games.size()];
            g["id"] = hexId(0x7000000 + n);
            return c.send("POST", "/api/games", g.dump());
        },
        201);
    std::printf("%s: accepted submissions %.0f/s, p50 %.2f ms, p99 %.2f ms (%zu not 201)\n",
                name.c_str(), posts.perSecond, posts.p50, posts.p99, posts.failed);
    const Rate reads = drive(
        board.port(),
        [](Client& c, size_t) { return c.send("GET", "/api/board?throw_difficulty=1"); }, 200);
    std::printf("%s: board reads %.0f/s, p50 %.2f ms, p99 %.2f ms (%zu not 200)\n", name.c_str(),
                reads.perSecond, reads.p50, reads.p99, reads.failed);
    board.kill(SIGTERM);
    board.wait();
}

} // namespace

int main() {
    proofTime();
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("zandrel-board-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    service("SQLite (" + scratch.string() + ")", "sqlite:" + (scratch / "board.sqlite").string());
    std::filesystem::remove_all(scratch);
    if (std::getenv("PGHOST")) {
        PGconn* admin = PQconnectdb("");
        PQclear(PQexec(admin, "DROP DATABASE IF EXISTS board_bench"));
        PQclear(PQexec(admin, "CREATE DATABASE board_bench"));
        PQfinish(admin);
        service("PostgreSQL", "dbname=board_bench");
    } else {
        std::printf(
            "PostgreSQL: not measured (bench/board-bench.sh runs it under pg_virtualenv)\n");
    }
    return 0;
}
