// Where the saved files live: the folder asked for, the program's own folder
// when it can be written, else the user's data folder.
#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "ports/sdl/sdl_binding.h"
#include "ports/sdl/sdl_window.h"

namespace sdlwindow {

namespace {

std::string withSeparator(std::string directory) {
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

} // namespace

// The program's directory when it can be written; otherwise (an installed copy)
// the user's own data directory, so that no save is silently lost.
std::string chooseDataDirectory(const Options& options) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!options.dataDirectory.empty()) {
        fs::create_directories(options.dataDirectory, error);
        return withSeparator(options.dataDirectory);
    }
    const std::string program = runningProgramDirectory();
    if (access(program.c_str(), W_OK) == 0) {
        return program;
    }
    if (char* preferences = SDL_GetPrefPath("", "zandrel")) {
        std::string directory = preferences;
        SDL_free(preferences);
        return withSeparator(directory);
    }
    return "./";
}

} // namespace sdlwindow

std::string windowSavesFolder() {
    return sdlwindow::chooseDataDirectory(sdlwindow::Options{});
}
