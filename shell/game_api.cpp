/*
 * Reads a data folder's history and settings files anew at each call, keeping nothing between
 * calls, and turns them into game lines, a difficulty or a page.
 */
#include "shell/game_api.h"

#include <cstdio>
#include <vector>

#include "data/game_data.h"
#include "record/history.h"
#include "record/history_report.h"
#include "sim/saved_files.h"

bool playersGamesOfFolder(const std::string& folder, std::vector<PlayersGame>& games) {
    const HistoryRead read = readHistoryFile(folder + HISTORY_FILE_NAME);
    // Emptied even when the read fails, so no earlier entries remain.
    games.clear();
    for (const HistoryGame& g : read.games) {
        if (!g.computer) {
            games.push_back({g.id, g.score, historyGameLine(g)});
        }
    }
    return read.readable;
}

int32_t savedThrowDifficulty(const std::string& folder) {
    Settings saved{};
    return readSavedSettings(folder, saved) ? saved.throwDifficulty : 1;
}

std::string statisticsPageOfFolder(const std::string& folder) {
    const std::string path = folder + HISTORY_FILE_NAME;
    const HistoryRead read = readHistoryFile(path, false);
    // Problems are reported but do not stop the page.
    for (const std::string& problem : read.problems) {
        std::fprintf(stderr, "zandrel: %s %s\n", path.c_str(), problem.c_str());
    }
    const HistoryFilter players{};
    // The list holds pointers to games, so read must live until the page is built.
    const std::vector<const HistoryGame*> games = chooseGames(read.games, players);
    return statisticsPage(games, computeFigures(games), players);
}
