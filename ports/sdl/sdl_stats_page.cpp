// The S key: the statistics page of the history in the data folder, written
// beside the saved files and opened in the system's browser.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "data/game_data.h"
#include "platform/files.h"
#include "ports/sdl/sdl_window.h"
#include "shell/game_api.h"

namespace sdlwindow {

void openStatisticsPage() {
    const std::string folder = game.programDirectory;
    if (folder.empty()) {
        return;
    }
    const std::string page = statisticsPageOfFolder(folder);
    const std::string path = folder + "zdstats.html";
    int error = 0;
    if (!writeWholeFile(path.c_str(), page.data(), page.size(), &error)) {
        reportFailedSave(path, error);
        return;
    }
    if (SDL_OpenURL(("file://" + path).c_str()) != 0) {
        std::fprintf(stderr, "zandrel: could not open %s: %s\n", path.c_str(), SDL_GetError());
    }
}

} // namespace sdlwindow
