/*
 * Loads and saves the window's settings, kept as NAME=VALUE lines in a text file. Both directions
 * go through the same reader, which keeps the bytes of the lines and notes which line gave which
 * setting. A save puts new values into those lines and leaves the others alone, so comments,
 * unknown names and refused lines survive it. A file that cannot be read or is no text counts as
 * damaged, and a save then declines to overwrite it. The window factor that fits a desktop is
 * worked out here as well.
 */
#include "ports/sdl/sdl_window_settings.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "ports/send/board_client.h"

namespace {

constexpr size_t MAX_FILE = 65536; // far more than a settings file takes, comments and all
constexpr const char* HEADER = "# The game window's own settings, rewritten when the game ends.\n";
constexpr size_t NONE = std::string::npos;

// The settings the game knows, in the order a rewrite adds the missing ones.
enum Key { FULLSCREEN, SCALE, BOARD, KEYS };
// In the order of Key, because readLine turns a name's position here into its Key.
constexpr std::string_view KEY_NAMES[KEYS] = {"fullscreen", "scale", "board"};

// Body and end joined give back the line's exact bytes, which lets a rewrite keep foreign lines
// unchanged.
struct Line {
    std::string body; // the line's bytes without its end
    std::string end;  // "\n", "\r\n", or nothing for a last line without one
};

// The file as read: its lines, what they give, and for each setting the line
// it was taken from.
struct SettingsText {
    std::vector<Line> lines;
    // Counted from 0. A new Key needs its own NONE here: an entry left out would be 0 and claim
    // the first line.
    size_t taken[KEYS] = {NONE, NONE, NONE};
    WindowSettings values;
    std::vector<std::string> problems;
};

// Strips blanks and tabs at both ends and returns a view into the caller's text, empty when there
// is nothing else in it.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == NONE) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The number must fill the text: "2" passes, while "2x", "+2" and an empty text fail. A number out
// of range is still stored in value before false is returned, so callers must not pass something
// they want kept.
bool parseWhole(std::string_view text, int32_t low, int32_t high, int32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low &&
           value <= high;
}

// A board's address as a person types it: without a scheme it is a web one.
std::string boardAddress(std::string_view text) {
    return text.find("://") == NONE ? "http://" + std::string(text) : std::string(text);
}

// Takes one setting's value from a line; false, with the reason, when it is
// not one the setting can have.
bool takeValue(Key key, std::string_view value, WindowSettings& values, std::string& reason) {
    // The reason is filled in before the value is checked, so it means something only when the
    // result is false. A refused scale or board may already have been written to values.
    switch (key) {
    case FULLSCREEN: {
        int32_t whole = 0;
        reason = "fullscreen= takes 0 or 1";
        if (!parseWhole(value, 0, 1, whole)) {
            return false;
        }
        values.fullscreen = whole == 1;
        return true;
    }
    case SCALE:
        reason = "scale= takes a whole number from 1 to " + std::to_string(MAX_WINDOW_SCALE);
        return parseWhole(value, 1, MAX_WINDOW_SCALE, values.scale);
    case BOARD:
        reason = "board= takes a web address (http:// or https://)";
        // An empty one names no board.
        values.board = value.empty() ? std::string() : boardAddress(value);
        return value.empty() || usableBoardUrl(values.board);
    case KEYS:
        break;
    }
    return false;
}

// Blank lines, comments and unknown names are passed over silently; other lines that cannot be
// used add a problem, numbered from 1 as an editor shows them.
void readLine(SettingsText& text, size_t index) {
    const std::string number = "line " + std::to_string(index + 1);
    const std::string_view body = trimmed(text.lines[index].body);
    if (body.empty() || body[0] == '#') {
        return;
    }
    // The first '=' splits the line, so a board address may contain more of them.
    const size_t equals = body.find('=');
    const std::string_view name = trimmed(body.substr(0, equals));
    if (equals == NONE || name.empty()) {
        text.problems.push_back(number + " is not a setting (NAME=VALUE)");
        return;
    }
    const auto known = std::find(std::begin(KEY_NAMES), std::end(KEY_NAMES), name);
    if (known == std::end(KEY_NAMES)) {
        return; // another version's, or the player's own: kept as it is
    }
    const auto key = static_cast<Key>(known - std::begin(KEY_NAMES));
    if (text.taken[key] != NONE) {
        text.problems.push_back(number + ": " + std::string(name) + "= was given on line " +
                                std::to_string(text.taken[key] + 1) + " already");
        return;
    }
    // Tried on a copy, since takeValue can change it and still refuse.
    WindowSettings values = text.values;
    std::string reason;
    if (!takeValue(key, trimmed(body.substr(equals + 1)), values, reason)) {
        text.problems.push_back(number + ": " + reason);
        return;
    }
    text.values = values;
    text.taken[key] = index;
}

// Reads the file's lines and what they give; Damaged, with the problem, for a
// file that is no settings file.
SettingsLoad readSettings(const std::string& path, SettingsText& text, std::string& problem) {
    if (path.empty()) {
        return SettingsLoad::Missing;
    }
    // One byte above the limit, so that a result of 65537 bytes shows a file that is too long,
    // while 65536 is still accepted.
    std::string bytes(MAX_FILE + 1, '\0');
    int error = 0;
    const long got = readWholeFile(path.c_str(), bytes.data(), bytes.size(), &error);
    if (got < 0) {
        // No file yet is the ordinary first start. Other errors count as damaged, which keeps a
        // save from replacing a file that is there but could not be read.
        if (error == ENOENT || error == ENOTDIR) {
            return SettingsLoad::Missing;
        }
        problem = "cannot be read (" + fileErrorText(error) + ")";
        return SettingsLoad::Damaged;
    }
    bytes.resize(static_cast<size_t>(got));
    if (bytes.size() > MAX_FILE) {
        problem = "is too long (more than " + std::to_string(MAX_FILE) + " bytes)";
        return SettingsLoad::Damaged;
    }
    if (bytes.find('\0') != NONE) {
        problem = "is not a text file";
        return SettingsLoad::Damaged;
    }
    // Splits without losing a byte: "a\r\nb" gives "a" with "\r\n", then "b" with no end. A final
    // newline does not produce an extra empty line.
    for (size_t at = 0; at < bytes.size();) {
        const size_t newline = bytes.find('\n', at);
        const size_t next = newline == NONE ? bytes.size() : newline + 1;
        Line line{bytes.substr(at, next - at), {}};
        if (newline != NONE) {
            const bool crlf = line.body.size() > 1 && line.body[line.body.size() - 2] == '\r';
            line.end = crlf ? "\r\n" : "\n";
            line.body.resize(line.body.size() - line.end.size());
        }
        text.lines.push_back(std::move(line));
        at = next;
    }
    for (size_t i = 0; i < text.lines.size(); ++i) {
        readLine(text, i);
    }
    return SettingsLoad::Loaded;
}

std::string settingLine(Key key, const WindowSettings& values) {
    switch (key) {
    case FULLSCREEN:
        return values.fullscreen ? "fullscreen=1" : "fullscreen=0";
    case SCALE:
        return "scale=" + std::to_string(values.scale);
    case BOARD:
        return "board=" + values.board;
    case KEYS:
        break;
    }
    return {};
}

// The file's text with the settings' lines rewritten in place and the
// window's own added at the end when missing, each added line ending as the
// file's lines do.
std::string rewritten(const SettingsText& text, const WindowSettings& values) {
    // The heading goes into a new or empty file, not into one that already has lines.
    std::string out = text.lines.empty() ? HEADER : "";
    std::string end = "\n";
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const Line& line = text.lines[i];
        // Looks up which setting, if any, was taken from line i; not found gives KEYS, and the
        // line is copied as it stands. A taken line is written in plain form, so blanks around its
        // name or value go.
        const auto key = static_cast<Key>(
            std::find(std::begin(text.taken), std::end(text.taken), i) - std::begin(text.taken));
        out += (key == KEYS ? line.body : settingLine(key, values)) + line.end;
        end = line.end.empty() ? end : line.end;
    }
    // The board is left out because a save brings no new one; its line is rewritten if there was
    // one. When a scale line was refused, it stays and the line added here is the one the next
    // load takes.
    for (const Key key : {FULLSCREEN, SCALE}) {
        if (text.taken[key] == NONE) {
            // A last line without an end must be closed first, or the new setting would run on
            // from it: "scale=2" saved with scale 3 becomes "scale=3", then "fullscreen=0" on its
            // own line.
            if (!out.empty() && out.back() != '\n') {
                out += end;
            }
            out += settingLine(key, values) + end;
        }
    }
    return out;
}

} // namespace

