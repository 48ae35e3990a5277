// Where the board keeps its games: SQLite in one file, or PostgreSQL for a
// board that runs on several machines. Every call is one transaction and
// throws StoreDown when the database does not answer; the service then
// answers 503 and tries again on the next request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct StoreDown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An accepted game as the board keeps it.
struct StoredGame {
    std::string canonical; // the game's line in its canonical form
    int32_t throwDifficulty;
    int32_t score;
    int64_t rank; // its place on its board when it was received: the first answer's
};

struct NewGame {
    std::string id; // 16 lower-case hex digits
    std::string canonical;
    int32_t throwDifficulty;
    int32_t score;
    std::string initials;
    std::string ended;
    // The clock when the game came (ISO 8601 UTC with milliseconds: sorts as
    // text). The store keeps the later of it and the latest `received` of the
    // board, read in the insert's transaction, so a new game is always its
    // board's last received.
    std::string received;
    int32_t oil;
};

struct Insertion {
    bool inserted;     // false: a game with this id was there already
    StoredGame stored; // the new game, or the one that was there
};

struct BoardEntry {
    std::string id;
    std::string initials;
    int32_t score;
    std::string ended;
    std::string received;
    int32_t oil;
};

struct BoardPage {
    int64_t total;
    std::vector<BoardEntry> entries;
};

// A parameter of a statement: text, or a whole number.
struct SqlValue {
    SqlValue(std::string t) : text(std::move(t)) {}
    SqlValue(const char* t) : text(t) {}
    SqlValue(int64_t n) : text(std::to_string(n)), number(true) {}
    SqlValue(int32_t n) : text(std::to_string(n)), number(true) {}
    std::string text;
    bool number = false;
};
using SqlRow = std::vector<std::string>; // each column as text, NULL as ""

// The statements of one transaction, written once for both databases: in
// SQLite's spelling (?1..?N), with no parameter in a result column.
class StoreTransaction {
  public:
    virtual ~StoreTransaction() = default;
    virtual std::vector<SqlRow> run(const char* sql, const std::vector<SqlValue>& params = {}) = 0;
    // Adds a game as insert() does, inside this transaction.
    virtual Insertion insertGame(const NewGame& game) = 0;
    // Tells the other processes on this database, once this commits, that a
    // match has new events (nothing on SQLite, served by one process).
    virtual void announce(const std::string& match) = 0;
};

class Store {
  public:
    virtual ~Store() = default;
    // Brings the schema up to date; several processes may call it at once.
    virtual void migrate() = 0;
    // A game as the writes see it (the primary's, on PostgreSQL).
    virtual std::optional<StoredGame> find(const std::string& id) = 0;
    // A game as a reader sees it: the replica's where there is one, then the
    // primary's when the replica does not have it yet.
    virtual std::optional<StoredGame> published(const std::string& id) { return find(id); }
    // Adds the game unless its id is known, with its rank at that moment and
    // the counts of its board, in one transaction: committed when it returns.
    virtual Insertion insert(const NewGame& game) = 0;
    // Games of one throw difficulty received on or after `since` (a date, or
    // empty for all), best first.
    virtual BoardPage board(int32_t throwDifficulty, const std::string& since, int32_t limit,
                            int32_t offset) = 0;
    // Whether the database answers now.
    virtual bool ping() = 0;
    // Runs work as one transaction, committed when work returns and rolled
    // back when it throws. write false: reads only.
    virtual void transact(const std::function<void(StoreTransaction&)>& work, bool write) = 0;
    // Waits for the other processes' announcements on a connection of its own
    // until stop, calling heard(match) for each, and heard("") whenever
    // announcements may have been missed (when it has connected again). False
    // at once on a database that has none.
    virtual bool listen(const std::function<void(const std::string&)>& heard,
                        const std::atomic<bool>& stop) = 0;
};

// The schema's numbered steps, applied in order; each runs once.
struct Migration {
    int version;
    const char* sql;
};
const std::vector<Migration>& migrations();

// The statements that add a game, in SQLite's spelling of their parameters
// (?N; store_postgres.cpp spells them $N). A board keeps counts of its games
// by score (board_scores) and by UTC day and score (board_days), updated in
// the insert's transaction, so that a rank, a total and a deep page are sums
// over at most a few hundred counts, whatever the number of games.
//
// INSERT_GAME: ?1..?8 id, throw difficulty, score, initials, ended, received,
// oil, canonical line; returns the rank and the `received` kept, no row when
// the id is known. COUNT_SCORE (?1 throw difficulty, ?2 score) and COUNT_DAY
// (?1 throw difficulty, ?2 received, ?3 score) count the game added.
extern const char* const INSERT_GAME;
// PostgreSQL's one statement for INSERT_GAME, COUNT_SCORE and COUNT_DAY, with
// $1..$8 as INSERT_GAME's parameters (the bench runs it alone as a floor).
const std::string& postgresInsertGame();
extern const char* const COUNT_SCORE;
extern const char* const COUNT_DAY;

// The board's reads from the counts, in SQLite's spelling of their parameters.
// SCORE_COUNTS (?1 throw difficulty): score and games, best first.
// SCORE_COUNTS_SINCE (?1 throw difficulty, ?2 day): the same from that day on.
// DAY_COUNTS (?1 throw difficulty, ?2 score, ?3 day): day and games of one
// score from that day on, oldest first.
// SCORE_ENTRIES (?1 throw difficulty, ?2 score, ?3 received from, ?4 limit,
// ?5 offset): the entries of one score in the board's order.
extern const char* const SCORE_COUNTS;
extern const char* const SCORE_COUNTS_SINCE;
extern const char* const DAY_COUNTS;
extern const char* const SCORE_ENTRIES;

// A page of the board found from the counts: the score where `offset` falls,
// then the day within that score, then the entries by the index from there,
// a score at a time. Each database runs the queries above in one read
// transaction; `since` is a day or empty.
struct CountReads {
    std::function<std::vector<std::pair<int32_t, int64_t>>()> scores;
    std::function<std::vector<std::pair<std::string, int64_t>>(int32_t score)> days;
    std::function<std::vector<BoardEntry>(int32_t score, const std::string& from, int64_t limit,
                                          int64_t offset)>
        entries;
};
BoardPage pageFromCounts(const std::string& since, int32_t limit, int64_t offset,
                         const CountReads& reads);

// "sqlite:PATH", or a PostgreSQL connection string (URI or key=value).
// readUrl, PostgreSQL only, names a replica for the board's reads.
std::unique_ptr<Store> openStore(const std::string& url, const std::string& readUrl);
std::unique_ptr<Store> openSqliteStore(const std::string& path);
std::unique_ptr<Store> openPostgresStore(const std::string& url, const std::string& readUrl);
