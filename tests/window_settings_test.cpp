// The window's own settings file and the scale that fits the desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ports/sdl/sdl_window_settings.h"

namespace {

namespace fs = std::filesystem;

// Gives a test its own folder under the test temp directory, named after the running test, so that
// tests run side by side do not touch one another's files. What write() puts down and readBack()
// returns are exact bytes, which lets the tests compare a rewritten file whole, line ends
// included.
class WindowSettingsFile : public ::testing::Test {
  protected:
    fs::path folder;
    // Lies one folder below `folder`, in a subfolder that SetUp() does not make. A test that saves
    // without calling write() first therefore also shows that the save makes the missing folder.
    fs::path file;

    void SetUp() override {
        folder = fs::path(::testing::TempDir()) /
                 ("window_settings_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was stopped before TearDown() may have left files here, and an old settings
        // file would turn an expected Missing into Loaded. Removing a folder that does not exist
        // is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "zandrel" / "window.conf";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces the settings file with exactly these bytes, making its folder if needed. Binary
    // mode leaves CR LF pairs alone, and writing a std::string goes by its length, so NUL bytes
    // reach the file too. The stream is a temporary that closes at the end of the statement, so
    // the text is in the file before the next call reads it.
    void write(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    std::string readBack() const { return readText(file); }
    // Static and given a path, so that a test can also look at a file other than the settings
    // file, such as the target of a link. A file that cannot be opened comes back as an empty
    // string.
    static std::string readText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(WindowSettingsFile, SavedSettingsComeBackAndTheFolderIsMade) {
    // The first round saves where neither file nor folder exists, the second over the file the
    // first one left. The second also uses 16, the largest scale accepted.
    for (const auto& [fullscreen, scale] : {std::pair{true, 2}, std::pair{false, 16}}) {
        std::string problem;
        ASSERT_TRUE(saveWindowSettings(file.string(), fullscreen, scale, problem)) << problem;
        WindowSettings read{};
        std::vector<std::string> problems;
        ASSERT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Loaded);
        EXPECT_EQ(problems, std::vector<std::string>{});
        EXPECT_EQ(read.fullscreen, fullscreen);
        EXPECT_EQ(read.scale, scale);
        EXPECT_EQ(read.board, "");
    }
    // Comparing the whole text after two saves shows that the second changed the values in place:
    // the heading is there once, and so is each key. With no address known, no board= line is
    // written.
    EXPECT_EQ(readBack(), "# The game window's own settings, rewritten when the game ends.\n"
                          "fullscreen=0\nscale=16\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(WindowSettingsFile, MissingLeavesTheDefaults) {
    // The values set here are what must still be there afterwards. Both a path with no file and an
    // empty path count as Missing, which is not reported as a problem.
    WindowSettings read{true, 5, ""};
    std::vector<std::string> problems;
    EXPECT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Missing);
    EXPECT_EQ(loadWindowSettings("", read, problems), SettingsLoad::Missing);
    EXPECT_TRUE(read.fullscreen);
    EXPECT_EQ(read.scale, 5);
    EXPECT_TRUE(problems.empty());
}

// Files a player may well have written by hand: the board's address is taken
// from each, and the game's rewrite at the end keeps it, every other line as
// it was and the keys it knows where they stood, normalised.
TEST_F(WindowSettingsFile, TheBoardIsKeptThroughTheFilesAPlayerWrites) {
    const struct {
        const char* name;
        std::string text;
        std::string board;
        std::string rewritten; // after the game ends in a window at scale 3
    } cases[] = {
        {"the board alone", "board=http://b.example:8080/\n", "http://b.example:8080/",
         "board=http://b.example:8080/\nfullscreen=0\nscale=3\n"},
        {"no fullscreen", "scale=2\nboard=http://b.example/\n", "http://b.example/",
         "scale=3\nboard=http://b.example/\nfullscreen=0\n"},
        {"blanks about the '='", "fullscreen=0\nscale = 2\nboard= http://b.example/ \n",
         "http://b.example/", "fullscreen=0\nscale=3\nboard=http://b.example/\n"},
        {"no scheme", "fullscreen=0\nscale=2\nboard=b.example:8080\n", "http://b.example:8080",
         "fullscreen=0\nscale=3\nboard=http://b.example:8080\n"},
        {"CRLF line ends", "fullscreen=1\r\nscale=2\r\nboard=https://b.example/\r\n",
         "https://b.example/", "fullscreen=0\r\nscale=3\r\nboard=https://b.example/\r\n"},
        {"as the game writes it",
         "# The game window's own settings, rewritten when the game ends.\nfullscreen=1\n"
         "scale=2\nboard=https://b.example/\n",
         "https://b.example/",
         "# The game window's own settings, rewritten when the game ends.\nfullscreen=0\n"
         "scale=3\nboard=https://b.example/\n"},
        {"a comment of the player's",
         "fullscreen=0\n  # the club's board:\n\nboard=http://b.example/\nscale=2\n",
         "http://b.example/",
         "fullscreen=0\n  # the club's board:\n\nboard=http://b.example/\nscale=3\n"},
        {"a key the game does not know",
         "fullscreen=0\nscale=2\nwidth = 800\nboard=http://b.example/\n", "http://b.example/",
         "fullscreen=0\nscale=3\nwidth = 800\nboard=http://b.example/\n"},
        {"no line end at the end", "board=http://b.example/", "http://b.example/",
         "board=http://b.example/\nfullscreen=0\nscale=3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        WindowSettings read{};
        std::vector<std::string> problems;
        ASSERT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Loaded);
        EXPECT_EQ(problems, std::vector<std::string>{});
        EXPECT_EQ(read.board, c.board);
        std::string problem;
        // The call passes no board, so the address in the rewritten text has to come from the file
        // being replaced.
        ASSERT_TRUE(saveWindowSettings(file.string(), false, 3, problem)) << problem;
        EXPECT_EQ(readBack(), c.rewritten);
        WindowSettings again{};
        ASSERT_EQ(loadWindowSettings(file.string(), again, problems), SettingsLoad::Loaded);
        EXPECT_EQ(again.board, c.board);
        EXPECT_EQ(again.scale, 3);
    }
}

TEST_F(WindowSettingsFile, CommentsAndBlankLinesAreAllowed) {
    write("# kept by the game\n\nscale=4\nfullscreen=0\n");
    // Both starting values differ from those in the file, so a key that was skipped would show.
    WindowSettings read{true, 1, ""};
    std::vector<std::string> problems;
    ASSERT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Loaded);
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(read.fullscreen);
    EXPECT_EQ(read.scale, 4);
}

// A line the game cannot take is named once and kept as it is; the lines
// around it still count, and the rewrite adds the key it failed to give.
TEST_F(WindowSettingsFile, ABadLineIsNamedAndKeptAndTheRestCounts) {
    const struct {
        std::string text;
        std::vector<std::string> problems;
        bool fullscreen;
        int32_t scale;
        std::string board;
        std::string rewritten; // after the game ends fullscreen, at scale 4
    } cases[] = {
        {"fullscreen=1\nscale=0\n",
         {"line 2: scale= takes a whole number from 1 to 16"},
         true,
         7,
         "",
         "fullscreen=1\nscale=0\nscale=4\n"},
        {"fullscreen=1\nscale=17\n",
         {"line 2: scale= takes a whole number from 1 to 16"},
         true,
         7,
         "",
         "fullscreen=1\nscale=17\nscale=4\n"},
        {"fullscreen=2\nscale=3\n",
         {"line 1: fullscreen= takes 0 or 1"},
         false,
         3,
         "",
         "fullscreen=2\nscale=4\nfullscreen=1\n"},
        {"fullscreen=1\nscale=3x\n",
         {"line 2: scale= takes a whole number from 1 to 16"},
         true,
         7,
         "",
         "fullscreen=1\nscale=3x\nscale=4\n"},
        {"fullscreen=1\nscale=\n",
         {"line 2: scale= takes a whole number from 1 to 16"},
         true,
         7,
         "",
         "fullscreen=1\nscale=\nscale=4\n"},
        {"fullscreen=1\nscale=99999999999999\n",
         {"line 2: scale= takes a whole number from 1 to 16"},
         true,
         7,
         "",
         "fullscreen=1\nscale=99999999999999\nscale=4\n"},
        {"fullscreen=1\nscale=3\nscale=4\n",
         {"line 3: scale= was given on line 2 already"},
         true,
         3,
         "",
         "fullscreen=1\nscale=4\nscale=4\n"},
        {"scale=3\nboard=ftp://x/\n",
         {"line 2: board= takes a web address (http:// or https://)"},
         false,
         3,
         "",
         "scale=4\nboard=ftp://x/\nfullscreen=1\n"},
        {"scale=2\nboard=http://\n",
         {"line 2: board= takes a web address (http:// or https://)"},
         false,
         2,
         "",
         "scale=4\nboard=http://\nfullscreen=1\n"},
        {"scale=2\nboard=\n", {}, false, 2, "", "scale=4\nboard=\nfullscreen=1\n"},
        {"\x89PNG\r\n\x1a\nscale=5\n",
         {"line 1 is not a setting (NAME=VALUE)", "line 2 is not a setting (NAME=VALUE)"},
         false,
         5,
         "",
         "\x89PNG\r\n\x1a\nscale=4\nfullscreen=1\n"},
        {"scale 2\r\nboard=b.example\r\n",
         {"line 1 is not a setting (NAME=VALUE)"},
         false,
         7,
         "http://b.example",
         "scale 2\r\nboard=http://b.example\r\nfullscreen=1\r\nscale=4\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        // No case gives a scale of 7, so a 7 afterwards means that no scale line was taken:
        // "scale=17" is refused and leaves the 7 standing.
        WindowSettings read{false, 7, ""};
        std::vector<std::string> problems;
        ASSERT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Loaded);
        // The whole list is compared, so a second report of the same line, or one about a good
        // line, fails as well.
        EXPECT_EQ(problems, c.problems);
        EXPECT_EQ(read.fullscreen, c.fullscreen);
        EXPECT_EQ(read.scale, c.scale);
        EXPECT_EQ(read.board, c.board);
        std::string problem;
        ASSERT_TRUE(saveWindowSettings(file.string(), true, 4, problem)) << problem;
        EXPECT_EQ(readBack(), c.rewritten);
    }
}

// A file that is no settings file at all is ignored whole, the problem named,
// and the game's rewrite leaves it as it is.
TEST_F(WindowSettingsFile, AFileThatIsNoSettingsFileIsLeftAlone) {
    // The second text needs its length spelt out: "scale=2\n" is 8 bytes and the three NULs make
    // 11, while a string built from the bare literal would end at the first NUL. Its valid first
    // line must not count either.
    const struct {
        std::string text;
        std::string problem;
    } cases[] = {
        {std::string(70000, '#'), "is too long (more than 65536 bytes)"},
        {std::string("scale=2\n\0\0\0", 11), "is not a text file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        write(c.text);
        WindowSettings read{false, 7, "x"};
        std::vector<std::string> problems;
        EXPECT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Damaged);
        EXPECT_EQ(problems, std::vector<std::string>{c.problem});
        EXPECT_FALSE(read.fullscreen);
        EXPECT_EQ(read.scale, 7);
        std::string problem;
        // The save refuses for the same reason as the load and in the same words, so a file that
        // could not be understood is not replaced by fresh settings.
        EXPECT_FALSE(saveWindowSettings(file.string(), true, 2, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(readBack(), c.text);
    }
    // A folder where the file should be cannot be read as one.
    fs::remove(file);
    // The file had to be removed first, since a directory cannot be made where a regular file
    // stands.
    fs::create_directories(file);
    WindowSettings read{};
    std::vector<std::string> problems;
    EXPECT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Damaged);
    EXPECT_EQ(problems, std::vector<std::string>{"cannot be read (Not a regular file)"});
    std::string problem;
    EXPECT_FALSE(saveWindowSettings(file.string(), true, 2, problem));
}

// The rewrite goes through a temporary file of its own, made without following
// a link, and never writes through a link in the file's place.
TEST_F(WindowSettingsFile, TheRewriteFollowsNoLink) {
    // Stands for a file that belongs to someone else. It is inside the test's folder, so
    // TearDown() removes it, but outside the settings folder.
    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "not the game's\n";
    // Has to come before the link is made, because it also creates the folder that the link goes
    // into.
    write("scale=2\n");
    // Where an earlier game put its temporary file.
    fs::create_symlink(victim, file.string() + ".new");
    std::string problem;
    ASSERT_TRUE(saveWindowSettings(file.string(), false, 3, problem)) << problem;
    EXPECT_EQ(readBack(), "scale=3\nfullscreen=0\n");
    // Had the save opened the ".new" name and followed the link, the settings would have landed in
    // this file.
    EXPECT_EQ(readText(victim), "not the game's\n");
    // A link in the file's own place is read through, never written through.
    fs::remove(file);
    fs::create_symlink(victim, file);
    WindowSettings read{};
    std::vector<std::string> problems;
    // The target's text is not a setting, yet the result is Loaded: a bad line is reported in
    // `problems` and does not make the file Damaged.
    EXPECT_EQ(loadWindowSettings(file.string(), read, problems), SettingsLoad::Loaded);
    EXPECT_FALSE(saveWindowSettings(file.string(), false, 3, problem));
    EXPECT_EQ(problem, "cannot be written (Not a regular file)");
    // The link must also still be a link. A save that renamed its temporary file over it would
    // leave the target untouched but lose the link.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readText(victim), "not the game's\n");
}

TEST_F(WindowSettingsFile, SavingRefusesWhatCannotBeWritten) {
    write("x");
    std::string problem;
    // The folder's place is taken by a file.
    EXPECT_FALSE(saveWindowSettings((file / "window.conf").string(), false, 2, problem));
    EXPECT_FALSE(saveWindowSettings("", false, 2, problem));
    // The scale is what is refused here, being below 1. The "x" in the file is merely a bad line,
    // which does not stop a save.
    EXPECT_FALSE(saveWindowSettings(file.string(), false, 0, problem));
    EXPECT_EQ(readBack(), "x");
}

TEST(WindowSettingsPath, ConfigFolderOrHome) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Copied because a later setenv() may invalidate the text getenv() points to. After this the
    // pointer itself serves only to tell whether the variable was set.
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
    // With neither variable there is no place for the file. The empty path fits the other two
    // functions: loading from it gives Missing and saving to it is refused.
    EXPECT_EQ(windowSettingsPath(), "");
    // A variable that was not set before needs nothing here, as the test has already unset both.
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this restoring.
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
    // The last argument is the 32 rows kept for the title bar. On 1920 x 1080, 1048 rows remain,
    // which hold 320 three times, though the width would allow 8. A width of 600 holds 240 twice.
    // On 8000 x 8000 a larger scale would fit, so the wanted 16 is the limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted) + " on " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_EQ(fitScale(c.wanted, c.width, c.height, 32), c.scale);
    }
}

} // namespace
