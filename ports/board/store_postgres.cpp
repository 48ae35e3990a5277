// The board on PostgreSQL: a pool of connections a process, each request one
// transaction on one of them. A connection that broke is dropped and opened
// again by the next request that needs it, so the service recovers by itself
// once the database is back. The board's reads may go to a replica.
#include <libpq-fe.h>

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
            return run(sql, std::vector<std::string>(params));
        }
        Result run(const char* sql, const std::vector<std::string>& params) {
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

    // A new connection of its own, with the pool's bounds, for a listener.
    PGconn* connectOwn() { return connect(); }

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

// The statement that adds a game, with PostgreSQL's parameters and types.
const std::string& insertGame() {
    static const std::string sql = [] {
        std::string out;
        static const char* const types[] = {"", "::integer", "::integer", "",
                                            "", "",          "::integer", ""};
        for (const char* p = INSERT_GAME; *p; ++p) {
            if (*p == '?' && p[1] >= '1' && p[1] <= '8') {
                out += '$';
                out += p[1];
                out += types[p[1] - '1'];
                ++p;
            } else {
                out += *p;
            }
        }
        return out;
    }();
    return sql;
}

// A statement in SQLite's spelling of its parameters (?1..?N) in PostgreSQL's.
std::string dollars(const char* sql) {
    std::string out;
    for (const char* p = sql; *p; ++p) {
        if (*p == '?' && p[1] >= '0' && p[1] <= '9') {
            out += '$';
        } else {
            out += *p;
        }
    }
    return out;
}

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
        : url_(url), writes_(url, WRITE_CONNECTIONS),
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

    Insertion insert(const NewGame& g) override {
        Pool::Lease c(writes_);
        const Result added =
            c.run(insertGame().c_str(),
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
        BoardPage page{};
        // One snapshot for the total and the entries.
        c.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const std::string dt = std::to_string(d);
        const Result total = c.run(
            "SELECT count(*) FROM games WHERE throw_difficulty = $1::integer AND received >= $2",
            {dt, since});
        page.total = integer(total, 0, 0);
        const Result rows =
            c.run("SELECT id, initials, score, ended, received, oil FROM games"
                  " WHERE throw_difficulty = $1::integer AND received >= $2"
                  " ORDER BY score DESC, received, id LIMIT $3::integer OFFSET $4::integer",
                  {dt, since, std::to_string(limit), std::to_string(offset)});
        for (int i = 0; i < PQntuples(rows.get()); ++i) {
            page.entries.push_back({text(rows, i, 0), text(rows, i, 1),
                                    static_cast<int32_t>(integer(rows, i, 2)), text(rows, i, 3),
                                    text(rows, i, 4), static_cast<int32_t>(integer(rows, i, 5))});
        }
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
            PQclear(PQexec(c, "SET statement_timeout = 0"));
            Result r(PQexec(c, "LISTEN zandrel_events"), &PQclear);
            if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
                PQfinish(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            heard(""); // anything announced before this connection listened
            while (!stop.load() && PQstatus(c) == CONNECTION_OK) {
                pollfd fd{PQsocket(c), POLLIN, 0};
                if (poll(&fd, 1, 200) < 0 || (fd.revents != 0 && !PQconsumeInput(c))) {
                    break;
                }
                while (PGnotify* note = PQnotifies(c)) {
                    const std::string match = note->extra;
                    PQfreemem(note);
                    heard(match);
                }
            }
            PQfinish(c);
        }
        return true;
    }

  private:
    class Transaction final : public StoreTransaction {
      public:
        Transaction(PostgresStore& store, Pool::Lease& c) : store_(store), c_(c) {}
        std::vector<SqlRow> run(const char* sql, const std::vector<SqlValue>& params) override {
            std::vector<std::string> values;
            for (const SqlValue& v : params) {
                values.push_back(v.text);
            }
            const Result r = c_.run(dollars(sql).c_str(), values);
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
            c.run(insertGame().c_str(),
                  {g.id, std::to_string(g.throwDifficulty), std::to_string(g.score), g.initials,
                   g.ended, g.received, std::to_string(g.oil), g.canonical});
        if (PQntuples(added.get()) == 1) {
            return {true, {g.canonical, g.throwDifficulty, g.score, integer(added, 0, 0)}};
        }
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

    std::string url_;
    Pool writes_;
    std::unique_ptr<Pool> reads_;
};

} // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& url, const std::string& readUrl) {
    return std::make_unique<PostgresStore>(url, readUrl);
}
