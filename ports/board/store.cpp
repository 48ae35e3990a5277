#include "ports/board/store.h"

// The new game and its rank at this moment: the games of its board that rank
// higher, plus one. ?1..?8: id, throw difficulty, score, initials, ended,
// received, oil, canonical line. One statement, so one transaction, on either
// database; no row comes back when the id is known.
const char* const INSERT_GAME =
    "INSERT INTO games (id, throw_difficulty, score, initials, ended, received, oil, canonical,"
    " entry_rank)"
    " SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1 + (SELECT count(*) FROM games"
    " WHERE throw_difficulty = ?2 AND (score > ?3 OR (score = ?3 AND (received < ?6 OR"
    " (received = ?6 AND id < ?1))))) WHERE true"
    " ON CONFLICT (id) DO NOTHING RETURNING entry_rank";

// The games of the board ahead of this one in the board's order (score
// descending, then received, then id), among those received since ?3; no row
// when the game is not on that board.
const char* const PLACE_OF_GAME =
    "SELECT (SELECT count(*) FROM games o WHERE o.throw_difficulty = g.throw_difficulty"
    " AND o.received >= ?3 AND (o.score > g.score OR (o.score = g.score AND"
    " (o.received < g.received OR (o.received = g.received AND o.id < g.id)))))"
    " FROM games g WHERE g.id = ?1 AND g.throw_difficulty = ?2 AND g.received >= ?3";

const std::vector<Migration>& migrations() {
    // Written so that both databases take them as they stand.
    static const std::vector<Migration> steps = {
        {1, "CREATE TABLE games ("
            " id TEXT PRIMARY KEY,"
            " throw_difficulty INTEGER NOT NULL,"
            " score INTEGER NOT NULL,"
            " initials TEXT NOT NULL,"
            " ended TEXT NOT NULL,"
            " received TEXT NOT NULL,"
            " oil INTEGER NOT NULL,"
            " canonical TEXT NOT NULL,"
            " entry_rank INTEGER NOT NULL);"
            "CREATE INDEX games_board ON games (throw_difficulty, score DESC, received, id);"
            "CREATE INDEX games_received ON games (throw_difficulty, received);"},
    };
    return steps;
}

std::unique_ptr<Store> openStore(const std::string& url, const std::string& readUrl) {
    if (url.rfind("sqlite:", 0) == 0) {
        if (!readUrl.empty()) {
            throw std::invalid_argument("--read-db needs a PostgreSQL --db");
        }
        return openSqliteStore(url.substr(7));
    }
    return openPostgresStore(url, readUrl);
}
