// The board's speed: proving one game (the rules rolling its twenty balls
// again), then, with the service on two cores (0 and 1) and the clients on
// others, accepted submissions a second and board reads a second with their
// p50 and p99, on boards filled beforehand with 10,000, 100,000 and 1,000,000
// games, on SQLite in a scratch folder and, when run under pg_virtualenv
// (bench/board-bench.sh), on PostgreSQL. Commits are synced: SQLite
// synchronous FULL, PostgreSQL fsync and synchronous_commit on (the script
// asks for both). Beside them the floors: PostgreSQL's own rate for the
// board's insert with its counts (pgbench, the same statement), and nginx
// serving the board's reply as a static file.
//
// The games are real: one-player games played by the headless runner with
// strokes drawn from a seeded generator, so their scores spread as a player's
// do; the fill copies them with new ids, straight into the database, received
// over the last 100 days, and the board's migration then counts them.
//
// ZANDREL_BOARD_BENCH_GAMES="10000 100000" chooses the boards' sizes, and
// ZANDREL_BOARD_BENCH_DATABASES="postgres" the databases (both by default).
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libpq-fe.h>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "board_fixture.h"
#include "board_process.h"
#include "line/instant.h"
#include "line/json_line.h"
#include "ports/board/api.h"
#include "ports/board/proof.h"
#include "ports/board/store.h"

namespace {

using namespace board_test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int CLIENTS = 32;
constexpr auto RUN_TIME = std::chrono::seconds(5);
constexpr int PLAYED_GAMES = 80;
constexpr int64_t FILL_DAYS = 100;
constexpr int64_t DAY_MS = 24 * 60 * 60 * 1000;
constexpr const char* ID_MARK = "ffffffffffffffff"; // where a copy's id goes

// Binds the calling thread (pid 0) to the cores first..last, both included. Threads and processes
// it starts afterwards inherit the set and those already running keep theirs, so the call must
// come before the start of whatever it is to bind.
void onCores(int first, int last) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = first; c <= last; ++c) {
        CPU_SET(c, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

void clientCores() {
    const unsigned cores = std::thread::hardware_concurrency();
    onCores(2, static_cast<int>(std::max(cores, 4u)) - 1);
}

// Sorts the caller's vector in place and takes the sample at p of the last index, rounded down: of
// 5 samples 0.5 gives index 2, the middle one; of 100 samples 0.99 gives 98.01, so index 98. No
// samples give 0.
double percentile(std::vector<double>& ms, double p) {
    if (ms.empty()) {
        return 0;
    }
    std::sort(ms.begin(), ms.end());
    return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1))];
}

double secondsSince(Clock::time_point began) {
    return std::chrono::duration<double>(Clock::now() - began).count();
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

// One-player games from the headless runner, three strokes a frame (those a
// strike leaves over fall on the finished frame), each from a start along
// the foul line towards a point up the lane; a game whose strokes lost step
// with the frames does not finish and is left out.
std::vector<json> playedGames(const fs::path& scratch) {
    std::mt19937 draw(20260314);
    std::vector<json> games;
    for (int n = 0; n < PLAYED_GAMES; ++n) {
        const fs::path dir = scratch / ("played-" + std::to_string(n));
        fs::create_directories(dir);
        std::ofstream script(dir / "game.txt");
        script << "tick 3\ntap 165 167\ntick\ntap 150 165\ntick\ntap 222 251\ntick 12\n";
        for (int frame = 0; frame < 10; ++frame) {
            for (int ball = 0; ball < 3; ++ball) {
                const int x0 = 100 + static_cast<int>(draw() % 100);
                const int x1 = x0 + static_cast<int>(draw() % 61) - 30;
                script << "stroke " << x0 << " 248";
                for (int k = 0; k <= 6; ++k) {
                    script << ' ' << x0 + (x1 - x0) * k / 6 << ' ' << 248 - k * 29;
                }
                script << "\ntick 40\n";
            }
            script << "tap 120 146\ntick 12\n";
        }
        script << "tick 12\ntap 120 146\ntick 12\n";
        script.close();
        char clock[32];
        std::snprintf(clock, sizeof clock, "2026-03-14T%02d:%02d:%02d.000", 8 + n % 12, n % 60,
                      (n * 7) % 60);
        const std::string command = "cd '" + dir.string() + "' && '" + ZANDREL_PROGRAM +
                                    "' --headless --script game.txt --data-dir . --clock " + clock +
                                    " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0 && fs::exists(dir / "zdhistory.jsonl")) {
            for (json& g : gameLines(dir / "zdhistory.jsonl")) {
                if (g["throw_difficulty"] == 1 && !g["computer"].get<bool>()) {
                    games.push_back(std::move(g));
                }
            }
        }
        fs::remove_all(dir);
    }
    std::map<int, int> scores;
    for (const json& g : games) {
        scores[g["score"].get<int>()] += 1;
    }
    std::printf("%zu games played headless, throw difficulty 1, %zu scores from %d to %d\n",
                games.size(), scores.size(), scores.begin()->first, scores.rbegin()->first);
    return games;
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
    const double seconds = secondsSince(began);
    std::vector<double> all;
    for (auto& l : latencies) {
        all.insert(all.end(), l.begin(), l.end());
    }
    return {static_cast<double>(ok.load()) / seconds, percentile(all, 0.5), percentile(all, 0.99),
            failed.load()};
}

