// The board on PostgreSQL: a pool of connections a process, each request one
// transaction on one of them. A connection that broke is dropped and opened
// again by the next request that needs it, so the service recovers by itself
// once the database is back. The board's reads may go to a replica.
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>

#include "ports/board/store.h"

namespace {

constexpr size_t WRITE_CONNECTIONS = 32; // one for each of the server's threads
constexpr size_t READ_CONNECTIONS = 8;
// A key of the board's own for the advisory lock the migrations run under.
constexpr const char* MIGRATION_LOCK = "5386207113";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

class Pool {
  public:
    Pool(std::string url, size_t size) : url_(std::move(url)), idle_(size, nullptr) {}
    ~Pool() {
        for (PGconn* c : idle_) {
            PQfinish(c);
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // One connection for the time of one transaction.
    class Lease {
      public:
        Lease(Pool& pool) : pool_(pool), conn_(pool.take(reused_)) {}
        ~Lease() { pool_.give(conn_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        Result run(const char* sql, std::initializer_list<std::string> params = {}) {
            std::vector<const char*> values;
            for (const std::string& p : params) {
                values.push_back(p.c_str());
            }
            for (;;) {
                // Without parameters, as a simple query: a schema step holds several.
                Result r(values.empty() ? PQexec(conn_, sql)
                                        : PQexecParams(conn_, sql, static_cast<int>(values.size()),
                                                       nullptr, values.data(), nullptr, nullptr, 0),
                         &PQclear);
                const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
                if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                    reused_ = false;
                    return r;
                }
                const std::string why = PQerrorMessage(conn_);
                if (PQstatus(conn_) == CONNECTION_OK) {
                    // Leave the connection outside any transaction.
                    PQclear(PQexec(conn_, "ROLLBACK"));
                    throw StoreDown(why);
                }
                PQfinish(conn_);
                conn_ = nullptr;
                // A connection that waited in the pool while the server went
                // away and came back fails on its first statement: that one
                // is tried once more on a new connection.
                if (!reused_) {
                    throw StoreDown(why);
                }
                reused_ = false;
                conn_ = pool_.connect();
            }
        }

      private:
        Pool& pool_;
        bool reused_ = false; // the connection came from the pool and has not answered yet
        PGconn* conn_;
    };

  private:
    PGconn* take(bool& reused) {
        PGconn* c = nullptr;
        {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [&] { return !idle_.empty(); });
            c = idle_.back();
            idle_.pop_back();
        }
        if (c && PQstatus(c) == CONNECTION_OK) {
            reused = true;
            return c;
        }
        PQfinish(c);
        try {
            return connect();
        } catch (...) {
            give(nullptr);
            throw;
        }
    }
    // A new connection: the URL's own settings, then bounds on the time a dead
    // or stuck server can hold a request.
    PGconn* connect() {
        const char* keys[] = {"dbname", "connect_timeout", nullptr};
        const char* values[] = {url_.c_str(), "3", nullptr};
        PGconn* c = PQconnectdbParams(keys, values, 1);
        if (PQstatus(c) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(c);
            PQfinish(c);
            throw StoreDown(why);
        }
        PQclear(PQexec(c, "SET statement_timeout = 5000"));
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
        : writes_(url, WRITE_CONNECTIONS),
          reads_(readUrl.empty() ? nullptr : std::make_unique<Pool>(readUrl, READ_CONNECTIONS)) {}

    void migrate() override {
        Pool::Lease c(writes_);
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
            Pool::Lease c(writes_);
            c.run("SELECT 1");
            return true;
        } catch (const StoreDown&) {
            return false;
        }
    }

  private:
    std::optional<StoredGame> findOn(Pool::Lease& c, const std::string& id) {
        const Result r = c.run(
            "SELECT canonical, throw_difficulty, score, entry_rank FROM games WHERE id = $1", {id});
        if (PQntuples(r.get()) == 0) {
            return std::nullopt;
        }
        return StoredGame{text(r, 0, 0), static_cast<int32_t>(integer(r, 0, 1)),
                          static_cast<int32_t>(integer(r, 0, 2)), integer(r, 0, 3)};
    }

    Pool writes_;
    std::unique_ptr<Pool> reads_;
};

} // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& url, const std::string& readUrl) {
    return std::make_unique<PostgresStore>(url, readUrl);
}
