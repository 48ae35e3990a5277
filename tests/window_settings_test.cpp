// The window's own settings file and the scale that fits the desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ports/sdl/sdl_window_settings.h"

namespace {

namespace fs = std::filesystem;

class WindowSettingsFile : public ::testing::Test {
  protected:
    fs::path folder;
    fs::path file;

    void SetUp() override {
        folder = fs::path(::testing::TempDir()) /
                 ("window_settings_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "zandrel" / "window.conf";
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST_F(WindowSettingsFile, SavedSettingsComeBackAndTheFolderIsMade) {
    // The board's address the player wrote comes back with the rest.
    for (const WindowSettings& saved :
         {WindowSettings{true, 2, ""}, WindowSettings{false, 16, "https://board.example:8443/"}}) {
        ASSERT_TRUE(saveWindowSettings(file.string(), saved));
        WindowSettings read{};
        std::string problem;
        ASSERT_EQ(loadWindowSettings(file.string(), read, problem), SettingsLoad::Loaded)
            << problem;
        EXPECT_EQ(read.fullscreen, saved.fullscreen);
        EXPECT_EQ(read.scale, saved.scale);
        EXPECT_EQ(read.board, saved.board);
    }
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
}

TEST_F(WindowSettingsFile, MissingLeavesTheDefaults) {
    WindowSettings read{true, 5, ""};
    std::string problem;
    EXPECT_EQ(loadWindowSettings(file.string(), read, problem), SettingsLoad::Missing);
    EXPECT_EQ(loadWindowSettings("", read, problem), SettingsLoad::Missing);
    EXPECT_TRUE(read.fullscreen);
    EXPECT_EQ(read.scale, 5);
    EXPECT_TRUE(problem.empty());
}

// A damaged file is refused whole: nothing of it is taken, and the problem is named.
TEST_F(WindowSettingsFile, DamagedFilesAreRefusedWhole) {
    const char* const damaged[] = {
        "fullscreen=1\n",                          // no scale
        "fullscreen=1\nscale=0\n",                 // below the range
        "fullscreen=1\nscale=17\n",                // above it
        "fullscreen=2\nscale=3\n",                 // not a yes or no
        "fullscreen=1\nscale=3x\n",                // trailing garbage
        "fullscreen=1\nscale=\n",                  // no value
        "fullscreen=1\nscale=3\nscale=4\n",        // said twice
        "fullscreen=1\nscale=3\nwidth=800\n",      // unknown
        "\x89PNG\r\n\x1a\n",                       // some other file
        "fullscreen=1\nscale=99999999999999\n",    // overflows
        "fullscreen=1\nscale=3\nboard=ftp://x/\n", // a board not on the web
        "fullscreen=1\nscale=3\nboard=\n",         // a board without an address
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        write(text);
        WindowSettings read{false, 7, ""};
        std::string problem;
        EXPECT_EQ(loadWindowSettings(file.string(), read, problem), SettingsLoad::Damaged);
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(read.fullscreen);
        EXPECT_EQ(read.scale, 7);
    }
    write(std::string(5000, '#'));
    WindowSettings read{};
    std::string problem;
    EXPECT_EQ(loadWindowSettings(file.string(), read, problem), SettingsLoad::Damaged);
    // A folder where the file should be cannot be read as one.
    fs::remove(file);
    fs::create_directories(file);
    EXPECT_EQ(loadWindowSettings(file.string(), read, problem), SettingsLoad::Damaged);
    EXPECT_FALSE(saveWindowSettings(file.string(), {true, 2, ""}));
}

TEST_F(WindowSettingsFile, CommentsAndBlankLinesAreAllowed) {
    write("# kept by the game\n\nscale=4\nfullscreen=0\n");
    WindowSettings read{true, 1, ""};
    std::string problem;
    ASSERT_EQ(loadWindowSettings(file.string(), read, problem), SettingsLoad::Loaded);
    EXPECT_FALSE(read.fullscreen);
    EXPECT_EQ(read.scale, 4);
}

TEST_F(WindowSettingsFile, SavingRefusesWhatCannotBeWritten) {
    write("x");
    // The folder's place is taken by a file.
    EXPECT_FALSE(saveWindowSettings((file / "window.conf").string(), {false, 2, ""}));
    EXPECT_FALSE(saveWindowSettings("", {false, 2, ""}));
    EXPECT_FALSE(saveWindowSettings(file.string(), {false, 0, ""}));
}

TEST(WindowSettingsPath, ConfigFolderOrHome) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = config ? config : "";
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", "/home/player", 1);
    setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
    EXPECT_EQ(windowSettingsPath(), "/tmp/config/zandrel/window.conf");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    EXPECT_EQ(windowSettingsPath(), "/home/player/.config/zandrel/window.conf");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(windowSettingsPath(), "/home/player/.config/zandrel/window.conf");
    unsetenv("HOME");
    EXPECT_EQ(windowSettingsPath(), "");
    if (config) {
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    }
    if (home) {
        setenv("HOME", savedHome.c_str(), 1);
    }
}

TEST(FitScale, TheLargestThatFitsNoLargerThanWanted) {
    const struct {
        int32_t wanted, width, height, scale;
    } cases[] = {
        {4, 1280, 1024, 3},  // 1280 rows would not fit 1024 less a title bar
        {3, 1280, 1024, 3},  // exactly fits: 960 + 32 <= 1024
        {2, 1280, 1024, 2},  // smaller than the most that fits stays
        {16, 1920, 1080, 3}, // the height decides
        {16, 600, 4000, 2},  // the width decides
        {5, 200, 200, 1},    // too small a desktop still shows the picture
        {16, 8000, 8000, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted) + " on " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_EQ(fitScale(c.wanted, c.width, c.height, 32), c.scale);
    }
}

} // namespace
