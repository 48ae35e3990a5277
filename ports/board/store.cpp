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
        // Live matches: a seat's token and the join code are secrets; times
        // are milliseconds since 1970. waited_since: since when the join, or
        // the seat to bowl, is waited for.
        {2, "CREATE TABLE matches ("
            " id TEXT PRIMARY KEY,"
            " created BIGINT NOT NULL,"
            " state TEXT NOT NULL,"
            " oil INTEGER NOT NULL,"
            " throw_difficulty INTEGER NOT NULL,"
            " join_code TEXT NOT NULL,"
            " initials1 TEXT NOT NULL, board1 INTEGER NOT NULL, game1 TEXT NOT NULL,"
            " token1 TEXT NOT NULL, seen1 BIGINT NOT NULL, away1 INTEGER NOT NULL,"
            " initials2 TEXT, board2 INTEGER NOT NULL, game2 TEXT,"
            " token2 TEXT, seen2 BIGINT NOT NULL, away2 INTEGER NOT NULL,"
            " balls INTEGER NOT NULL, next_seat INTEGER NOT NULL,"
            " last_event BIGINT NOT NULL, waited_since BIGINT NOT NULL);"
            "CREATE INDEX matches_listed ON matches (state, created);"
            "CREATE INDEX matches_waited ON matches (state, waited_since);"
            "CREATE TABLE match_balls ("
            " match_id TEXT NOT NULL, n INTEGER NOT NULL, seat INTEGER NOT NULL,"
            " stroke TEXT NOT NULL, ball TEXT NOT NULL, answer TEXT NOT NULL,"
            " PRIMARY KEY (match_id, n));"
            "CREATE TABLE match_events ("
            " match_id TEXT NOT NULL, k BIGINT NOT NULL, kind TEXT NOT NULL, data TEXT NOT NULL,"
            " PRIMARY KEY (match_id, k));"},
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
