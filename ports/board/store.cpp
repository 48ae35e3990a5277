#include "ports/board/store.h"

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
            " answer TEXT NOT NULL);"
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