// A relative XDG_CONFIG_HOME is ignored in favour of HOME. With neither usable the path is empty,
// which loading treats as a missing file and saving reports as a problem.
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

// Overwrites just the settings the file gave, so the caller's own values serve as defaults. Loaded
// may still come with problems about single lines; Damaged comes with one about the whole file.
SettingsLoad loadWindowSettings(const std::string& path, WindowSettings& settings,
                                std::vector<std::string>& problems) {
    problems.clear();
    SettingsText text;
    std::string problem;
    const SettingsLoad load = readSettings(path, text, problem);
    if (load == SettingsLoad::Damaged) {
        problems.push_back(problem);
    }
    if (load != SettingsLoad::Loaded) {
        return load;
    }
    if (text.taken[FULLSCREEN] != NONE) {
        settings.fullscreen = text.values.fullscreen;
    }
    if (text.taken[SCALE] != NONE) {
        settings.scale = text.values.scale;
    }
    if (text.taken[BOARD] != NONE) {
        settings.board = text.values.board;
    }
    problems = std::move(text.problems);
    return load;
}

bool saveWindowSettings(const std::string& path, bool fullscreen, int32_t scale,
                        std::string& problem) {
    if (path.empty()) {
        problem = "has no place: neither XDG_CONFIG_HOME nor HOME is set";
        return false;
    }
    // Refused here because the next load would reject such a line.
    if (scale < 1 || scale > MAX_WINDOW_SCALE) {
        problem = "cannot keep the scale " + std::to_string(scale);
        return false;
    }
    SettingsText text;
    // Reads the file afresh, so edits made to it since the start are kept. A missing file passes,
    // with no lines, and is then created.
    if (readSettings(path, text, problem) == SettingsLoad::Damaged) {
        return false;
    }
    WindowSettings values = text.values;
    values.fullscreen = fullscreen;
    values.scale = scale;
    const std::string bytes = rewritten(text, values);
    int error = 0;
    // The folder comes first, and if it cannot be made no write is tried, so error belongs to the
    // step that failed.
    if (!makeDirectories(std::filesystem::path(path).parent_path().string(), &error) ||
        !writeWholeFile(path.c_str(), bytes.data(), bytes.size(), &error)) {
        problem = "cannot be written (" + fileErrorText(error) + ")";
        return false;
    }
    return true;
}

// For 1920 x 1040 with a title bar of 32, the width allows 8 and the height 1008 / 320 = 3, so a
// wish of 16 gives 3 and a wish of 2 stays 2. A desktop too small for factor 1 still gets 1.
int32_t fitScale(int32_t wanted, int32_t usableWidth, int32_t usableHeight, int32_t titleBar) {
    const int32_t fits =
        std::min(usableWidth / DISPLAY_WIDTH, (usableHeight - titleBar) / DISPLAY_HEIGHT);
    return std::clamp(std::min(wanted, fits), 1, MAX_WINDOW_SCALE);
}