void show(const std::string& what, const Rate& r, const char* unit) {
    std::printf("  %-44s %8.0f/s  p50 %6.2f ms  p99 %6.2f ms  (%zu not %s)\n", what.c_str(),
                r.perSecond, r.p50, r.p99, r.failed, unit);
    std::fflush(stdout);
}

// A copy of a played game as the board keeps it, its id left to mark.
struct Template {
    int32_t score;
    int32_t oil;
    std::string canonical;
};

std::vector<Template> templates(const std::vector<json>& games) {
    std::vector<Template> out;
    for (const json& g : games) {
        out.push_back(
            {g["score"].get<int32_t>(), g["oil"].get<int32_t>(), canonicalGame(ID_MARK, g)});
    }
    return out;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The schema as it was before the counts, which the board's migration then
// builds from the games filled in.
const char* firstSchema() {
    return migrations().front().sql;
}

void fillSqlite(const std::string& path, const std::vector<Template>& t, int64_t count) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY);"
                 "INSERT INTO schema_migrations VALUES (1)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, firstSchema(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO games (id, throw_difficulty, score, initials, ended, received,"
                       " oil, canonical, entry_rank) VALUES (?, 1, ?, 'FIL', ?, ?, ?, ?, ?)",
                       -1, &s, nullptr);
    const int64_t first = nowMs() - FILL_DAYS * DAY_MS;
    const int64_t step = FILL_DAYS * DAY_MS / count;
    for (int64_t i = 0; i < count; ++i) {
        const Template& g = t[static_cast<size_t>(i) % t.size()];
        const std::string id = hexId(0x100000000ULL + static_cast<uint64_t>(i));
        std::string line = g.canonical;
        line.replace(line.find(ID_MARK), 16, id);
        const std::string received = std::string(instantText(first + i * step).view());
        const std::string ended = std::string(instantText(first + i * step - 60000).view());
        sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, g.score);
        sqlite3_bind_text(s, 3, ended.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, received.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 5, g.oil);
        sqlite3_bind_text(s, 6, line.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 7, i + 1);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT; ANALYZE; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

bool pgExec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) {
        std::fprintf(stderr, "PostgreSQL: %s", PQerrorMessage(c));
    }
    PQclear(r);
    return ok;
}

