// The board's ranks, totals and pages come from its counts by score and day;
// here they are held against plain counting queries over the games
// themselves, on a board with ties (one score, one millisecond, ids posted in
// both orders), on SQLite and on PostgreSQL (run under pg_virtualenv by the
// board.postgres test).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "board_fixture.h"
#include "fresh_database.h"
#include "ports/board/store.h"

namespace {

using namespace board_test;

// Plain SQL on the board's database, beside the store: ?N parameters, text
// values, every row's columns as text.
class PlainSql {
  public:
    explicit PlainSql(const std::string& url) {
        if (url.rfind("sqlite:", 0) == 0) {
            if (sqlite3_open(url.substr(7).c_str(), &lite_) != SQLITE_OK) {
                throw std::runtime_error("cannot open " + url);
            }
            return;
        }
        pg_ = PQconnectdb(url.c_str());
        if (PQstatus(pg_) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(pg_));
        }
    }
    ~PlainSql() {
        sqlite3_close(lite_);
        PQfinish(pg_);
    }
    PlainSql(const PlainSql&) = delete;
    PlainSql& operator=(const PlainSql&) = delete;

    std::vector<std::vector<std::string>> rows(const std::string& sql,
                                               const std::vector<std::string>& params = {}) {
        std::vector<std::vector<std::string>> out;
        if (lite_) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(lite_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
                throw std::runtime_error(sqlite3_errmsg(lite_));
            }
            for (size_t i = 0; i < params.size(); ++i) {
                sqlite3_bind_text(s, static_cast<int>(i + 1), params[i].c_str(), -1,
                                  SQLITE_TRANSIENT);
            }
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    const auto* t = sqlite3_column_text(s, c);
                    row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
                }
                out.push_back(row);
            }
            sqlite3_finalize(s);
            if (rc != SQLITE_DONE) {
                throw std::runtime_error(sqlite3_errmsg(lite_));
            }
            return out;
        }
        std::string pgSql;
        for (char c : sql) {
            pgSql += c == '?' ? '$' : c;
        }
        std::vector<const char*> values;
        for (const std::string& p : params) {
            values.push_back(p.c_str());
        }
        PGresult* r = PQexecParams(pg_, pgSql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const std::string why = PQerrorMessage(pg_);
            PQclear(r);
            throw std::runtime_error(why);
        }
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(r); ++c) {
                row.emplace_back(PQgetvalue(r, i, c));
            }
            out.push_back(row);
        }
        PQclear(r);
        return out;
    }
    std::string one(const std::string& sql, const std::vector<std::string>& params = {}) {
        const auto r = rows(sql, params);
        return r.empty() || r[0].empty() ? "" : r[0][0];
    }

  private:
    sqlite3* lite_ = nullptr;
    PGconn* pg_ = nullptr;
};

// A game as the store takes it; the line itself plays no part in a rank.
NewGame game(const std::string& id, int32_t difficulty, int32_t score,
             const std::string& received) {
    return {id, "{\"id\":\"" + id + "\"}", difficulty, score, "ABC", received, received, 0};
}

class BoardCounts : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string tag;
        for (char c : name) {
            tag += std::isalnum(static_cast<unsigned char>(c))
                       ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                       : '_';
        }
        scratch = std::filesystem::temp_directory_path() /
                  ("zandrel-board-counts-" + std::to_string(::getpid()) + "-" + tag);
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
        const std::string database = "counts_" + tag;
        makeFreshDatabase(database);
        if (HasFatalFailure()) {
            return;
        }
        url = "dbname=" + database;
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    // Every page of every board the counts can be asked for, against the
    // plain query's: the total, and the ids in order.
    void everyPageAgreesWithAPlainQuery(Store& store, PlainSql& plain) {
        for (int32_t d : {1, 2, 3}) {
            for (const std::string since :
                 {"", "2026-03-01", "2026-03-15", "2026-03-16", "2026-03-17", "2026-04-01"}) {
                SCOPED_TRACE("difficulty " + std::to_string(d) + " since '" + since + "'");
                const std::vector<std::string> bound = {std::to_string(d), since};
                const int64_t total = std::stoll(plain.one(
                    "SELECT count(*) FROM games WHERE throw_difficulty = ?1 AND received >= ?2",
                    bound));
                std::vector<std::string> order;
                for (const auto& row :
                     plain.rows("SELECT id, score, received FROM games WHERE throw_difficulty = ?1"
                                " AND received >= ?2 ORDER BY score DESC, received, id",
                                bound)) {
                    order.push_back(row[0] + " " + row[1] + " " + row[2]);
                }
                ASSERT_EQ(static_cast<int64_t>(order.size()), total);
                for (int32_t limit : {1, 3, 7, 100}) {
                    for (int64_t offset = 0; offset <= total + 1; ++offset) {
                        const BoardPage page =
                            store.board(d, since, limit, static_cast<int32_t>(offset));
                        ASSERT_EQ(page.total, total);
                        std::vector<std::string> got;
                        for (const BoardEntry& e : page.entries) {
                            got.push_back(e.id + " " + std::to_string(e.score) + " " + e.received);
                        }
                        const auto first = std::min<int64_t>(offset, total);
                        const auto last = std::min<int64_t>(offset + limit, total);
                        ASSERT_EQ(got, std::vector<std::string>(order.begin() + first,
                                                                order.begin() + last))
                            << "limit " << limit << " offset " << offset;
                    }
                }
            }
        }
    }

    std::filesystem::path scratch;
    std::string url;
};

