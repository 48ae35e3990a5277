// The board on PostgreSQL: a pool of connections a process, each request one
// transaction on one of them. A connection that broke is dropped and opened
// again by the next request that needs it, so the service recovers by itself
// once the database is back. The board's reads may go to a replica.
//
// A database host can go silent rather than away (a network that drops every
// packet, a relay that stops passing them): the server's statement_timeout
// cannot fire then, and TCP may wait for minutes. So every call waits on its
// own clock: for a connection of the pool, for the connection's opening, for
// each statement's answer; past CALL_TIME it gives up with StoreDown (the
// request is answered 503), and a connection that did not answer in time is
// dropped. Keepalives and tcp_user_timeout let the kernel find a dead host
// under a connection that waits in the pool.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ports/board/store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t WRITE_CONNECTIONS = 32;
constexpr size_t READ_CONNECTIONS = 8;
// Requests that may wait for a connection while all of a pool's are in use;
// the next is answered 503 at once. With the connections, fewer than the
// server's threads: the requests that need no database are answered meanwhile.
constexpr size_t WAITING_FOR_CONNECTION = 8;
constexpr auto CALL_TIME = std::chrono::seconds(6); // beyond the server's 5 s statement_timeout
constexpr auto CONNECT_TIME = std::chrono::seconds(3);
constexpr auto MIGRATION_TIME = std::chrono::minutes(1); // the processes starting together too
// The health check answers within a second: it waits this long for the
// database, and when the database neither answers nor refuses by then, the
// board is healthy if a connection answered within HEALTHY_FOR.
constexpr auto PING_TIME = std::chrono::milliseconds(800);
constexpr auto HEALTHY_FOR = std::chrono::seconds(5);
// A key of the board's own for the advisory lock the migrations run under.
constexpr const char* MIGRATION_LOCK = "5386207113";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The database neither answered nor refused in time.
struct Silent : StoreDown {
    using StoreDown::StoreDown;
};

// Waits until the connection's socket is ready for `events` or the deadline
// passes; false then.
bool waitFor(PGconn* c, short events, Clock::time_point deadline) {
    if (PQsocket(c) < 0) {
        return true; // no socket to wait on: libpq meets the failure itself
    }
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd fd{PQsocket(c), events, 0};
        const int n = poll(&fd, 1, static_cast<int>(left) + 1);
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return true; // let libpq meet the error itself
        }
    }
}

// Drops a connection without waiting on it: its goodbye is sent only if the
// socket takes it at once.
void drop(PGconn* c) {
    if (c) {
        PQsetnonblocking(c, 1);
        PQfinish(c);
    }
}

