#include "ports/sdl/sdl_window_settings.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ports/send/board_client.h"

namespace {

constexpr size_t MAX_FILE = 4096; // far more than the settings ever take

bool parseWhole(const std::string& text, long low, long high, long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

} // namespace

std::string windowSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        return "";
    }
    return folder + "/zandrel/window.conf";
}

SettingsLoad loadWindowSettings(const std::string& path, WindowSettings& settings,
                                std::string& problem) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (path.empty() || !fs::exists(path, error)) {
        return SettingsLoad::Missing;
    }
    std::ifstream in(path, std::ios::binary);
    if (!fs::is_regular_file(path, error) || !in) {
        problem = "cannot be read";
        return SettingsLoad::Damaged;
    }
    std::string text(MAX_FILE + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        problem = "cannot be read";
        return SettingsLoad::Damaged;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > MAX_FILE) {
        problem = "is too long";
        return SettingsLoad::Damaged;
    }
    WindowSettings read;
    bool sawFullscreen = false;
    bool sawScale = false;
    bool sawBoard = false;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        long whole = 0;
        bool good = false;
        if (key == "fullscreen" && !sawFullscreen) {
            good = parseWhole(value, 0, 1, whole);
            read.fullscreen = whole == 1;
            sawFullscreen = true;
        } else if (key == "scale" && !sawScale) {
            good = parseWhole(value, 1, MAX_WINDOW_SCALE, whole);
            read.scale = static_cast<int32_t>(whole);
            sawScale = true;
        } else if (key == "board" && !sawBoard) {
            good = usableBoardUrl(value);
            read.board = value;
            sawBoard = true;
        }
        if (!good) {
            problem = "has a bad line " + std::to_string(number);
            return SettingsLoad::Damaged;
        }
    }
    if (!sawFullscreen || !sawScale) {
        problem = "is incomplete";
        return SettingsLoad::Damaged;
    }
    settings = read;
    return SettingsLoad::Loaded;
}

bool saveWindowSettings(const std::string& path, const WindowSettings& settings) {
    namespace fs = std::filesystem;
    if (path.empty() || settings.scale < 1 || settings.scale > MAX_WINDOW_SCALE) {
        return false;
    }
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    const std::string fresh = path + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << "# The game window's own settings, rewritten when the game ends.\n"
            << "fullscreen=" << (settings.fullscreen ? 1 : 0) << "\n"
            << "scale=" << settings.scale << "\n";
        if (!settings.board.empty()) {
            out << "board=" << settings.board << "\n";
        }
        out.flush();
        if (!out) {
            fs::remove(fresh, error);
            return false;
        }
    }
    fs::rename(fresh, path, error);
    if (error) {
        fs::remove(fresh, error);
        return false;
    }
    return true;
}

int32_t fitScale(int32_t wanted, int32_t usableWidth, int32_t usableHeight, int32_t titleBar) {
    const int32_t fits =
        std::min(usableWidth / DISPLAY_WIDTH, (usableHeight - titleBar) / DISPLAY_HEIGHT);
    return std::clamp(std::min(wanted, fits), 1, MAX_WINDOW_SCALE);
}