// Games posted in an order that makes every kind of tie: scores shared, the
// same millisecond shared with ids both below and above, days that a `since`
// cuts, a clock behind the board's latest game, and three boards that must
// not see each other's games.
std::vector<NewGame> tiedGames() {
    std::vector<NewGame> games;
    const char* times[] = {"2026-03-14T23:59:59.999Z", "2026-03-15T00:00:00.000Z",
                           "2026-03-15T12:00:00.000Z", "2026-03-16T08:30:00.250Z",
                           "2026-03-16T08:30:00.250Z", "2026-03-17T00:00:00.000Z"};
    const int32_t scores[] = {150, 90, 150, 300, 0, 90, 150, 120};
    uint64_t n = 0;
    for (const char* at : times) {
        for (int32_t score : scores) {
            // Ids alternately counting down and up, so that in one millisecond
            // a later game has now a smaller id, now a larger one.
            const uint64_t id = n % 2 == 0 ? 0x8000 - n : 0x8000 + n;
            games.push_back(game(hexId(id), static_cast<int32_t>(1 + n % 3), score, at));
            n += 1;
        }
    }
    // A clock that stands behind the board's latest `received`.
    games.push_back(game(hexId(0x10), 1, 150, "2026-03-15T06:00:00.000Z"));
    games.push_back(game(hexId(0xffff), 1, 150, "2026-03-15T06:00:00.000Z"));
    return games;
}

TEST_P(BoardCounts, RanksTotalsAndDeepPagesAgreeWithAPlainCount) {
    auto store = openStore(url, "");
    store->migrate();
    PlainSql plain(url);
    for (const NewGame& g : tiedGames()) {
        SCOPED_TRACE(g.id);
        const std::string d = std::to_string(g.throwDifficulty);
        // The game is stamped no earlier than its board's latest game.
        const std::string latest =
            plain.one("SELECT max(received) FROM games WHERE throw_difficulty = ?1", {d});
        const std::string received = std::max(latest, g.received);
        const int64_t expected =
            1 + std::stoll(plain.one(
                    "SELECT count(*) FROM games WHERE throw_difficulty = ?1 AND (score > ?2 OR"
                    " (score = ?2 AND (received < ?3 OR (received = ?3 AND id < ?4))))",
                    {d, std::to_string(g.score), received, g.id}));
        const Insertion added = store->insert(g);
        ASSERT_TRUE(added.inserted);
        EXPECT_EQ(added.stored.rank, expected);
        EXPECT_EQ(plain.one("SELECT received FROM games WHERE id = ?1", {g.id}), received);
        // A second post of the game changes nothing and answers the first rank.
        const Insertion again = store->insert(g);
        EXPECT_FALSE(again.inserted);
        EXPECT_EQ(again.stored.rank, expected);
    }
    everyPageAgreesWithAPlainQuery(*store, plain);
}

// A board whose games were stored before the counts existed: the migration
// counts them, and new games rank among them.
TEST_P(BoardCounts, TheMigrationCountsTheGamesAlreadyStored) {
    {
        PlainSql plain(url);
        plain.rows("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY)");
        for (const char* step :
             {"CREATE TABLE games (id TEXT PRIMARY KEY,"
              " throw_difficulty INTEGER NOT NULL, score INTEGER NOT NULL,"
              " initials TEXT NOT NULL, ended TEXT NOT NULL,"
              " received TEXT NOT NULL, oil INTEGER NOT NULL,"
              " canonical TEXT NOT NULL, entry_rank INTEGER NOT NULL)",
              "CREATE INDEX games_board ON games"
              " (throw_difficulty, score DESC, received, id)",
              "CREATE INDEX games_received ON games (throw_difficulty, received)",
              "INSERT INTO schema_migrations (version) VALUES (1)"}) {
            plain.rows(step);
        }
        int64_t rank = 0;
        for (const NewGame& g : tiedGames()) {
            plain.rows(
                "INSERT INTO games (id, throw_difficulty, score, initials, ended, received,"
                " oil, canonical, entry_rank) VALUES (?1, ?2, ?3, 'OLD', ?4, ?4, 0, '{}', ?5)",
                {g.id, std::to_string(g.throwDifficulty), std::to_string(g.score), g.received,
                 std::to_string(++rank)});
        }
    }
    auto store = openStore(url, "");
    store->migrate();
    PlainSql plain(url);
    everyPageAgreesWithAPlainQuery(*store, plain);
    // A new game of a score already there comes after all of that score.
    const Insertion added = store->insert(game(hexId(1), 1, 150, "2026-03-20T00:00:00.000Z"));
    ASSERT_TRUE(added.inserted);
    EXPECT_EQ(added.stored.rank,
              std::stoll(plain.one(
                  "SELECT count(*) FROM games WHERE throw_difficulty = 1 AND score >= 150")));
    everyPageAgreesWithAPlainQuery(*store, plain);
}

INSTANTIATE_TEST_SUITE_P(Databases, BoardCounts, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
