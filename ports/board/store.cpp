#include "ports/board/store.h"

// The new game and its rank at this moment. Its `received` is the later of
// the clock's (?6) and the latest of its board, so every game of its score is
// received no later than it: its rank is one plus the games of its board with
// a score as high or higher, less those of its score received in the same
// millisecond with a larger id (which the board's order puts after it). The
// counts are read before this game's own are added. One statement on either
// database; no row comes back when the id is known.
const char* const INSERT_GAME =
    "INSERT INTO games (id, throw_difficulty, score, initials, ended, received, oil, canonical,"
    " entry_rank)"
    " SELECT ?1, ?2, ?3, ?4, ?5, stamp.at, ?7, ?8,"
    " 1 + coalesce((SELECT sum(games) FROM board_scores"
    " WHERE throw_difficulty = ?2 AND score >= ?3), 0)"
    " - (SELECT count(*) FROM games"
    " WHERE throw_difficulty = ?2 AND score = ?3 AND received = stamp.at AND id > ?1)"
    " FROM (SELECT max(candidates.at) AS at FROM (SELECT ?6 AS at UNION ALL"
    " SELECT max(received) FROM games WHERE throw_difficulty = ?2) AS candidates) AS stamp"
    " WHERE true ON CONFLICT (id) DO NOTHING RETURNING entry_rank, received";

const char* const COUNT_SCORE =
    "INSERT INTO board_scores (throw_difficulty, score, games) VALUES (?1, ?2, 1)"
    " ON CONFLICT (throw_difficulty, score) DO UPDATE SET games = board_scores.games + 1";

const char* const COUNT_DAY =
    "INSERT INTO board_days (throw_difficulty, score, day, games)"
    " VALUES (?1, ?3, substr(?2, 1, 10), 1)"
    " ON CONFLICT (throw_difficulty, score, day) DO UPDATE SET games = board_days.games + 1";

const char* const SCORE_COUNTS = "SELECT score, games FROM board_scores"
                                 " WHERE throw_difficulty = ?1 AND games > 0 ORDER BY score DESC";

const char* const SCORE_COUNTS_SINCE =
    "SELECT score, sum(games) FROM board_days WHERE throw_difficulty = ?1 AND day >= ?2"
    " GROUP BY score ORDER BY score DESC";

const char* const DAY_COUNTS = "SELECT day, games FROM board_days"
                               " WHERE throw_difficulty = ?1 AND score = ?2 AND day >= ?3"
                               " ORDER BY day";

const char* const SCORE_ENTRIES = "SELECT id, initials, score, ended, received, oil FROM games"
                                  " WHERE throw_difficulty = ?1 AND score = ?2 AND received >= ?3"
                                  " ORDER BY received, id LIMIT ?4 OFFSET ?5";

BoardPage pageFromCounts(const std::string& since, int32_t limit, int64_t offset,
                         const CountReads& reads) {
    BoardPage page{0, {}};
    const auto scores = reads.scores();
    for (const auto& [score, games] : scores) {
        page.total += games;
    }
    // The score where the offset falls, and how far into it.
    size_t at = 0;
    int64_t skip = offset;
    while (at < scores.size() && skip >= scores[at].second) {
        skip -= scores[at].second;
        at += 1;
    }
    if (at == scores.size()) {
        return page;
    }
    // Within that score, the day: a game's day starts its `received`, so the
    // games of a day and after are those received on or after its text.
    std::string from = since;
    for (const auto& [day, games] : reads.days(scores[at].first)) {
        if (skip < games) {
            from = day;
            break;
        }
        skip -= games;
    }
    int64_t wanted = limit;
    for (; at < scores.size() && wanted > 0; ++at) {
        auto rows = reads.entries(scores[at].first, from, wanted, skip);
        wanted -= static_cast<int64_t>(rows.size());
        for (BoardEntry& e : rows) {
            page.entries.push_back(std::move(e));
        }
        skip = 0;
        from = since;
    }
    return page;
}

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
        // The counts a rank and a page are summed from, made for the games
        // already stored.
        {2, "CREATE TABLE board_scores ("
            " throw_difficulty INTEGER NOT NULL,"
            " score INTEGER NOT NULL,"
            " games BIGINT NOT NULL,"
            " PRIMARY KEY (throw_difficulty, score));"
            "CREATE TABLE board_days ("
            " throw_difficulty INTEGER NOT NULL,"
            " score INTEGER NOT NULL,"
            " day TEXT NOT NULL,"
            " games BIGINT NOT NULL,"
            " PRIMARY KEY (throw_difficulty, score, day));"
            "CREATE INDEX board_days_since ON board_days (throw_difficulty, day);"
            "INSERT INTO board_scores (throw_difficulty, score, games)"
            " SELECT throw_difficulty, score, count(*) FROM games"
            " GROUP BY throw_difficulty, score;"
            "INSERT INTO board_days (throw_difficulty, score, day, games)"
            " SELECT throw_difficulty, score, substr(received, 1, 10), count(*) FROM games"
            " GROUP BY throw_difficulty, score, substr(received, 1, 10);"},
        // Live matches: a seat's token and the join code are secrets; times
        // are milliseconds since 1970. waited_since: since when the join, or
        // the seat to bowl, is waited for.
        {3, "CREATE TABLE matches ("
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
