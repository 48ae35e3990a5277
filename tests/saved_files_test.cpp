#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "data/game_data.h"
#include "data_dir_fixture.h"
#include "platform/files.h"
#include "shell/game_api.h"
#include "sim/game_reset.h"
#include "sim/saved_files.h"

namespace {

using SavedFiles = DataDirTest;

TEST(ProgramDirectory, EndsAtTheLastSeparatorOrIsTheRoot) {
    struct Case {
        const char* path;
        const char* directory;
    };
    const Case cases[] = {
        {"/Program Files/Game/play.exe", "/Program Files/Game/"},
        {"/usr/games/", "/usr/games/"},
        {"games/play", "games/"},
        {"/play.exe", "/"},
        {"play.exe", "/"},
        {"", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(programDirectoryOf(c.path), c.directory) << c.path;
    }
}

TEST_F(SavedFiles, FileNamesAreDirectoryStemDigitDat) {
    char name[64];
    ASSERT_TRUE(dataFileName(0, "zdsave", name, sizeof name));
    EXPECT_EQ(std::string(name), data_dir::current() + "zdsave0.dat");
    ASSERT_TRUE(dataFileName(3, "zdhs", name, sizeof name));
    EXPECT_EQ(std::string(name), data_dir::current() + "zdhs3.dat");
}

TEST_F(SavedFiles, NamesThatDoNotFitFailEveryOperation) {
    // A data directory longer than the game can hold.
    const std::string longDirectory =
        "/" + std::string(sizeof game.programDirectory + 10, 'd') + "/";
    data_dir::current() = longDirectory;
    findProgramDirectory();
    EXPECT_FALSE(saveSettings());
    EXPECT_FALSE(loadSettings());

    // A directory that fits, but not with a file name after it.
    data_dir::current() = "/" + std::string(sizeof game.programDirectory - 6, 'd') + "/";
    findProgramDirectory();
    EXPECT_STREQ(game.programDirectory, data_dir::current().c_str());
    EXPECT_FALSE(saveGameFiles());
    EXPECT_FALSE(loadGameFiles());
}

TEST_F(SavedFiles, FilesHoldTheRecordsLittleEndianAtTheirOffsets) {
    resetMatchRecord();
    resetHighScoreTable();
    defaultSettings();
    MatchRecord& m = game.match;
    m.matchOver = 0;
    m.currentPlayer = 1;
    m.playerCount = 2;
    m.vsComputer = 1;
    m.sheets[0].marks[3] = 7;
    m.sheets[1].frame = 6;
    m.sheets[1].totals[4] = 0x0102;
    m.pins[9] = 0;
    m.hookStart = 230;
    m.awaitingContinue = 1;
    m.initials[1][2] = 25;
    game.laneView.drawerState = 3; // the drawer's stage goes into the save
    game.settings.volume = 5;
    game.settings.throwDifficulty = 7;
    game.highScores.entries[5].games[1].totals[9] = -2; // any bits: it is a plain copy
    game.highScores.entries[7].gameInitials[1][0] = 0x7f000001;

    ASSERT_TRUE(saveGameFiles());
    ASSERT_TRUE(saveSettings());

    const auto save = readBytes("zdsave0.dat");
    ASSERT_EQ(save.size(), 712u);
    EXPECT_EQ(save[0], 0);
    EXPECT_EQ(save[1], 1); // gameReady
    EXPECT_EQ(int32At(save, 4), 1);
    EXPECT_EQ(int32At(save, 8), 2);
    EXPECT_EQ(save[12], 1);
    EXPECT_EQ(int32At(save, 16 + 8 + 3 * 4), 7);
    EXPECT_EQ(int32At(save, 16 + 300 + 4), 6);
    EXPECT_EQ(save[16 + 300 + 208 + 16], 0x02);
    EXPECT_EQ(save[16 + 300 + 208 + 17], 0x01);
    EXPECT_EQ(int32At(save, 616 + 9 * 4), 0);
    EXPECT_EQ(int32At(save, 616), 1);
    EXPECT_EQ(int32At(save, 656), 230);
    EXPECT_EQ(save[676], 0);
    EXPECT_EQ(save[677], 1);
    EXPECT_EQ(int32At(save, 680), 14);
    EXPECT_EQ(int32At(save, 680 + 5 * 4), 25);
    EXPECT_EQ(int32At(save, 704), 3);
    EXPECT_EQ(int32At(save, 708), 306);

    const auto table = readBytes("zdhs0.dat");
    ASSERT_EQ(table.size(), 4996u);
    EXPECT_EQ(int32At(table, 5 * 624 + 300 + 208 + 9 * 4), -2);
    EXPECT_EQ(int32At(table, 7 * 624 + 600 + 3 * 4), 0x7f000001);
    EXPECT_EQ(int32At(table, 624 + 600), -1);
    EXPECT_EQ(int32At(table, 4992), 311);

    const auto prefs = readBytes("zdprefs0.dat");
    ASSERT_EQ(prefs.size(), 52u);
    EXPECT_EQ(int32At(prefs, 0), 0);
    EXPECT_EQ(int32At(prefs, 28), 5);
    EXPECT_EQ(int32At(prefs, 32), 4);
    EXPECT_EQ(int32At(prefs, 44), 7);
    EXPECT_EQ(int32At(prefs, 48), 305);

    // And they read back to the very same bytes.
    const GameData written = game;
    std::memset(&game.match, 0, sizeof game.match);
    std::memset(&game.highScores, 0, sizeof game.highScores);
    std::memset(&game.settings, 0, sizeof game.settings);
    EXPECT_TRUE(loadSettings());
    EXPECT_TRUE(loadGameFiles());
    EXPECT_EQ(std::memcmp(&game.match, &written.match, sizeof game.match), 0);
    EXPECT_EQ(std::memcmp(&game.highScores, &written.highScores, sizeof game.highScores), 0);
    EXPECT_EQ(std::memcmp(&game.settings, &written.settings, sizeof game.settings), 0);
    EXPECT_EQ(game.highScoreIndex, 6);
}

TEST_F(SavedFiles, MissingFileLeavesTheRecordUntouched) {
    defaultSettings();
    game.settings.volume = 3;
    EXPECT_FALSE(loadSettings());
    EXPECT_EQ(game.settings.volume, 3);
    EXPECT_EQ(game.settings.magic, SETTINGS_MAGIC);
}

// The page's board asks for the player's throw difficulty as the settings file
// keeps it: read without loading it, and 1 when it cannot be read.
TEST_F(SavedFiles, TheSavedSettingsAreReadWithoutLoadingThem) {
    const std::string folder = data_dir::current();
    EXPECT_EQ(savedThrowDifficulty(folder), 1);
    defaultSettings();
    game.settings.throwDifficulty = 6;
    ASSERT_TRUE(saveSettings());
    game.settings.throwDifficulty = 2;
    Settings saved{};
    ASSERT_TRUE(readSavedSettings(folder, saved));
    EXPECT_EQ(saved.throwDifficulty, 6);
    EXPECT_EQ(savedThrowDifficulty(folder), 6);
    EXPECT_EQ(game.settings.throwDifficulty, 2);
    game.settings.throwDifficulty = 9;
    writeRecord("zdprefs0.dat", game.settings);
    EXPECT_FALSE(readSavedSettings(folder, saved));
    EXPECT_EQ(savedThrowDifficulty(folder), 1);
    game.settings.throwDifficulty = 6;
    writeRecord("zdprefs0.dat", game.settings);
    std::filesystem::resize_file(file("zdprefs0.dat"), 40);
    EXPECT_EQ(savedThrowDifficulty(folder), 1);
}

TEST_F(SavedFiles, ShortFileOverwritesOnlyTheStartAndReportsFalse) {
    resetMatchRecord();
    game.match.currentPlayer = 1;
    game.match.playerCount = 2;
    writeRecord("zdsave0.dat", game.match);
    std::filesystem::resize_file(file("zdsave0.dat"), 700);

    std::memset(&game.match, 0, sizeof game.match);
    game.match.drawerState = 1;
    game.match.magic = 77;
    EXPECT_FALSE(readDataFile(0, "zdsave", &game.match, sizeof game.match));
    EXPECT_EQ(game.match.currentPlayer, 1);
    EXPECT_EQ(game.match.playerCount, 2);
    EXPECT_EQ(game.match.drawerState, 1);
    EXPECT_EQ(game.match.magic, 77);
}

TEST_F(SavedFiles, FailedWriteReportsFalseAndKeepsTheOldFile) {
    defaultSettings();
    game.settings.volume = 2;
    ASSERT_TRUE(saveSettings());
    const auto before = readBytes("zdprefs0.dat");

    // The file-size limit makes the write fail after the file was opened, the
    // way a full disk would. Root is bound by it as well.
    game.settings.volume = 6;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool written = saveSettings();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes("zdprefs0.dat"), before);
    // Nothing but the one file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A binding that keeps the folder elsewhere (the page copies it into the
// browser's storage) learns from this count that a save reached the disk.
TEST_F(SavedFiles, EverySaveThatReachesTheDiskMovesTheSavedCount) {
    defaultSettings();
    resetMatchRecord();
    resetHighScoreTable();
    const uint32_t start = filesSavedCount();
    ASSERT_TRUE(saveSettings());
    EXPECT_EQ(filesSavedCount(), start + 1);
    ASSERT_TRUE(saveGameFiles());
    EXPECT_EQ(filesSavedCount(), start + 2);

    // Failed saves leave it where it was.
    std::filesystem::remove(file("zdsave0.dat"));
    std::filesystem::create_directory(file("zdsave0.dat"));
    EXPECT_FALSE(saveGameFiles());
    data_dir::current() = dir.string() + "/missing/";
    findProgramDirectory();
    EXPECT_FALSE(saveSettings());
    EXPECT_EQ(filesSavedCount(), start + 2);
}

TEST_F(SavedFiles, WritesThatCannotReachTheirNameFail) {
    resetMatchRecord();
    resetHighScoreTable();
    // A directory where the match file should be: the match and the high-score
    // file are saved together or not at all, so neither is written.
    std::filesystem::create_directory(file("zdsave0.dat"));
    EXPECT_FALSE(saveGameFiles());
    EXPECT_TRUE(std::filesystem::is_directory(file("zdsave0.dat")));
    EXPECT_FALSE(std::filesystem::exists(file("zdhs0.dat")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // A data directory that does not exist.
    data_dir::current() = dir.string() + "/missing/";
    findProgramDirectory();
    EXPECT_FALSE(saveSettings());
    EXPECT_FALSE(writeWholeFile((dir / "missing" / "x").c_str(), "x", 1));
}

} // namespace
