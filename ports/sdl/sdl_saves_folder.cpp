// Where the saved files live: the folder asked for, the program's own folder
// when it can be written, else the user's data folder.
#include <filesystem>
#include <string>

#include "platform/data_folder.h"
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

// The folder asked for; else the program's directory when it can be written;
// otherwise (an installed copy) the user's own data folder, so that no save is
// silently lost.
std::string chooseDataDirectory(const Options& options) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!options.dataDirectory.empty()) {
        fs::create_directories(options.dataDirectory, error);
        return withSeparator(options.dataDirectory);
    }
    return defaultDataFolder();
}

} // namespace sdlwindow
