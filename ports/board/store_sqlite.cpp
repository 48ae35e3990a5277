// The board in one SQLite file: WAL, every commit synced (synchronous FULL),
// one connection a process behind a lock. Other processes on the same file
// wait for its write lock up to BUSY_MS, then the request is answered 503.
#include <sqlite3.h>

#include <mutex>

#include "ports/board/store.h"

namespace {

constexpr int BUSY_MS = 2000;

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
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore final : public Store {
  public:
    explicit SqliteStore(const std::string& path) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreDown("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, BUSY_MS);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
    }
    ~SqliteStore() override { sqlite3_close(db_); }

    void migrate() override {
        std::lock_guard lock(mutex_);
        exec("BEGIN IMMEDIATE");
        try {
            exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)");
            int64_t done = 0;
            {
                Statement s(db_, "SELECT coalesce(max(version), 0) FROM schema_migrations");
                s.step();
                done = s.integer(0);
            }
            for (const Migration& m : migrations()) {
                if (m.version <= done) {
                    continue;
                }
                exec(m.sql);
                Statement s(db_, "INSERT INTO schema_migrations (version) VALUES (?)");
                s.bind(1, int64_t{m.version}).step();
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::optional<StoredGame> find(const std::string& id) override {
        std::lock_guard lock(mutex_);
        return findLocked(id);
    }

    Insertion insert(const NewGame& g, const std::function<std::string(int64_t)>& answer) override {
        std::lock_guard lock(mutex_);
        exec("BEGIN IMMEDIATE");
        try {
            Insertion result{};
            if (auto known = findLocked(g.id)) {
                exec("ROLLBACK");
                result.existing = *known;
                return result;
            }
            int64_t higher = 0;
            {
                Statement s(db_, "SELECT count(*) FROM games WHERE throw_difficulty = ?1 AND"
                                 " (score > ?2 OR (score = ?2 AND (received < ?3 OR"
                                 " (received = ?3 AND id < ?4))))");
                s.bind(1, int64_t{g.throwDifficulty}).bind(2, int64_t{g.score});
                s.bind(3, g.received).bind(4, g.id).step();
                higher = s.integer(0);
            }
            result.answer = answer(higher + 1);
            {
                Statement s(db_, "INSERT INTO games (id, throw_difficulty, score, initials, ended,"
                                 " received, oil, canonical, answer)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
                s.bind(1, g.id).bind(2, int64_t{g.throwDifficulty}).bind(3, int64_t{g.score});
                s.bind(4, g.initials).bind(5, g.ended).bind(6, g.received);
                s.bind(7, int64_t{g.oil}).bind(8, g.canonical).bind(9, result.answer).step();
            }
            exec("COMMIT");
            result.inserted = true;
            return result;
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    BoardPage board(int32_t d, const std::string& since, int32_t limit, int32_t offset) override {
        std::lock_guard lock(mutex_);
        // One read transaction, so that the total and the entries agree.
        exec("BEGIN");
        try {
            BoardPage page{};
            {
                Statement s(db_, "SELECT count(*) FROM games WHERE throw_difficulty = ?"
                                 " AND received >= ?");
                s.bind(1, int64_t{d}).bind(2, since).step();
                page.total = s.integer(0);
            }
            Statement s(db_, "SELECT id, initials, score, ended, received, oil FROM games"
                             " WHERE throw_difficulty = ? AND received >= ?"
                             " ORDER BY score DESC, received, id LIMIT ? OFFSET ?");
            s.bind(1, int64_t{d}).bind(2, since).bind(3, int64_t{limit}).bind(4, int64_t{offset});
            while (s.step()) {
                page.entries.push_back({s.text(0), s.text(1), static_cast<int32_t>(s.integer(2)),
                                        s.text(3), s.text(4), static_cast<int32_t>(s.integer(5))});
            }
            exec("COMMIT");
            return page;
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    bool ping() override {
        std::lock_guard lock(mutex_);
        try {
            Statement s(db_, "SELECT count(*) FROM schema_migrations");
            s.step();
            return true;
        } catch (const StoreDown&) {
            return false;
        }
    }

  private:
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw StoreDown(why);
        }
    }

    std::optional<StoredGame> findLocked(const std::string& id) {
        Statement s(db_, "SELECT canonical, answer FROM games WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) {
            return std::nullopt;
        }
        return StoredGame{s.text(0), s.text(1)};
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

} // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}