bool succeeded(const PGresult* r) {
    const ExecStatusType status = PQresultStatus(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// One statement (or, without parameters, a simple query of several), its
// results read as they come until the deadline: the first error, else the
// last result, as PQexec gives. Null when the deadline passed first.
Result exec(PGconn* c, const char* sql, const std::vector<const char*>& values,
            Clock::time_point deadline) {
    const int sent = values.empty()
                         ? PQsendQuery(c, sql)
                         : PQsendQueryParams(c, sql, static_cast<int>(values.size()), nullptr,
                                             values.data(), nullptr, nullptr, 0);
    if (!sent) {
        return Result(PQmakeEmptyPGresult(c, PGRES_FATAL_ERROR), &PQclear);
    }
    Result kept(nullptr, &PQclear);
    for (;;) {
        while (PQisBusy(c)) {
            if (!waitFor(c, POLLIN, deadline)) {
                return Result(nullptr, &PQclear);
            }
            if (!PQconsumeInput(c)) {
                return Result(PQmakeEmptyPGresult(c, PGRES_FATAL_ERROR), &PQclear);
            }
        }
        Result r(PQgetResult(c), &PQclear);
        if (!r) {
            return kept;
        }
        if (!kept || succeeded(kept.get())) {
            kept = std::move(r);
        }
    }
}

class Pool {
  public:
    Pool(std::string url, size_t size, std::atomic<Clock::rep>& answered)
        : url_(std::move(url)), idle_(size, nullptr), answered_(answered) {}
    ~Pool() {
        for (PGconn* c : idle_) {
            drop(c);
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // One connection for the time of one transaction, which must be over by
    // the deadline.
    class Lease {
      public:
        Lease(Pool& pool, Clock::time_point deadline = Clock::now() + CALL_TIME)
            : pool_(pool), deadline_(deadline), conn_(pool.take(reused_, deadline)) {}
        ~Lease() { pool_.give(conn_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        Result run(const char* sql, std::initializer_list<std::string> params = {}) {
            return run(sql, std::vector<std::string>(params));
        }
        Result run(const char* sql, const std::vector<std::string>& params) {
            std::vector<const char*> values;
            for (const std::string& p : params) {
                values.push_back(p.c_str());
            }
            for (;;) {
                Result r = exec(conn_, sql, values, deadline_);
                if (!r) {
                    drop(conn_);
                    conn_ = nullptr;
                    throw Silent("the database did not answer in time");
                }
                if (succeeded(r.get())) {
                    reused_ = false;
                    pool_.answered();
                    return r;
                }
                const std::string why = PQerrorMessage(conn_);
                if (PQstatus(conn_) == CONNECTION_OK) {
                    pool_.answered(); // a refusal is an answer
                    // Leave the connection outside any transaction.
                    if (!exec(conn_, "ROLLBACK", {}, deadline_)) {
                        drop(conn_);
                        conn_ = nullptr;
                    }
                    throw StoreDown(why);
                }
                drop(conn_);
                conn_ = nullptr;
                // A connection that waited in the pool while the server went
                // away and came back fails on its first statement: that one
                // is tried once more on a new connection.
                if (!reused_) {
                    throw StoreDown(why);
                }
                reused_ = false;
                conn_ = pool_.connect(deadline_);
            }
        }

      private:
        Pool& pool_;
        bool reused_ = false; // the connection came from the pool and has not answered yet
        Clock::time_point deadline_;
        PGconn* conn_;
    };

    // A connection of its own, outside the pool, for a listener.
    PGconn* connectOwn() { return connect(Clock::now() + CONNECT_TIME); }

    bool answeredWithin(Clock::duration age) const {
        return Clock::now().time_since_epoch().count() - answered_.load() < age.count();
    }

  private:
    void answered() { answered_ = Clock::now().time_since_epoch().count(); }

    PGconn* take(bool& reused, Clock::time_point deadline) {
        PGconn* c = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (idle_.empty() && waiting_ >= WAITING_FOR_CONNECTION) {
                throw Silent("every database connection is in use");
            }
            ++waiting_;
            const bool free = freed_.wait_until(lock, deadline, [&] { return !idle_.empty(); });
            --waiting_;
            if (!free) {
                throw Silent("no database connection came free in time");
            }
            c = idle_.back();
            idle_.pop_back();
        }
        if (c && PQstatus(c) == CONNECTION_OK) {
            reused = true;
            return c;
        }
        drop(c);
        try {
            return connect(deadline);
        } catch (...) {
            give(nullptr);
            throw;
        }
    }
    // A new connection, opened within CONNECT_TIME (and the call's time): the
    // kernel's bounds on a host that stops acknowledging, which the URL's own
    // settings may change, then the URL's settings.
    PGconn* connect(Clock::time_point callDeadline) {
        const auto deadline = std::min(callDeadline, Clock::now() + CONNECT_TIME);
        const char* keys[] = {"keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              nullptr};
        const char* values[] = {"1", "10", "3", "3", "10000", url_.c_str(), nullptr};
        PGconn* c = PQconnectStartParams(keys, values, 1);
        if (!c) {
            throw StoreDown("out of memory");
        }
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (PQstatus(c) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
               state != PGRES_POLLING_FAILED) {
            if (!waitFor(c, state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
                drop(c);
                throw Silent("the database did not answer in time");
            }
            state = PQconnectPoll(c);
        }
        if (PQstatus(c) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(c);
            PQfinish(c);
            throw StoreDown(why);
        }
        if (!exec(c, "SET statement_timeout = 5000", {}, callDeadline)) {
            drop(c);
            throw Silent("the database did not answer in time");
        }
        answered();
        return c;
    }
    void give(PGconn* c) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(c);
        }
        freed_.notify_one();
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<PGconn*> idle_; // null: a place for a connection not open yet
    size_t waiting_ = 0;
    std::atomic<Clock::rep>& answered_; // when a connection of the process last answered
};

// A statement in PostgreSQL's spelling: ?N becomes $N, with the type that
// `types` gives the N-th parameter where PostgreSQL cannot infer it.
std::string postgresSql(const char* sql, std::initializer_list<const char*> types = {}) {
    std::string out;
    const std::vector<const char*> cast(types);
    for (const char* p = sql; *p; ++p) {
        if (*p == '?' && p[1] >= '1' && p[1] <= '9') {
            const size_t n = static_cast<size_t>(p[1] - '1');
            out += '$';
            out += p[1];
            out += n < cast.size() ? cast[n] : "";
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

// The game and its counts in one statement, one round trip: the counts'
// rows are written only when the game is, and the rank is read before them.
const std::string& postgresInsertGame() {
    static const std::string sql =
        "WITH added AS (" +
        postgresSql(INSERT_GAME,
                    {"", "::integer", "::integer", "", "", "::text", "::integer", ""}) +
        "), scored AS (INSERT INTO board_scores (throw_difficulty, score, games)"
        " SELECT $2::integer, $3::integer, 1 FROM added"
        " ON CONFLICT (throw_difficulty, score) DO UPDATE SET games = board_scores.games + 1)"
        ", dated AS (INSERT INTO board_days (throw_difficulty, score, day, games)"
        " SELECT $2::integer, $3::integer, substr(added.received, 1, 10), 1 FROM added"
        " ON CONFLICT (throw_difficulty, score, day) DO UPDATE SET games = board_days.games + 1)"
        " SELECT entry_rank FROM added";
    return sql;
}

namespace {

std::string text(const Result& r, int row, int column) {
    return std::string(PQgetvalue(r.get(), row, column),
                       static_cast<size_t>(PQgetlength(r.get(), row, column)));
}

int64_t integer(const Result& r, int row, int column) {
    return std::stoll(text(r, row, column));
}

class PostgresStore final : public Store {
  public:
    PostgresStore(const std::string& url, const std::string& readUrl)
        : writes_(url, WRITE_CONNECTIONS, answered_),
          reads_(readUrl.empty() ? nullptr
                                 : std::make_unique<Pool>(readUrl, READ_CONNECTIONS, answered_)) {}

    void migrate() override {
        Pool::Lease c(writes_, Clock::now() + MIGRATION_TIME);
        c.run("BEGIN");
        // Processes starting together take their turns here.
        c.run("SELECT pg_advisory_xact_lock($1::bigint)", {MIGRATION_LOCK});
        c.run("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)");
        const Result done = c.run("SELECT coalesce(max(version), 0) FROM schema_migrations");
        const int64_t applied = integer(done, 0, 0);
        for (const Migration& m : migrations()) {
            if (m.version > applied) {
                c.run(m.sql);
                c.run("INSERT INTO schema_migrations (version) VALUES ($1::integer)",
                      {std::to_string(m.version)});
            }
        }
        c.run("COMMIT");
    }

    std::optional<StoredGame> find(const std::string& id) override {
        Pool::Lease c(writes_);
        return findOn(c, id);
    }

    std::optional<StoredGame> published(const std::string& id) override {
        if (!reads_) {
            return find(id);
        }
        {
            Pool::Lease c(*reads_);
            if (auto game = findOn(c, id)) {
                return game;
            }
        }
        // Not on the replica yet, or never: the primary knows, when it answers.
        try {
            return find(id);
        } catch (const StoreDown&) {
            return std::nullopt;
        }
    }

    Insertion insert(const NewGame& g) override {
        Pool::Lease c(writes_);
        return insertOn(c, g);
    }

    BoardPage board(int32_t d, const std::string& since, int32_t limit, int32_t offset) override {
        Pool::Lease c(reads_ ? *reads_ : writes_);
        // One snapshot for the total and the entries.
        c.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const std::string dt = std::to_string(d);
        static const std::string scoreCounts = postgresSql(SCORE_COUNTS);
        static const std::string scoreCountsSince = postgresSql(SCORE_COUNTS_SINCE);
        static const std::string dayCounts = postgresSql(DAY_COUNTS);
        static const std::string scoreEntries = postgresSql(SCORE_ENTRIES);
        const BoardPage page = pageFromCounts(
            since, limit, offset,
            {[&] {
                 const Result r = since.empty() ? c.run(scoreCounts.c_str(), {dt})
                                                : c.run(scoreCountsSince.c_str(), {dt, since});
                 std::vector<std::pair<int32_t, int64_t>> scores;
                 for (int i = 0; i < PQntuples(r.get()); ++i) {
                     scores.emplace_back(static_cast<int32_t>(integer(r, i, 0)), integer(r, i, 1));
                 }
                 return scores;
             },
             [&](int32_t score) {
                 const Result r = c.run(dayCounts.c_str(), {dt, std::to_string(score), since});
                 std::vector<std::pair<std::string, int64_t>> days;
                 for (int i = 0; i < PQntuples(r.get()); ++i) {
                     days.emplace_back(text(r, i, 0), integer(r, i, 1));
                 }
                 return days;
             },
             [&](int32_t score, const std::string& from, int64_t count, int64_t skip) {
                 const Result r =
                     c.run(scoreEntries.c_str(), {dt, std::to_string(score), from,
                                                  std::to_string(count), std::to_string(skip)});
                 std::vector<BoardEntry> entries;
                 for (int i = 0; i < PQntuples(r.get()); ++i) {
                     entries.push_back({text(r, i, 0), text(r, i, 1),
                                        static_cast<int32_t>(integer(r, i, 2)), text(r, i, 3),
                                        text(r, i, 4), static_cast<int32_t>(integer(r, i, 5))});
                 }
                 return entries;
             }});
        c.run("COMMIT");
        return page;
    }

    bool ping() override {
        try {
            Pool::Lease c(writes_, Clock::now() + PING_TIME);
            c.run("SELECT 1");
            return true;
        } catch (const Silent&) {
            return writes_.answeredWithin(HEALTHY_FOR);
        } catch (const StoreDown&) {
            return false;
        }
    }

    void transact(const std::function<void(StoreTransaction&)>& work, bool) override {
        // The live matches read and write on the primary: a replica may lag.
        Pool::Lease c(writes_);
        c.run("BEGIN");
        try {
            Transaction t(*this, c);
            work(t);
        } catch (...) {
            try {
                c.run("ROLLBACK");
            } catch (const StoreDown&) {
                // the connection is gone, and the transaction with it
            }
            throw;
        }
        c.run("COMMIT");
    }

    bool listen(const std::function<void(const std::string&)>& heard,
                const std::atomic<bool>& stop) override {
        while (!stop.load()) {
            PGconn* c = nullptr;
            try {
                c = writes_.connectOwn();
            } catch (const StoreDown&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            const Result listening = exec(c, "LISTEN zandrel_events", {}, Clock::now() + CALL_TIME);
            if (!listening || !succeeded(listening.get())) {
                drop(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            heard(""); // anything announced before this connection listened
            while (!stop.load() && PQstatus(c) == CONNECTION_OK) {
                pollfd fd{PQsocket(c), POLLIN, 0};
                const int n = poll(&fd, 1, 200);
                if ((n < 0 && errno != EINTR) || (n > 0 && !PQconsumeInput(c))) {
                    break;
                }
                while (PGnotify* note = PQnotifies(c)) {
                    const std::string match = note->extra;
                    PQfreemem(note);
                    heard(match);
                }
            }
            drop(c);
        }
        return true;
    }

  private:
    // The statements of one transaction on one leased connection.
    class Transaction final : public StoreTransaction {
      public:
        Transaction(PostgresStore& store, Pool::Lease& c) : store_(store), c_(c) {}
        std::vector<SqlRow> run(const char* sql, const std::vector<SqlValue>& params) override {
            std::vector<std::string> values;
            for (const SqlValue& v : params) {
                values.push_back(v.text);
            }
            const Result r = c_.run(postgresSql(sql).c_str(), values);
            std::vector<SqlRow> rows;
            for (int i = 0; i < PQntuples(r.get()); ++i) {
                SqlRow row;
                for (int j = 0; j < PQnfields(r.get()); ++j) {
                    row.push_back(text(r, i, j));
                }
                rows.push_back(std::move(row));
            }
            return rows;
        }
        Insertion insertGame(const NewGame& g) override { return store_.insertOn(c_, g); }
        void announce(const std::string& match) override {
            c_.run("SELECT pg_notify('zandrel_events', $1)", {match});
        }

      private:
        PostgresStore& store_;
        Pool::Lease& c_;
    };

    Insertion insertOn(Pool::Lease& c, const NewGame& g) {
        const Result added =
            c.run(postgresInsertGame().c_str(),
                  {g.id, std::to_string(g.throwDifficulty), std::to_string(g.score), g.initials,
                   g.ended, g.received, std::to_string(g.oil), g.canonical});
        if (PQntuples(added.get()) == 1) {
            return {true, {g.canonical, g.throwDifficulty, g.score, integer(added, 0, 0)}};
        }
        // Known already, perhaps from another process a moment ago.
        auto known = findOn(c, g.id);
        if (!known) {
            throw StoreDown("a game neither added nor there");
        }
        return {false, *known};
    }

    std::optional<StoredGame> findOn(Pool::Lease& c, const std::string& id) {
        const Result r = c.run(
            "SELECT canonical, throw_difficulty, score, entry_rank FROM games WHERE id = $1", {id});
        if (PQntuples(r.get()) == 0) {
            return std::nullopt;
        }
        return StoredGame{text(r, 0, 0), static_cast<int32_t>(integer(r, 0, 1)),
                          static_cast<int32_t>(integer(r, 0, 2)), integer(r, 0, 3)};
    }

    std::atomic<Clock::rep> answered_{0}; // before the pools, which keep it
    Pool writes_;
    std::unique_ptr<Pool> reads_;
};

} // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& url, const std::string& readUrl) {
    return std::make_unique<PostgresStore>(url, readUrl);
}
