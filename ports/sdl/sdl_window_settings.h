// The window's own settings, kept apart from the game's three files: whether it
// was fullscreen and at what scale, remembered for the next start; and the
// choice of a scale that fits the desktop.
#pragma once

#include <cstdint>
#include <string>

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

// Reads the settings; on anything but Loaded, `settings` is left as it was and
// `problem` says what was wrong with a damaged or unreadable file.
SettingsLoad loadWindowSettings(const std::string& path, WindowSettings& settings,
                                std::string& problem);

// Writes the settings whole (through a new file renamed over the old one),
// making the folder when missing; false when it cannot.
bool saveWindowSettings(const std::string& path, const WindowSettings& settings);

// The largest whole factor of the 240 x 320 screen no larger than `wanted` that
// the usable desktop holds, leaving `titleBar` pixels above it; at least 1.
int32_t fitScale(int32_t wanted, int32_t usableWidth, int32_t usableHeight, int32_t titleBar);
