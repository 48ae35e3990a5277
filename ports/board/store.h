// Where the board keeps its games: SQLite in one file, or PostgreSQL for a
// board that runs on several machines. Every call is one transaction and
// throws StoreDown when the database does not answer; the service then
// answers 503 and tries again on the next request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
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
    std::string received; // ISO 8601 UTC with milliseconds: sorts as text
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

class Store {
  public:
    virtual ~Store() = default;
    // Brings the schema up to date; several processes may call it at once.
    virtual void migrate() = 0;
    virtual std::optional<StoredGame> find(const std::string& id) = 0;
    // Adds the game unless its id is known, with its rank at that moment, in
    // one statement: committed when it returns.
    virtual Insertion insert(const NewGame& game) = 0;
    // Games of one throw difficulty received on or after `since` (a date, or
    // empty for all), best first.
    virtual BoardPage board(int32_t throwDifficulty, const std::string& since, int32_t limit,
                            int32_t offset) = 0;
    // The games ahead of one game on the board that board() reads with these
    // choices, in its order: the game's place from 0; nullopt when the game
    // is not on it (unknown, of another throw difficulty, or received before
    // `since`).
    virtual std::optional<int64_t> place(int32_t throwDifficulty, const std::string& since,
                                         const std::string& id) = 0;
    // Whether the database answers now.
    virtual bool ping() = 0;
};

// The schema's numbered steps, applied in order; each runs once.
struct Migration {
    int version;
    const char* sql;
};
const std::vector<Migration>& migrations();

// The statement that adds a game, in SQLite's spelling of its parameters.
extern const char* const INSERT_GAME;
// The statement that finds a game's place (?1 id, ?2 throw difficulty, ?3
// since, '' for all), in SQLite's spelling of its parameters.
extern const char* const PLACE_OF_GAME;

// "sqlite:PATH", or a PostgreSQL connection string (URI or key=value).
// readUrl, PostgreSQL only, names a replica for the board's reads.
std::unique_ptr<Store> openStore(const std::string& url, const std::string& readUrl);
std::unique_ptr<Store> openSqliteStore(const std::string& path);
std::unique_ptr<Store> openPostgresStore(const std::string& url, const std::string& readUrl);
