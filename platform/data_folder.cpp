#include "platform/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

namespace {

// Makes every missing folder of path, each private to the user; true when the
// last one is then a folder.
bool makePrivateFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string userDataFolder() {
    std::string base;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        // Unset, empty or relative: the rules say to use the default.
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            return "";
        }
        base = std::string(home) + "/.local/share";
    }
    const std::string folder = base + "/zandrel/";
    return makePrivateFolders(folder) ? folder : "";
}

std::string defaultDataFolder() {
    const std::string program = runningProgramDirectory();
    if (::access(program.c_str(), W_OK) == 0) {
        return program;
    }
    const std::string user = userDataFolder();
    return user.empty() ? "./" : user;
}
