// The program's command line as a player types it: one form for every option
// error of the window, the headless runner and the statistics command, the
// version and the short help, and the statistics command's own refusals. Run
// without a display: everything here is settled before a window would open.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProgramOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zandrel-command-line-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "data");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The exit status; what the program wrote, both streams, lands in said.
    int run(const std::string& arguments) {
        const std::string command = "cd " + folder.string() + " && DISPLAY= WAYLAND_DISPLAY= " +
                                    "XDG_RUNTIME_DIR=" + folder.string() + " " + ZANDREL_PROGRAM +
                                    " " + arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        out = readAll(folder / "out.txt");
        err = readAll(folder / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder;
    std::string out;
    std::string err;
};

TEST_F(ProgramOptions, EveryPartRefusesABadOptionInOneFormWithStatusTwo) {
    struct Case {
        const char* arguments;
        const char* told; // the whole of standard error
    };
    const Case cases[] = {
        {"--bogus", "zandrel: unknown option '--bogus' (try --help)\n"},
        {"--headless --bogus", "zandrel: unknown option '--bogus' (try --help)\n"},
        {"--stats --bogus", "zandrel: unknown option '--bogus' (try --help)\n"},
        // A stray word is named as an option too.
        {"stray", "zandrel: unknown option 'stray' (try --help)\n"},
        {"--headless stray", "zandrel: unknown option 'stray' (try --help)\n"},
        {"--stats stray", "zandrel: unknown option 'stray' (try --help)\n"},
        {"--trace", "zandrel: option '--trace' needs a value (try --help)\n"},
        {"--headless --script", "zandrel: option '--script' needs a value (try --help)\n"},
        {"--stats --csv", "zandrel: option '--csv' needs a value (try --help)\n"},
        {"--help=yes", "zandrel: unknown option '--help=yes' (try --help)\n"},
        {"--fullscreen --windowed",
         "zandrel: --fullscreen and --windowed cannot both be given (try --help)\n"},
        {"--windowed --scale 2 --fullscreen",
         "zandrel: --fullscreen and --windowed cannot both be given (try --help)\n"},
        {"--scale 0", "zandrel: --scale wants a whole number from 1 to 16, not '0' (try --help)\n"},
        {"--stats --player ab",
         "zandrel: --player needs three letters (a '-' for a blank), not 'ab' (try --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), 2);
        EXPECT_EQ(err, c.told);
        EXPECT_EQ(out, "");
    }
    // Refused before anything was made.
    EXPECT_FALSE(fs::exists(folder / "zandrel.sock"));
}

TEST_F(ProgramOptions, VersionAndShortHelpInEveryPart) {
    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"--version", "zandrel 1.0\n"},
        {"--headless --version", "zandrel 1.0\n"},
        {"--stats --version", "zandrel 1.0\n"},
        {"-h", "Usage: zandrel [OPTION]..."},
        {"--headless -h", "usage: zandrel --headless"},
        {"--stats -h", "usage: zandrel --stats"},
        // --help anywhere, even where an option's value was due.
        {"--send --help", "usage: zandrel --send"},
        {"--send http://127.0.0.1:1 -h", "usage: zandrel --send"},
        {"--watch --help", "Usage: zandrel [OPTION]..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), 0);
        EXPECT_EQ(out.rfind(c.says, 0), 0u) << out;
        EXPECT_EQ(err, "");
    }
    // The short help says the same as the long one.
    run("-h");
    const std::string shortHelp = out;
    run("--help");
    EXPECT_EQ(out, shortHelp);
}

// A history file to watch names its game by number, and a number that is not
// one is told as such.
TEST_F(ProgramOptions, AWatchedFileSaysWhatIsWrongWithItsGamesNumber) {
    const fs::path history = folder / "one.jsonl";
    fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player/zdhistory.jsonl",
                  history);
    const struct {
        std::string argument;
        std::string told;
    } cases[] = {
        {history.string() + "#x",
         "zandrel: the game's number after '#' is a whole number from 1, not 'x'\n"},
        {history.string() + "#",
         "zandrel: the game's number after '#' is a whole number from 1, not ''\n"},
        {history.string() + "#0", "zandrel: games are numbered from 1\n"},
        {history.string() + "#2", "zandrel: " + history.string() + " holds 1 game, not 2\n"},
        {(folder / "none.jsonl").string(),
         "zandrel: cannot read " + (folder / "none.jsonl").string() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(run("--watch '" + c.argument + "'"), 1);
        EXPECT_EQ(err, c.told);
    }
}

TEST_F(ProgramOptions, TheStatisticsSayWhatIsMissing) {
    const std::string data = " --data-dir " + (folder / "data").string();
    EXPECT_EQ(run("--stats --data-dir " + (folder / "nowhere").string()), 1);
    EXPECT_EQ(err, "zandrel: there is no data folder " + (folder / "nowhere").string() + "/\n");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_EQ(run("--stats --player ZZZ" + data), 0);
    EXPECT_EQ(out, "No games for ZZZ\n");
    EXPECT_EQ(run("--stats --player ZZZ --computer" + data), 0);
    EXPECT_EQ(out, "No games for ZZZ as the computer bowler\n");
}

} // namespace
