// The page's Stats view: the same statistics page `zandrel --stats --html`
// writes, made from the history in the page's saves folder, over the players'
// games. The page shows the text it returns; nothing is written.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "record/history.h"
#include "record/history_report.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char* webStatisticsPage() {
    // The folder the page's binding gives the game; the page fills it from its
    // storage before it asks, when no game of this tab is running.
    const std::string path = std::string("/saves/") + HISTORY_FILE_NAME;
    const HistoryRead read = readHistoryFile(path, false);
    for (const std::string& problem : read.problems) {
        std::fprintf(stderr, "zandrel: %s %s\n", path.c_str(), problem.c_str());
    }
    const HistoryFilter players{};
    const std::vector<const HistoryGame*> games = chooseGames(read.games, players);
    static std::string page;
    page = statisticsPage(games, computeFigures(games), players);
    return page.c_str();
}