std::string pgOne(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    std::string out = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

// A fresh database of that name.
void pgDatabase(const std::string& name) {
    PGconn* admin = PQconnectdb("");
    pgExec(admin, "DROP DATABASE IF EXISTS " + name);
    pgExec(admin, "CREATE DATABASE " + name);
    PQfinish(admin);
}

void fillPostgres(const std::string& name, const std::vector<Template>& t, int64_t count) {
    PGconn* c = PQconnectdb(("dbname=" + name).c_str());
    pgExec(c, "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY);"
              "INSERT INTO schema_migrations VALUES (1)");
    pgExec(c, firstSchema());
    pgExec(c, "CREATE TEMPORARY TABLE played (n INTEGER, score INTEGER, oil INTEGER,"
              " canonical TEXT)");
    for (size_t n = 0; n < t.size(); ++n) {
        pgExec(c, "INSERT INTO played VALUES (" + std::to_string(n) + ", " +
                      std::to_string(t[n].score) + ", " + std::to_string(t[n].oil) + ", " +
                      quoted(t[n].canonical) + ")");
    }
    const int64_t first = nowMs() - FILL_DAYS * DAY_MS;
    const int64_t step = FILL_DAYS * DAY_MS / count;
    const std::string at = "(timestamp '1970-01-01' + (" + std::to_string(first) +
                           " + i::bigint * " + std::to_string(step) +
                           ") * interval '1 millisecond')";
    const std::string iso = "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'";
    pgExec(c, "INSERT INTO games (id, throw_difficulty, score, initials, ended, received, oil,"
              " canonical, entry_rank)"
              " SELECT lpad(to_hex(4294967296 + i), 16, '0'), 1, p.score, 'FIL',"
              " to_char(" +
                  at + " - interval '1 minute', " + iso + "), to_char(" + at + ", " + iso +
                  "), p.oil, replace(p.canonical, '" + ID_MARK +
                  "', lpad(to_hex(4294967296 + i), 16, '0')), i + 1"
                  " FROM generate_series(0, " +
                  std::to_string(count - 1) + ") AS i JOIN played p ON p.n = i % " +
                  std::to_string(t.size()));
    // A board that has been running, not one just written: its pages set
    // visible and on the disk, so that the first seconds measured do not pay
    // for the fill's checkpoint.
    pgExec(c, "VACUUM ANALYZE games");
    pgExec(c, "CHECKPOINT");
    PQfinish(c);
}

std::string humanBytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
    return text;
}

// The service on its two cores over a board of `count` games: submissions,
// then reads of the first and the last page (from the 2 s cache, as readers
// get them), then pages that miss the cache (every request a limit and an
// offset of its own), near the top and near the end.
void measure(const std::string& url, const std::vector<json>& games, std::string* reply) {
    onCores(0, 1); // the service's two cores, which it inherits
    BoardProcess board({"--db", url, "--rate", "0"});
    clientCores();
    const Rate posts = drive(
        board.port(),
        [&](Client& c, size_t n) {
            json g = games[n % games.size()];
            g["id"] = hexId(0x7000000000 + n);
            return c.send("POST", "/api/games", g.dump());
        },
        201);
    show("accepted submissions", posts, "201");
    const json top =
        json::parse(Client(board.port()).send("GET", "/api/board?throw_difficulty=1").body);
    const int64_t total = top["total"].get<int64_t>();
    const std::string last = "/api/board?throw_difficulty=1&offset=" + std::to_string(total - 50);
    if (reply) {
        *reply = Client(board.port()).send("GET", last).body;
    }
    show("board reads, offset 0",
         drive(
             board.port(),
             [](Client& c, size_t) { return c.send("GET", "/api/board?throw_difficulty=1"); }, 200),
         "200");
    show("board reads, the last page (offset " + std::to_string(total - 50) + ")",
         drive(
             board.port(), [&](Client& c, size_t) { return c.send("GET", last); }, 200),
         "200");
    const auto uncached = [&](bool deep) {
        return [&, deep](Client& c, size_t n) {
            const int64_t limit = 51 + static_cast<int64_t>(n % 50);
            const int64_t shift = static_cast<int64_t>(n / 50) % 1000;
            const int64_t offset = deep ? total - 100 - shift : shift;
            return c.send("GET", "/api/board?throw_difficulty=1&limit=" + std::to_string(limit) +
                                     "&offset=" + std::to_string(offset));
        };
    };
    show("uncached pages near the top", drive(board.port(), uncached(false), 200), "200");
    show("uncached pages near the end", drive(board.port(), uncached(true), 200), "200");
    show("uncached pages near the end, since 30 days",
         drive(
             board.port(),
             [&](Client& c, size_t n) {
                 static const std::string since =
                     std::string(instantText(nowMs() - 30 * DAY_MS).view().substr(0, 10));
                 const int64_t limit = 51 + static_cast<int64_t>(n % 50);
                 const int64_t offset = total * 3 / 10 - 100 - static_cast<int64_t>(n / 50) % 1000;
                 return c.send("GET", "/api/board?throw_difficulty=1&since=" + since +
                                          "&limit=" + std::to_string(limit) +
                                          "&offset=" + std::to_string(offset));
             },
             200),
         "200");
    board.kill(SIGTERM);
    board.wait();
}

