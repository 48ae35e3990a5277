// The board in one SQLite file: WAL, every commit synced (synchronous FULL).
// A process writes through one connection behind a lock and reads through a
// few more, which WAL lets read while a write is under way. A write that
// cannot have the file's write lock (another process holds it) within BUSY_MS
// gives up, and the request is answered 503.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ports/board/store.h"

namespace {

// One limit serves three waits: SQLite's own wait for a locked file, the retries in useWal, and
// the wait of insert and of a writing transact for the lock in this process.
constexpr int BUSY_MS = 2000;
constexpr size_t READ_CONNECTIONS = 8;

sqlite3* openFile(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock per connection, so two threads must not use one handle at
    // once. The write connection relies on writing_ for this, a read connection on being lent to a
    // single Reader.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed. The text is copied first because closing frees it; a null handle means there was
        // no memory for one.
        const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StoreDown("cannot open " + path + ": " + why);
    }
    sqlite3_busy_timeout(db, BUSY_MS);
    return db;
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied and then freed before the throw.
        const std::string why = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw StoreDown(why);
    }
}

// Owns one prepared statement and finalizes it when it goes out of scope, including on a throw. It
// must end before its connection is closed or handed back. A failed prepare leaves stmt_ null, so
// a constructor that throws leaks nothing.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw StoreDown(sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string may die before step.
        // The explicit size keeps a zero byte inside the text from cutting it short.
        sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int at, int64_t value) {
        sqlite3_bind_int64(stmt_, at, value);
        return *this;
    }
    // True while there is a row; throws when the database refuses.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw StoreDown(sqlite3_errmsg(db_));
    }
    std::string text(int column) {
        // The text is asked for before its size: this call may convert the value, an integer for
        // instance, and the byte count then belongs to the converted text. SQL NULL comes out as
        // an empty string.
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    int columns() { return sqlite3_column_count(stmt_); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Writes go through db_ under writing_, inside BEGIN IMMEDIATE, which takes the file's write lock
// at the start and not halfway through. Reads borrow a connection through Reader and don't touch
// writing_, so they go on while a write is open. Each explicit transaction ends in COMMIT, or in
// ROLLBACK followed by the same exception.
class SqliteStore final : public Store {
  public:
    explicit SqliteStore(const std::string& path) : path_(path), db_(openFile(path)) {
        try {
            useWal();
            // This setting belongs to a connection, not to the file, so it is made on the one that
            // writes. WAL mode is recorded in the file, and the read connections find it there.
            exec("PRAGMA synchronous=FULL");
        } catch (...) {
            // The destructor does not run for an object whose constructor threw, so the handle is
            // closed here.
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStore() override {
        // No Reader may be alive by now, since the handles they borrow are closed below.
        sqlite3_close(db_);
        for (sqlite3* r : readers_) {
            sqlite3_close(r);
        }
    }

    // The switch to WAL needs the file to itself, and SQLite answers "locked"
    // at once, without waiting, when it finds another process writing (the
    // other board making the schema, say): it is asked again for as long as
    // a write would wait.
    void useWal() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_MS);
        for (;;) {
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
            std::string mode;
            if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(stmt, 0);
                mode = text ? reinterpret_cast<const char*>(text) : "";
            }
            // The message is copied before finalize, because later calls on the connection may
            // replace it.
            const std::string why = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt);
            if (rc == SQLITE_ROW) {
                if (mode != "wal") {
                    throw StoreDown(path_ + " cannot keep a write-ahead log (journal mode " + mode +
                                    ")");
                }
                return;
            }
            // The low byte holds the primary code, so extended forms count too:
            // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY.
            if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) {
                throw StoreDown(why);
            }
            // The deadline is looked at after an attempt, so at least one is made.
            if (std::chrono::steady_clock::now() >= until) {
                throw StoreDown(why);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void migrate() override {
        std::unique_lock lock(writing_);
        // With the write lock taken before the version is read, two processes starting together go
        // one after the other, and the second sees what the first recorded.
        exec("BEGIN IMMEDIATE");
        try {
            exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)");
            int64_t done = 0;
            {
                // The braces finalize this SELECT before the migrations run, since SQLite can
                // refuse a schema change such as DROP TABLE while a read is pending on the same
                // connection. An empty table gives 0, so a migration needs a version of 1 or more
                // to be run.
                Statement s(db_, "SELECT coalesce(max(version), 0) FROM schema_migrations");
                s.step();
                done = s.integer(0);
            }
            for (const Migration& m : migrations()) {
                // With 2 as the highest recorded version, migrations 1 and 2 are passed over and 3
                // runs. Those left run in the order of the list.
                if (m.version <= done) {
                    continue;
                }
                // The change and its version row share the transaction: a failure in a later
                // migration undoes both, and the next start begins again from the same version.
                exec(m.sql);
                Statement s(db_, "INSERT INTO schema_migrations (version) VALUES (?)");
                s.bind(1, int64_t{m.version}).step();
            }
            exec("COMMIT");
        } catch (...) {
            // Called directly, without the throwing exec, because SQLite may have rolled back by
            // itself already. An error here would hide the one being passed on.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::optional<StoredGame> find(const std::string& id) override {
        Reader r(*this);
        return findOn(r.db, id);
    }

    Insertion insert(const NewGame& g) override {
        // Waiting here is waiting for the file's write lock: as long, no longer.
        std::unique_lock lock(writing_, std::chrono::milliseconds(BUSY_MS));
        if (!lock.owns_lock()) {
            throw StoreDown("the database is busy");
        }
        // SQLite's busy timeout starts afresh here, apart from the time already spent waiting for
        // writing_.
        exec("BEGIN IMMEDIATE");
        try {
            Insertion done = insertOn(g);
            exec("COMMIT");
            return done;
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // A throw from work undoes all it did. The write form holds writing_ throughout, so work must
    // not call insert or a writing transact on this store: the lock is not recursive.
    void transact(const std::function<void(StoreTransaction&)>& work, bool write) override {
        if (write) {
            std::unique_lock lock(writing_, std::chrono::milliseconds(BUSY_MS));
            if (!lock.owns_lock()) {
                throw StoreDown("the database is busy");
            }
            inTransaction(db_, "BEGIN IMMEDIATE", work);
        } else {
            Reader r(*this);
            // A plain BEGIN takes no lock by itself; the first read fixes the snapshot that later
            // reads in this transaction see.
            inTransaction(r.db, "BEGIN", work);
        }
    }

    // Returns at once and uses neither argument; in the same way, announce drops its text.
    bool listen(const std::function<void(const std::string&)>&, const std::atomic<bool>&) override {
        return false;
    }

  private:
    class Transaction final : public StoreTransaction {
      public:
        Transaction(SqliteStore& store, sqlite3* db) : store_(store), db_(db) {}
        std::vector<SqlRow> run(const char* sql, const std::vector<SqlValue>& params) override {
            Statement s(db_, sql);
            for (size_t i = 0; i < params.size(); ++i) {
                if (params[i].number) {
                    // Placeholders count from 1, the vector from 0. Numbers are bound as integers
                    // because SQLite does not hold the integer 5 and the text '5' equal unless a
                    // column's affinity converts one. Text that is no number makes stoll throw its
                    // own exception, not StoreDown.
                    s.bind(static_cast<int>(i + 1), int64_t{std::stoll(params[i].text)});
                } else {
                    s.bind(static_cast<int>(i + 1), params[i].text);
                }
            }
            std::vector<SqlRow> rows;
            while (s.step()) {
                SqlRow row;
                for (int c = 0; c < s.columns(); ++c) {
                    row.push_back(s.text(c));
                }
                rows.push_back(std::move(row));
            }
            return rows;
        }
        Insertion insertGame(const NewGame& g) override {
            // insertOn works on the store's write connection whatever connection this transaction
            // has. From a read transaction it would write outside that transaction and without
            // writing_ held.
            if (db_ != store_.db_) {
                throw StoreDown("a game added in a read transaction");
            }
            return store_.insertOn(g);
        }
        void announce(const std::string&) override {}

      private:
        SqliteStore& store_;
        sqlite3* db_;
    };

    void inTransaction(sqlite3* db, const char* begin,
                       const std::function<void(StoreTransaction&)>& work) {
        ::exec(db, begin);
        try {
            Transaction t(*this, db);
            work(t);
            ::exec(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // The game and its counts, in a transaction on the write connection, its
    // lock held.
    Insertion insertOn(const NewGame& g) {
        Statement s(db_, INSERT_GAME);
        s.bind(1, g.id).bind(2, int64_t{g.throwDifficulty}).bind(3, int64_t{g.score});
        s.bind(4, g.initials).bind(5, g.ended).bind(6, g.received);
        s.bind(7, int64_t{g.oil}).bind(8, g.canonical);
        // No row means the game was not added. The stored game with this id is returned instead
        // and the counts stay as they are, so sending a game twice counts it once.
        if (!s.step()) {
            auto known = findOn(db_, g.id);
            if (!known) {
                throw StoreDown("a game neither added nor there");
            }
            return {false, *known};
        }
        // Both values are copied out before the next step, which leaves the row they belong to.
        const int64_t rank = s.integer(0);
        const std::string received = s.text(1);
        s.step(); // the statement ends
        Statement(db_, COUNT_SCORE)
            .bind(1, int64_t{g.throwDifficulty})
            .bind(2, int64_t{g.score})
            .step();
        // The day is counted under the received value the insert gave back, not under g.received.
        Statement(db_, COUNT_DAY)
            .bind(1, int64_t{g.throwDifficulty})
            .bind(2, received)
            .bind(3, int64_t{g.score})
            .step();
        return {true, {g.canonical, g.throwDifficulty, g.score, rank}};
    }

  public:
    BoardPage board(int32_t d, const std::string& since, int32_t limit, int32_t offset) override {
        Reader r(*this);
        // One read transaction, so that the total and the entries agree.
        ::exec(r.db, "BEGIN");
        try {
            const int64_t dt = d;
            // pageFromCounts calls these three back for what it needs: the count per score, the
            // count per day within a score, and a run of entries of one score. Each reads its rows
            // into a vector and finalizes its statement before returning, so none is pending at
            // COMMIT.
            const BoardPage page = pageFromCounts(
                since, limit, offset,
                {[&] {
                     Statement s(r.db, since.empty() ? SCORE_COUNTS : SCORE_COUNTS_SINCE);
                     s.bind(1, dt);
                     // An empty since means no lower bound, and that query has one parameter fewer
                     // to bind.
                     if (!since.empty()) {
                         s.bind(2, since);
                     }
                     std::vector<std::pair<int32_t, int64_t>> scores;
                     while (s.step()) {
                         scores.emplace_back(static_cast<int32_t>(s.integer(0)), s.integer(1));
                     }
                     return scores;
                 },
                 [&](int32_t score) {
                     Statement s(r.db, DAY_COUNTS);
                     s.bind(1, dt).bind(2, int64_t{score}).bind(3, since);
                     std::vector<std::pair<std::string, int64_t>> days;
                     while (s.step()) {
                         days.emplace_back(s.text(0), s.integer(1));
                     }
                     return days;
                 },
                 [&](int32_t score, const std::string& from, int64_t count, int64_t skip) {
                     Statement s(r.db, SCORE_ENTRIES);
                     s.bind(1, dt).bind(2, int64_t{score}).bind(3, from).bind(4, count);
                     s.bind(5, skip);
                     std::vector<BoardEntry> entries;
                     while (s.step()) {
                         entries.push_back({s.text(0), s.text(1),
                                            static_cast<int32_t>(s.integer(2)), s.text(3),
                                            s.text(4), static_cast<int32_t>(s.integer(5))});
                     }
                     return entries;
                 }});
            ::exec(r.db, "COMMIT");
            return page;
        } catch (...) {
            sqlite3_exec(r.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    bool ping() override {
        try {
            Reader r(*this);
            // Reading this table tests more than the opening of the file: before migrate has made
            // it, the prepare fails and the answer is false.
            Statement s(r.db, "SELECT count(*) FROM schema_migrations");
            s.step();
            return true;
        } catch (const StoreDown&) {
            return false;
        }
    }

  private:
    void exec(const char* sql) { ::exec(db_, sql); }

    // The connection is passed in so that find can look on a read connection, while insertOn looks
    // on the write connection, inside its own transaction.
    static std::optional<StoredGame> findOn(sqlite3* db, const std::string& id) {
        Statement s(db, "SELECT canonical, throw_difficulty, score, entry_rank FROM games"
                        " WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) {
            return std::nullopt;
        }
        return StoredGame{s.text(0), static_cast<int32_t>(s.integer(1)),
                          static_cast<int32_t>(s.integer(2)), s.integer(3)};
    }

    // One of the read connections for the time of one request.
    struct Reader {
        explicit Reader(SqliteStore& store) : store_(store) {
            std::unique_lock lock(store.readMutex_);
            store.readFreed_.wait(
                lock, [&] { return !store.idle_.empty() || store.opening_ < READ_CONNECTIONS; });
            if (!store.idle_.empty()) {
                db = store.idle_.back();
                store.idle_.pop_back();
                return;
            }
            // Counted before the lock is let go: with 7 open and two callers arriving, the first
            // makes it 8 and the second waits, where a later count would let both open one.
            // Opening happens unlocked so that others can take and return connections meanwhile.
            store.opening_ += 1; // this place is taken while the file opens
            lock.unlock();
            try {
                db = openFile(store.path_);
            } catch (...) {
                lock.lock();
                // The place is given back here because ~Reader does not run when the constructor
                // throws.
                store.opening_ -= 1;
                throw;
            }
            lock.lock();
            store.readers_.push_back(db);
        }
        ~Reader() {
            {
                std::lock_guard lock(store_.readMutex_);
                store_.idle_.push_back(db);
            }
            // Notified after the lock is released, so the woken thread need not wait for it again.
            store_.readFreed_.notify_one();
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        SqliteStore& store_;
        sqlite3* db = nullptr;
    };

    // Kept because read connections are opened later, on demand.
    std::string path_;
    sqlite3* db_;
    // Timed, so that insert and transact can give up waiting; it is held for the whole of a write
    // transaction.
    std::timed_mutex writing_;
    // Guards opening_, readers_ and idle_.
    std::mutex readMutex_;
    std::condition_variable readFreed_;
    size_t opening_ = 0;            // read connections opened or being opened
    std::vector<sqlite3*> readers_; // every read connection opened
    std::vector<sqlite3*> idle_;    // those not in use
};

} // namespace

// Throws StoreDown if the file cannot be opened or put in WAL mode. The schema is not made here:
// migrate does that and has to be called before games are stored or read.
std::unique_ptr<Store> openSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}
