// The page's Stats view: the same statistics page `zandrel --stats --html`
// writes, made from the history in the page's saves folder, over the players'
// games. The page shows the text it returns; nothing is written.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "shell/game_api.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char* webStatisticsPage() {
    // The folder the page's binding gives the game; the page fills it from its
    // storage before it asks, when no game of this tab is running.
    static std::string page;
    page = statisticsPageOfFolder("/saves/");
    return page.c_str();
}