void sqliteBoards(const fs::path& scratch, const std::vector<json>& games,
                  const std::vector<Template>& t, const std::vector<int64_t>& sizes,
                  std::string* reply) {
    for (int64_t count : sizes) {
        const fs::path file = scratch / "board.sqlite";
        fs::remove(file);
        auto began = Clock::now();
        fillSqlite(file.string(), t, count);
        const double filled = secondsSince(began);
        began = Clock::now();
        openSqliteStore(file.string())->migrate();
        std::printf("SQLite (%s), %lld games (filled in %.0f s, counted by the migration in "
                    "%.1f s), %s:\n",
                    file.c_str(), static_cast<long long>(count), filled, secondsSince(began),
                    humanBytes(static_cast<double>(fs::file_size(file))).c_str());
        measure("sqlite:" + file.string(), games, count == sizes.back() ? reply : nullptr);
        fs::remove(file);
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
    }
}

// pgbench running the board's insert alone, CLIENTS clients, one script a
// played game (its score and line, a random 16-digit id): the database's
// own rate for it, with its p50 and p99 from pgbench's log. The values go in
// as text (-M simple), as the service's unnamed statements are parsed each
// time too; the lines' own ":false" would be taken for a variable otherwise.
void pgbenchFloor(const std::string& name, const fs::path& scratch,
                  const std::vector<Template>& t) {
    const fs::path dir = scratch / "pgbench";
    fs::create_directories(dir);
    std::string files;
    for (size_t n = 0; n < t.size(); ++n) {
        std::string sql = postgresInsertGame();
        const std::string values[] = {"CAST(:id AS text)",          "1",
                                      std::to_string(t[n].score),   "'BEN'",
                                      "'2000-01-01T12:00:00.000Z'", "'2000-01-01T12:00:00.000Z'",
                                      std::to_string(t[n].oil),     quoted(t[n].canonical)};
        for (int p = 8; p >= 1; --p) {
            const std::string mark = "$" + std::to_string(p);
            for (size_t at; (at = sql.find(mark)) != std::string::npos;) {
                sql.replace(at, mark.size(), values[p - 1]);
            }
        }
        const fs::path file = dir / ("game" + std::to_string(n) + ".sql");
        std::ofstream(file) << "\\set id random(1000000000000000, 9999999999999999)\n"
                            << sql << ";\n";
        files += " -f '" + file.string() + "'";
    }
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string command =
        "cd '" + dir.string() + "' && taskset -c 2-" + std::to_string(std::max(cores, 4u) - 1) +
        " pgbench -n -M simple -c " + std::to_string(CLIENTS) + " -j 4 -T " +
        std::to_string(RUN_TIME.count()) + " -l" + files + " " + name + " >pgbench.out 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::printf("  pgbench failed:\n");
        std::system(("cat '" + (dir / "pgbench.out").string() + "'").c_str());
        return;
    }
    std::vector<double> ms;
    size_t done = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("pgbench_log", 0) != 0) {
            continue;
        }
        std::ifstream log(entry.path());
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream fields(line);
            long client, tx, us;
            if (fields >> client >> tx >> us) {
                ms.push_back(static_cast<double>(us) / 1000.0);
                done += 1;
            }
        }
    }
    Rate r{static_cast<double>(done) / static_cast<double>(RUN_TIME.count()), 0, 0, 0};
    r.p50 = percentile(ms, 0.5);
    r.p99 = percentile(ms, 0.99);
    show("floor: pgbench, the insert with its counts", r, "done");
    fs::remove_all(dir);
}

