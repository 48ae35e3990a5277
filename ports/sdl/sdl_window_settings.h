// The window's own settings, kept apart from the game's three files: whether it
// was fullscreen and at what scale, remembered for the next start; and the
// choice of a scale that fits the desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WindowSettings {
    bool fullscreen = false;
    int32_t scale = 0; // 0: none remembered
    // board=URL, written by the player: the world board the finished games
    // are sent to in the background; kept when the file is rewritten.
    std::string board;
};

constexpr int32_t MAX_WINDOW_SCALE = 16;

// $XDG_CONFIG_HOME/zandrel/window.conf, or ~/.config/zandrel/window.conf when
// XDG_CONFIG_HOME is unset or not absolute; empty without either.
std::string windowSettingsPath();

enum class SettingsLoad { Loaded, Missing, Damaged };

// Reads the settings, each line on its own: NAME=VALUE, blanks around either
// allowed, a CRLF line end too; blank lines and '#' comments are skipped, and
// so are the names the game does not know. Each setting the file gives sets
// its field of `settings`; the others are left as they were. A board's
// address without a scheme is taken as http://.
// Loaded: `problems` names each line that could not be taken ("line 3: ..."),
// once; those lines give nothing. Damaged: the file is no settings file (it
// cannot be read, is too long or is not text), `problems` says why in one
// entry, and `settings` is left as it was.
SettingsLoad loadWindowSettings(const std::string& path, WindowSettings& settings,
                                std::vector<std::string>& problems);

// Writes the window's own choices into the file as it now stands: the lines
// of fullscreen= and scale= are rewritten in place (added at the end when the
// file has none it could take), board= is rewritten normalised, and every
// other line (comments, names the game does not know, lines it could not
// take) is kept byte for byte. A missing file (and its folder) is made. The
// new text goes to a temporary file of its own, made without following a
// link, reaches the disk and takes the file's name; a link or anything else
// not a regular file in the file's place is never replaced. False, with the
// problem, when it cannot be written or the file is no settings file (which
// is then left as it is).
bool saveWindowSettings(const std::string& path, bool fullscreen, int32_t scale,
                        std::string& problem);

// The largest whole factor of the 240 x 320 screen no larger than `wanted` that
// the usable desktop holds, leaving `titleBar` pixels above it; at least 1.
int32_t fitScale(int32_t wanted, int32_t usableWidth, int32_t usableHeight, int32_t titleBar);