void postgresBoards(const fs::path& scratch, const std::vector<json>& games,
                    const std::vector<Template>& t, const std::vector<int64_t>& sizes,
                    std::string* reply) {
    for (int64_t count : sizes) {
        const std::string name = "board_bench";
        pgDatabase(name);
        auto began = Clock::now();
        fillPostgres(name, t, count);
        const double filled = secondsSince(began);
        began = Clock::now();
        openPostgresStore("dbname=" + name, "")->migrate();
        const double counted = secondsSince(began);
        PGconn* c = PQconnectdb(("dbname=" + name).c_str());
        const std::string bytes = pgOne(c, "SELECT pg_database_size(current_database())");
        std::printf("PostgreSQL %s (fsync %s, synchronous_commit %s), %lld games (filled in %.0f "
                    "s, counted by the migration in %.1f s), %s:\n",
                    pgOne(c, "SHOW server_version").c_str(), pgOne(c, "SHOW fsync").c_str(),
                    pgOne(c, "SHOW synchronous_commit").c_str(), static_cast<long long>(count),
                    filled, counted, humanBytes(std::stod(bytes)).c_str());
        PQfinish(c);
        measure("dbname=" + name, games, count == sizes.back() ? reply : nullptr);
        pgbenchFloor(name, scratch, t);
    }
}

// nginx with two workers on the service's two cores, serving the board's
// reply as a file: what reading a prepared answer costs at most.
void nginxFloor(const fs::path& scratch, const std::string& reply) {
    if (std::system("command -v nginx >/dev/null 2>&1") != 0) {
        std::printf("nginx floor: not measured (no nginx; bench/board-bench.sh installs it)\n");
        return;
    }
    const fs::path dir = scratch / "nginx";
    fs::create_directories(dir / "site");
    fs::permissions(scratch, fs::perms(0755));
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(dir / "site", fs::perms(0755));
    std::ofstream(dir / "site" / "board.json") << reply;
    // A port of the loopback nothing uses, found by binding one.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t port = probe.local_endpoint().port();
    probe.close();
    const std::string d = dir.string();
    std::ofstream(dir / "nginx.conf")
        << "worker_processes 2;\npid " << d << "/nginx.pid;\nerror_log " << d
        << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n"
        << " client_body_temp_path " << d << "/tmp-body;\n proxy_temp_path " << d
        << "/tmp-proxy;\n fastcgi_temp_path " << d << "/tmp-fastcgi;\n uwsgi_temp_path " << d
        << "/tmp-uwsgi;\n scgi_temp_path " << d << "/tmp-scgi;\n keepalive_requests 100000000;\n"
        << " server {\n  listen 127.0.0.1:" << port << ";\n  root " << d
        << "/site;\n  default_type application/json;\n }\n}\n";
    const std::string nginx = "nginx -p '" + d + "' -c '" + d + "/nginx.conf'";
    if (std::system(("taskset -c 0,1 " + nginx + " 2>'" + d + "/start.log'").c_str()) != 0) {
        std::printf("nginx floor: nginx did not start (%s/start.log)\n", d.c_str());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clientCores();
    show("floor: nginx, the last page's reply as a file (" + std::to_string(reply.size()) +
             " bytes)",
         drive(
             port, [](Client& c, size_t) { return c.send("GET", "/board.json"); }, 200),
         "200");
    std::system((nginx + " -s quit 2>/dev/null").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

} // namespace

int main() {
    proofTime();
    const fs::path scratch =
        fs::temp_directory_path() / ("zandrel-board-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    if (const char* given = std::getenv("ZANDREL_BOARD_BENCH_GAMES")) {
        sizes.clear();
        std::istringstream in(given);
        for (int64_t n; in >> n;) {
            sizes.push_back(n);
        }
    }
    const std::vector<json> games = playedGames(scratch);
    const std::vector<Template> t = templates(games);
    std::string reply;
    const char* chosen = std::getenv("ZANDREL_BOARD_BENCH_DATABASES");
    const std::string databases = chosen ? chosen : "sqlite postgres";
    if (databases.find("sqlite") != std::string::npos) {
        sqliteBoards(scratch, games, t, sizes, &reply);
    }
    if (databases.find("postgres") == std::string::npos) {
        std::printf("PostgreSQL: not chosen\n");
    } else if (std::getenv("PGHOST")) {
        postgresBoards(scratch, games, t, sizes, &reply);
    } else {
        std::printf(
            "PostgreSQL: not measured (bench/board-bench.sh runs it under pg_virtualenv)\n");
    }
    if (!reply.empty()) {
        nginxFloor(scratch, reply);
    }
    fs::remove_all(scratch);
    return 0;
}
