/*
 * Checks how a start, a restart and a new game treat the three saved records: match, settings and
 * high-score table. The fixture captures the default records and builds a filled set that differs
 * from them; tests write such a set as files, load it, and compare the global game data and the
 * files with what they expect, mostly byte for byte. One simulated program run is resetGameData,
 * findProgramDirectory and loadGameData, in that order, with saveGameFiles before the next reset
 * where the state comes from play. Cases in a loop share the global game object and the data
 * directory, so each case begins by resetting the first and either rewrites the files or carries
 * on from those left there.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>

#include "data/game_data.h"
#include "data_dir_fixture.h"
#include "sim/game_reset.h"
#include "sim/match.h"
#include "sim/pins.h"
#include "sim/saved_files.h"
#include "sim/scoring.h"

namespace {

// Brace initialisers such as writeAll({m, kept.settings, kept.table}) fill the members by
// position, so their order matters.
struct Records {
    MatchRecord match;
    Settings settings;
    HighScoreTable table;
};

// Copies the object's raw memory, padding included, to compare it with the bytes of a saved file.
// The braces select the vector's iterator-range constructor, because a pointer does not convert to
// a uint8_t element.
template <typename Record> std::vector<uint8_t> bytesOf(const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return {p, p + sizeof record};
}

// Record can also be an array type: game.match.sheets is deduced as the whole array, so sizeof
// covers both sheets and not just a pointer. Padding counts too, so expected values are made by
// copying a whole record and changing single fields.
template <typename Record> bool sameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class Lifecycle : public DataDirTest {
  protected:
    // The base class sets up first. The defaults are copied out of the global game data before
    // that area is reset, so they are the plain output of the reset functions, before loading has
    // touched them. keptRecords resets the area once more, which leaves a test with only
    // loadGameData to call for a first start.
    void SetUp() override {
        DataDirTest::SetUp();
        resetMatchRecord();
        resetHighScoreTable();
        defaultSettings();
        defaults = {game.match, game.settings, game.highScores};
        resetGameData();
        findProgramDirectory();
        kept = keptRecords();
    }

    // What a player leaves behind: a match against the computer in its fourth
    // frame, a filled high-score table and settings away from their defaults.
    Records keptRecords() {
        // Starting from the defaults gives the fields not set below, the magic numbers among them,
        // values that loading accepts. The copy is taken before the area is reset, so the changes
        // below stay out of the global data.
        resetMatchRecord();
        resetHighScoreTable();
        defaultSettings();
        Records r{game.match, game.settings, game.highScores};
        resetGameData();
        findProgramDirectory();

        // Each value differs from what a first start yields (8, 4, 4, 4 and 1 in this order), so a
        // load that fell back to the defaults cannot pass for a good one.
        r.settings.volume = 3;
        r.settings.animationSpeed = 6;
        r.settings.laneOil = 7;
        r.settings.opponentDifficulty = 2;
        r.settings.throwDifficulty = 5;

        MatchRecord& m = r.match;
        m.matchOver = 0;
        m.playerCount = 2;
        m.vsComputer = 1;
        m.currentPlayer = 1;
        ScoreSheet& s = m.sheets[0];
        // Marks, pins and totals describe the same three frames. The strike counts the next two
        // balls, 10 + 7 + 3 = 20; the spare counts the next one, 20 + 10 + 3 = 33; the open frame
        // adds its 3 pins, giving 36.
        const int32_t marks[6] = {99, 10, 7, 11, 3, 12};
        std::memcpy(s.marks, marks, sizeof marks);
        const int32_t pins[3] = {10, 10, 3};
        std::memcpy(s.framePins, pins, sizeof pins);
        s.totals[0] = 20;
        s.totals[1] = 33;
        s.totals[2] = 36;
        // In frame 4 three frames are complete, hence three frames shown and 3 * 2 = 6 marks
        // shown.
        s.frame = 4;
        s.marksShown = 6;
        s.framesShown = 3;
        // The second sheet is one ball into frame 3. That ball's mark sits at index 2 * (3 - 1) =
        // 4 and the frame's pins at index 3 - 1 = 2.
        m.sheets[1].frame = 3;
        m.sheets[1].ballInFrame = 2;
        m.sheets[1].marks[4] = 8;
        m.sheets[1].framePins[2] = 8;
        m.pins[0] = 0;
        m.pins[4] = 0;
        // This is the hook that lane oil 7, set above, gives on loading, so an undamaged set comes
        // back with the value it was saved with.
        m.hookStart = 220;
        m.awaitingThrow = 1;
        m.initials[0][0] = 0;
        m.initials[0][1] = 1;
        m.initials[0][2] = 2;
        m.drawerState = 2;

        // Each entry gets its own total and letters, so entries that were swapped or mixed up
        // would show in a comparison. Only the first game slot is filled; the second keeps its
        // default.
        for (int32_t i = 0; i < 8; ++i) {
            HighScoreEntry& e = r.table.entries[i];
            e.games[0].frame = 11;
            e.games[0].finished = 1;
            e.games[0].framesShown = 10;
            e.games[0].totals[9] = 100 + i;
            e.gameInitials[0][0] = i;
            e.gameInitials[0][1] = i + 1;
            e.gameInitials[0][2] = i + 2;
        }
        return r;
    }

    void writeAll(const Records& r) const {
        writeRecord("zdsave0.dat", r.match);
        writeRecord("zdprefs0.dat", r.settings);
        writeRecord("zdhs0.dat", r.table);
    }

    // The match record as it stands after loading: the lane oil of the
    // settings in force decides the hook.
    static MatchRecord afterLoad(MatchRecord m, const Settings& settings) {
        // The results expected in this file are 160 for oil 1, 190 for 4, 220 for 7 and 230 for 8,
        // which all fit 150 + 10 * oil. The settings passed in must be those in force after
        // loading, not those in a damaged file.
        m.hookStart = hookStartForOil(settings.laneOil);
        m.gameReady = 1;
        return m;
    }

    // Reference sets, filled anew for each test by SetUp. Tests copy them before changing
    // anything, because the same sets serve as the expected values afterwards.
    Records defaults{};
    Records kept{};
};

TEST_F(Lifecycle, FirstStartUsesTheDefaultsAndWritesAllThreeFiles) {
    // Both shell values are moved off their starting state, so the checks below show that loading
    // sets them and not that they were untouched.
    game.shell.menuPage = 3;
    game.shell.helpMode = true;
    loadGameData();

    const Settings& s = game.settings;
    EXPECT_EQ(s.volume, 8);
    EXPECT_EQ(s.animationSpeed, 4);
    EXPECT_EQ(s.laneOil, 4);
    EXPECT_EQ(s.opponentDifficulty, 4);
    EXPECT_EQ(s.throwDifficulty, 1);
    EXPECT_EQ(game.match.matchOver, 1);
    EXPECT_EQ(game.match.initials[0][0], 14);
    EXPECT_EQ(game.match.initials[1][1], 22);
    EXPECT_EQ(game.match.hookStart, 190);
    EXPECT_EQ(game.highScores.entries[7].gameInitials[1][2], -1);
    EXPECT_EQ(game.highScores.entries[0].games[0].framesShown, 0);
    // The table index is the throw difficulty less one: difficulty 1 selects entry 0.
    EXPECT_EQ(game.highScoreIndex, 0);
    EXPECT_EQ(game.match.gameReady, 1);
    EXPECT_EQ(game.shell.menuPage, 1);
    EXPECT_FALSE(game.shell.helpMode);

    EXPECT_EQ(std::filesystem::file_size(file("zdsave0.dat")), 712u);
    EXPECT_EQ(std::filesystem::file_size(file("zdhs0.dat")), 4996u);
    EXPECT_EQ(std::filesystem::file_size(file("zdprefs0.dat")), 52u);
    // In these two files the magic number is the last four bytes: 712 - 4 = 708 and 4996 - 4 =
    // 4992. A file cut short therefore loses it.
    EXPECT_EQ(int32At(readBytes("zdsave0.dat"), 708), 306);
    EXPECT_EQ(int32At(readBytes("zdhs0.dat"), 4992), 311);
    EXPECT_EQ(readBytes("zdprefs0.dat"), bytesOf(defaults.settings));
}

TEST_F(Lifecycle, WholeFilesAreLoadedAsTheyWere) {
    writeAll(kept);
    loadGameData();
    EXPECT_TRUE(sameBytes(game.settings, kept.settings));
    EXPECT_TRUE(sameBytes(game.match, afterLoad(kept.match, kept.settings)));
    EXPECT_TRUE(sameBytes(game.highScores, kept.table));
    EXPECT_EQ(game.highScoreIndex, 4);
    // Nothing needed replacing, so nothing was written.
    EXPECT_EQ(readBytes("zdsave0.dat"), bytesOf(kept.match));
}

enum class Damaged { Match, Settings, Table };

// damage is a plain function pointer, so the lambdas in the table cannot capture anything; they
// work on the copy of the kept set they are handed. record names the one record that must fall
// back to its defaults.
struct DamageCase {
    const char* what;
    Damaged record;
    void (*damage)(Records&);
};

// Each case breaks one record and leaves the other two whole. Many values lie just outside a range
// whose last good value is tested in ValuesAtTheEdgesOfTheirRangesAreKept, such as mark 13 against
// 12, total 301 against 300 or drawer stage 5 against 4, so a changed limit must be followed in
// both places.
const DamageCase damageCases[] = {
    {"wrong match magic", Damaged::Match, [](Records& r) { r.match.magic = 305; }},
    {"current player beyond the players", Damaged::Match,
     [](Records& r) {
         // The kept current player is 1, which one player puts out of range. The computer flag is
         // cleared so that the record does not also break the rule that the computer needs a
         // second player.
         r.match.playerCount = 1;
         r.match.vsComputer = 0;
     }},
    {"negative current player", Damaged::Match, [](Records& r) { r.match.currentPlayer = -1; }},
    {"no players", Damaged::Match, [](Records& r) { r.match.playerCount = 0; }},
    {"three players", Damaged::Match, [](Records& r) { r.match.playerCount = 3; }},
    {"computer without a second player", Damaged::Match,
     [](Records& r) {
         // The computer flag stays at 1 from the kept match. Moving the current player to 0 keeps
         // that index in range, so the flag is the only thing wrong.
         r.match.playerCount = 1;
         r.match.currentPlayer = 0;
     }},
    {"computer flag 2", Damaged::Match, [](Records& r) { r.match.vsComputer = 2; }},
    {"match-over flag 2", Damaged::Match, [](Records& r) { r.match.matchOver = 2; }},
    {"continue flag 7", Damaged::Match, [](Records& r) { r.match.awaitingContinue = 7; }},
    {"frame 0", Damaged::Match, [](Records& r) { r.match.sheets[0].frame = 0; }},
    {"frame 12", Damaged::Match, [](Records& r) { r.match.sheets[1].frame = 12; }},
    {"ball 4 in the frame", Damaged::Match, [](Records& r) { r.match.sheets[0].ballInFrame = 4; }},
    {"mark 13", Damaged::Match, [](Records& r) { r.match.sheets[1].marks[29] = 13; }},
    {"mark -1", Damaged::Match, [](Records& r) { r.match.sheets[0].marks[0] = -1; }},
    {"23 marks shown", Damaged::Match, [](Records& r) { r.match.sheets[0].marksShown = 23; }},
    {"12 frames shown", Damaged::Match, [](Records& r) { r.match.sheets[1].framesShown = 12; }},
    {"31 pins in a frame", Damaged::Match,
     [](Records& r) { r.match.sheets[0].framePins[19] = 31; }},
    {"total 301", Damaged::Match, [](Records& r) { r.match.sheets[0].totals[2] = 301; }},
    {"negative total", Damaged::Match, [](Records& r) { r.match.sheets[1].totals[0] = -1; }},
    {"finished flag 2", Damaged::Match, [](Records& r) { r.match.sheets[1].finished = 2; }},
    {"pin 2", Damaged::Match, [](Records& r) { r.match.pins[9] = 2; }},
    {"letter 26", Damaged::Match, [](Records& r) { r.match.initials[1][2] = 26; }},
    {"letter -2", Damaged::Match, [](Records& r) { r.match.initials[0][0] = -2; }},
    {"drawer stage 5", Damaged::Match, [](Records& r) { r.match.drawerState = 5; }},
    {"drawer stage -1", Damaged::Match, [](Records& r) { r.match.drawerState = -1; }},
    {"wrong settings magic", Damaged::Settings, [](Records& r) { r.settings.magic = 306; }},
    {"volume 0", Damaged::Settings, [](Records& r) { r.settings.volume = 0; }},
    {"lane oil 9", Damaged::Settings, [](Records& r) { r.settings.laneOil = 9; }},
    {"opponent 0", Damaged::Settings, [](Records& r) { r.settings.opponentDifficulty = 0; }},
    {"throw difficulty 9", Damaged::Settings, [](Records& r) { r.settings.throwDifficulty = 9; }},
    {"throw difficulty 0", Damaged::Settings, [](Records& r) { r.settings.throwDifficulty = 0; }},
    {"wrong high-score magic", Damaged::Table, [](Records& r) { r.table.magic = 0; }},
};

TEST_F(Lifecycle, DamagedRecordIsReplacedByItsDefaultsAndNothingElse) {
    for (const DamageCase& c : damageCases) {
        SCOPED_TRACE(c.what);
        resetGameData();
        findProgramDirectory();
        Records damaged = kept;
        c.damage(damaged);
        writeAll(damaged);
        loadGameData();

        const Settings& settings =
            c.record == Damaged::Settings ? defaults.settings : kept.settings;
        EXPECT_TRUE(sameBytes(game.settings, settings));
        // Follows the settings in force: 5 - 1 = 4 from the kept file, or 1 - 1 = 0 when the
        // settings themselves were replaced.
        EXPECT_EQ(game.highScoreIndex, settings.throwDifficulty - 1);
        EXPECT_EQ(readBytes("zdprefs0.dat"), bytesOf(settings));

        MatchRecord match = c.record == Damaged::Match ? defaults.match : kept.match;
        match.drawerState = game.match.drawerState; // whatever stage the drawer is in
        // With damaged settings the match is kept but its hook is not: the default lane oil of 4
        // turns 220 into 190 in memory.
        EXPECT_TRUE(sameBytes(game.match, afterLoad(match, settings)));
        if (c.record == Damaged::Match) {
            const auto onDisk = readBytes("zdsave0.dat");
            // Stops here if the file has the wrong size, since the next line reads four bytes at
            // offset 704.
            ASSERT_EQ(onDisk.size(), sizeof match);
            // The drawer stage on disk may differ from the one in memory, so it is taken from the
            // file itself, where it lies just before the magic number. The remaining bytes must
            // equal the plain defaults, without the changes afterLoad makes.
            match.drawerState = int32At(onDisk, 704);
            EXPECT_EQ(onDisk, bytesOf(match));
        } else {
            // A good save stays as it was on disk, even in the settings cases, where the hook in
            // memory has moved on from the saved 220.
            EXPECT_EQ(readBytes("zdsave0.dat"), bytesOf(kept.match));
        }

        const HighScoreTable& table = c.record == Damaged::Table ? defaults.table : kept.table;
        EXPECT_TRUE(sameBytes(game.highScores, table));
        EXPECT_EQ(readBytes("zdhs0.dat"), bytesOf(table));
    }
}

TEST_F(Lifecycle, CutShortSaveIsReplacedByAFreshMatch) {
    writeAll(kept);
    // Drops the last 12 of the 712 bytes, the magic number included.
    std::filesystem::resize_file(file("zdsave0.dat"), 700);
    loadGameData();
    // The kept match has 0, 2 and 0 in these three fields, so 1, 1 and 14 can only come from a
    // fresh record.
    EXPECT_EQ(game.match.matchOver, 1);
    EXPECT_EQ(game.match.playerCount, 1);
    EXPECT_EQ(game.match.initials[0][0], 14);
    EXPECT_EQ(game.match.magic, 306);
    EXPECT_EQ(std::filesystem::file_size(file("zdsave0.dat")), 712u);
    EXPECT_TRUE(sameBytes(game.settings, kept.settings));
    EXPECT_TRUE(sameBytes(game.highScores, kept.table));
}

TEST_F(Lifecycle, ValuesAtTheEdgesOfTheirRangesAreKept) {
    Records r = kept;
    r.settings.animationSpeed = 0; // the tick period corrects this one itself
    r.settings.volume = 1;
    r.settings.throwDifficulty = 8;
    ScoreSheet& s = r.match.sheets[1];
    s.frame = 11;
    s.ballInFrame = 3;
    s.marks[20] = 99;
    s.marks[21] = 12;
    // 300 and 999 are both accepted, although 301 is refused in the damage cases.
    s.totals[10] = 999;
    s.totals[9] = 300;
    s.framePins[10] = 30;
    s.marksShown = 22;
    s.framesShown = 11;
    s.finished = 1;
    r.match.initials[1][0] = -1;
    r.match.initials[1][1] = 25;
    r.match.drawerState = 4; // a save just after a drawer tap
    r.match.hookStart = -5;  // the lane oil sets it anew
    writeAll(r);
    loadGameData();

    EXPECT_EQ(game.settings.volume, 1);
    EXPECT_EQ(game.settings.throwDifficulty, 8);
    EXPECT_EQ(game.highScoreIndex, 7);
    // A replaced record would have 1 here, so 0 shows that the saved match was taken.
    EXPECT_EQ(game.match.matchOver, 0);
    EXPECT_TRUE(sameBytes(game.match.sheets, r.match.sheets));
    EXPECT_EQ(game.match.initials[1][1], 25);
    EXPECT_EQ(game.match.hookStart, 220);
}

TEST_F(Lifecycle, OnlyDamagedHighScoreEntriesAreEmptied) {
    Records r = kept;
    r.table.entries[2].games[1].totals[4] = 1000;
    r.table.entries[5].gameInitials[1][2] = 30;
    r.table.entries[6].games[0].marks[7] = 50;
    writeAll(r);
    loadGameData();

    HighScoreTable expected = kept.table;
    // The whole entry goes, not just the bad value: entry 2 is damaged in its second game, yet its
    // good first game of 102 is emptied too. In the match record, by contrast, one bad value costs
    // the whole record.
    for (int i : {2, 5, 6}) {
        expected.entries[i] = defaults.table.entries[i];
    }
    EXPECT_TRUE(sameBytes(game.highScores, expected));
    EXPECT_EQ(readBytes("zdhs0.dat"), bytesOf(expected));
    EXPECT_TRUE(sameBytes(game.match, afterLoad(kept.match, kept.settings)));
}

TEST_F(Lifecycle, LaneOilOfTheSettingsFileSetsTheHook) {
    Records r = kept;
    r.settings.laneOil = 8;
    // Disagrees with lane oil 8 on purpose: a loader that trusted the saved hook would give 170
    // and not 230.
    r.match.hookStart = 170;
    writeAll(r);
    loadGameData();
    EXPECT_EQ(game.match.hookStart, 230);
}

TEST_F(Lifecycle, SavedMatchResumesWithTheSamePlayerAndTheBallAtTheLaunchPoint) {
    struct Case {
        const char* what;
        bool continuePending;
    };
    for (const Case& c : {Case{"saved while the ball rolled", false},
                          Case{"saved before the continue tap", true}}) {
        SCOPED_TRACE(c.what);
        resetGameData();
        findProgramDirectory();
        loadGameData();
        startNewGame(3);
        game.match.currentPlayer = 1;
        // Player one has finished an open first frame, 4 + 3 = 7, and stands at the first ball of
        // frame 2, while it is the second player's turn.
        game.match.sheets[0].ballInFrame = 1;
        game.match.sheets[0].frame = 2;
        game.match.sheets[0].marks[0] = 4;
        game.match.sheets[0].marks[1] = 3;
        game.match.sheets[0].framePins[0] = 7;
        game.match.sheets[0].totals[0] = 7;
        game.match.sheets[0].framesShown = 1;
        game.match.sheets[0].marksShown = 2;
        // The flags and the ball are not part of the match record. They are set here so that the
        // checks after the restart can tell that the rolling ball and flying pins are gone while
        // the match's own waiting state survives.
        if (c.continuePending) {
            game.match.awaitingThrow = 0;
            game.match.awaitingContinue = 1;
            game.flags.pinsFlying = true;
            game.flags.scatterTicks = 5;
        } else {
            game.flags.ballRolling = true;
            game.ball.distance = 40000;
            game.ball.lateral = 30000;
            game.ball.lateralSpeed = 300;
        }
        ASSERT_TRUE(saveGameFiles());
        ASSERT_TRUE(saveSettings());
        // Copied after saving, so anything that saving itself changes in the record is part of the
        // expected value.
        const MatchRecord saved = game.match;

        // The next run of the program.
        resetGameData();
        findProgramDirectory();
        loadGameData();

        EXPECT_TRUE(sameBytes(game.match, saved));
        EXPECT_EQ(game.match.matchOver, 0);
        EXPECT_EQ(game.match.currentPlayer, 1);
        EXPECT_EQ(game.match.awaitingThrow, c.continuePending ? 0 : 1);
        EXPECT_EQ(game.match.awaitingContinue, c.continuePending ? 1 : 0);
        EXPECT_FALSE(game.flags.ballRolling);
        EXPECT_FALSE(game.flags.pinsFlying);
        // The same position that NewGameThrowsAwayTheMatchInProgress expects after startNewGame.
        EXPECT_EQ(game.ball.distance, -24064);
        EXPECT_EQ(game.ball.lateral, 20480);
        EXPECT_EQ(game.ball.lateralSpeed, 0);
    }
}

// The tenth frame's rack outlives a restart: after a first-ball strike all
// ten pins stand again for the second ball although the program ended while
// they still flew, and after a strike and an open second ball the extra ball
// is thrown at the pins that second ball left.
TEST_F(Lifecycle, TheTenthFramesRackResumesAsItWasLeft) {
    struct Case {
        const char* what;
        int32_t secondBall; // 0: saved before the second ball
        uint16_t standingAfterContinue;
    };
    // One bit per pin, bit 0 for pins[0]: ten standing pins are 0x3FF. When the second ball takes
    // pins 0 to 6, bits 7, 8 and 9 remain, which is 0x380.
    constexpr uint16_t ALL = 0x3FF;
    for (const Case& c : {Case{"saved while the strike's pins fly", 0, ALL},
                          Case{"saved before the continue to the extra ball", 7, 0x380}}) {
        SCOPED_TRACE(c.what);
        resetGameData();
        findProgramDirectory();
        loadGameData();
        startNewGame(1);
        // Nine frames of two balls without a pin, each closed by its continue, bring the match to
        // the tenth frame through the normal scoring calls.
        for (int32_t frame = 1; frame < 10; ++frame) {
            recordBall(0);
            recordBall(0);
            continueAfterRoll();
        }
        ASSERT_EQ(game.match.sheets[0].frame, 10);
        // recordBall is given only a count, so the test knocks the pins down itself to make the
        // rack agree with the strike.
        for (int32_t& pin : game.match.pins) {
            pin = 0;
        }
        recordBall(10);
        if (c.secondBall != 0) {
            // Ends the strike's scatter before the second ball, as play would. The first case
            // skips this and saves while the scatter is still pending.
            endScatter();
            for (int32_t pin = 0; pin < c.secondBall; ++pin) {
                game.match.pins[pin] = 0;
            }
            recordBall(c.secondBall);
        }
        ASSERT_TRUE(saveGameFiles());

        // The next run of the program.
        resetGameData();
        findProgramDirectory();
        loadGameData();
        // Takes the continue only if the loaded match waits for one, so the rack is examined as
        // the next ball would meet it.
        if (game.match.awaitingContinue == 1) {
            continueAfterRoll();
        }
        uint16_t standing = 0;
        for (int32_t pin = 0; pin < PIN_COUNT; ++pin) {
            standing =
                static_cast<uint16_t>(standing | (game.match.pins[pin] == 1 ? 1u << pin : 0u));
        }
        EXPECT_EQ(standing, c.standingAfterContinue);
        EXPECT_EQ(game.match.matchOver, 0);
    }
}

// A match keeps the hit table of the difficulty it was started at across a
// restart, whatever the slider says meanwhile; a record written before the
// match kept its difficulty (0) resumes on the built-in table, as it did.
TEST_F(Lifecycle, ResumedMatchIsPlayedOnTheTableItStartedWith) {
    LaneHitTable builtIn{};
    loadBuiltInHitTable(builtIn);
    struct Case {
        const char* what;
        bool keptDifficulty;
    };
    for (const Case& c :
         {Case{"a record keeping its difficulty", true}, Case{"a record written before", false}}) {
        SCOPED_TRACE(c.what);
        resetGameData();
        findProgramDirectory();
        loadGameData();
        // Must be set before startNewGame, which copies the difficulty into the match and chooses
        // the hit table from it.
        game.settings.throwDifficulty = 8;
        startNewGame(1);
        EXPECT_EQ(game.match.throwDifficulty, 8);
        // A copy is needed because the reset below clears the table in the global area.
        const LaneHitTable started = game.hitTable;
        game.settings.throwDifficulty = 2; // the slider, moved during the match
        if (!c.keptDifficulty) {
            game.match.throwDifficulty = 0;
        }
        ASSERT_TRUE(saveGameFiles());
        ASSERT_TRUE(saveSettings());

        resetGameData();
        findProgramDirectory();
        loadGameData();

        // Without a resumed match the table checks would say nothing about it, so the test stops
        // here if the record was refused.
        ASSERT_EQ(game.match.matchOver, 0);
        const LaneHitTable& expected = c.keptDifficulty ? started : builtIn;
        EXPECT_EQ(std::memcmp(&game.hitTable, &expected, sizeof expected), 0);
        // A kept difficulty of 8 decides the entry, 8 - 1 = 7, over the slider. With 0 in the
        // record the slider's 2 decides, 2 - 1 = 1.
        EXPECT_EQ(game.highScoreIndex, c.keptDifficulty ? 7 : 1);
        // Difficulty 8 takes away the knock-on of pin 9 by pin 2 in row 91, which
        // the built-in table has as pin 9 by pin 5.
        EXPECT_EQ(game.hitTable.rows[91][19], c.keptDifficulty ? 0 : 6);
    }
}

// A difficulty outside the scale is a damaged record, replaced by a fresh one.
TEST_F(Lifecycle, MatchDifficultyOutsideTheScaleRefusesTheRecord) {
    // The values on either side of the accepted 0 to 8; 0 itself passes, as the test above shows.
    for (const int32_t difficulty : {-1, 9}) {
        SCOPED_TRACE(difficulty);
        resetGameData();
        findProgramDirectory();
        MatchRecord damaged = kept.match;
        damaged.throwDifficulty = difficulty;
        writeAll({damaged, kept.settings, kept.table});
        loadGameData();
        EXPECT_EQ(game.match.matchOver, 1);
        EXPECT_EQ(game.match.throwDifficulty, 0);
    }
}

// A match that ended but still waits for its continue (the program ended, or
// was killed, before the table that took its games was saved) enters them at
// the next start, in the entry of the difficulty it was played at, and saves
// them with the match at once: the start after it enters nothing again.
TEST_F(Lifecycle, AMatchLeftWaitingForItsContinueEntersItsGamesAtStartOnce) {
    struct Case {
        const char* what;
        uint8_t awaitingContinue;
        uint8_t secondFinished;
        bool entered;
    };
    // The second case must enter nothing because the continue was already taken. The third shows
    // that one unfinished game holds back both, even though the first player's 150 is complete.
    for (const Case& c :
         {Case{"waiting for its continue", 1, 1, true}, Case{"its continue taken", 0, 1, false},
          Case{"a player's game not finished", 1, 0, false}}) {
        SCOPED_TRACE(c.what);
        resetGameData();
        findProgramDirectory();
        MatchRecord m = kept.match;
        m.matchOver = 1;
        m.vsComputer = 0;
        m.currentPlayer = 1;
        m.awaitingThrow = 0;
        m.awaitingContinue = c.awaitingContinue;
        // Difficulty 3 belongs to entry 3 - 1 = 2 and the slider's 5 to entry 4, so games entered
        // under the wrong difficulty would show.
        m.throwDifficulty = 3; // the slider, kept.settings, says 5 since
        m.initials[1][0] = 9;
        for (ScoreSheet& sheet : m.sheets) {
            sheet.frame = 11;
            sheet.finished = 1;
        }
        m.sheets[0].totals[9] = 150;
        m.sheets[1].totals[9] = 120;
        // Has to follow the loop above, which marks both sheets as finished.
        m.sheets[1].finished = c.secondFinished;
        writeAll({m, kept.settings, kept.table});

        loadGameData();

        HighScoreTable expected = kept.table;
        if (c.entered) {
            // Both beat the stored best (102) and its empty second place; each
            // slot keeps its own finished byte.
            HighScoreEntry& e = expected.entries[2];
            // Saved first, because copying a whole sheet into the slot overwrites its finished
            // byte.
            const uint8_t finished[2] = {e.games[0].finished, e.games[1].finished};
            for (int slot = 0; slot < 2; ++slot) {
                e.games[slot] = m.sheets[slot];
                e.games[slot].finished = finished[slot];
            }
            std::memcpy(e.gameInitials, m.initials, sizeof e.gameInitials);
        }
        EXPECT_TRUE(sameBytes(game.highScores, expected));
        EXPECT_EQ(readBytes("zdhs0.dat"), bytesOf(expected));
        // The cleared byte on disk is what keeps the next start from entering the games again;
        // where nothing was entered, the file keeps its value.
        EXPECT_EQ(readBytes("zdsave0.dat")[offsetof(MatchRecord, awaitingContinue)],
                  c.entered ? 0 : c.awaitingContinue);
        EXPECT_EQ(game.highScoreIndex, 4) << "the slider's entry after start-up";
        EXPECT_EQ(game.shell.celebrationKind, 0) << "no banner without its score card";

        // No files are written between the two starts, so this one loads exactly what the first
        // left behind.
        resetGameData();
        findProgramDirectory();
        loadGameData();
        EXPECT_TRUE(sameBytes(game.highScores, expected)) << "entered again";
    }
}

TEST_F(Lifecycle, NewGameThrowsAwayTheMatchInProgress) {
    struct Case {
        int type;
        int32_t playerCount;
        uint8_t vsComputer;
    };
    // Before each new game a match against the computer is under way.
    const Case cases[] = {{1, 1, 0}, {2, 2, 1}, {3, 2, 0}, {7, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        resetGameData();
        findProgramDirectory();
        writeAll(kept);
        loadGameData();
        // Leaves traces of an unfinished roll, an open menu and old flags, so each check below
        // fails if startNewGame does not clear its field.
        game.match.awaitingThrow = 0;
        game.match.awaitingContinue = 1;
        game.match.sheets[1].finished = 1;
        game.flags.pinsFlying = true;
        game.flags.scatterTicks = 4;
        game.flags.resetRackAfterScatter = true;
        game.flags.keepRackForExtraBall = true;
        game.flags.ballRolling = true;
        game.stroke.strokeAccepted = true;
        game.ball.trailCount = 7;
        game.shell.menuPage = 4;
        game.shell.helpPage = 3;
        game.shell.redrawAll = false;
        // Both settings change after loading, so the hook of 160 for oil 1 and the table index 3 -
        // 1 = 2 can only come from startNewGame reading them.
        game.settings.laneOil = 1;
        game.settings.throwDifficulty = 3; // waiting for the match's end until now
        game.ball.distance = 40000;
        game.ball.lateral = 30000;

        startNewGame(c.type);

        const MatchRecord& m = game.match;
        EXPECT_EQ(m.playerCount, c.playerCount);
        EXPECT_EQ(m.vsComputer, c.vsComputer);
        EXPECT_EQ(m.currentPlayer, 0);
        EXPECT_EQ(m.matchOver, 0);
        EXPECT_EQ(m.awaitingThrow, 1);
        EXPECT_EQ(m.awaitingContinue, 0);
        // One default sheet serves as the pattern for both players, so the second player's sheet
        // is cleared in a one-player game too.
        for (const ScoreSheet& s : m.sheets) {
            EXPECT_TRUE(sameBytes(s, defaults.match.sheets[0]));
        }
        for (int32_t pin : m.pins) {
            EXPECT_EQ(pin, 1);
        }
        EXPECT_EQ(m.hookStart, 160);
        // The initials outlast the abandoned match, and the high-score table is unchanged: giving
        // up a match enters nothing.
        EXPECT_TRUE(sameBytes(m.initials, kept.match.initials));
        EXPECT_TRUE(sameBytes(game.highScores, kept.table));
        EXPECT_FALSE(game.flags.pinsFlying);
        EXPECT_EQ(game.flags.scatterTicks, 0);
        EXPECT_FALSE(game.flags.resetRackAfterScatter);
        EXPECT_FALSE(game.flags.keepRackForExtraBall);
        EXPECT_FALSE(game.flags.ballRolling);
        EXPECT_FALSE(game.stroke.strokeAccepted);
        EXPECT_EQ(game.ball.trailCount, 0);
        EXPECT_EQ(game.ball.distance, -24064);
        EXPECT_EQ(game.ball.lateral, 20480);
        EXPECT_EQ(game.highScoreIndex, 2);
        EXPECT_EQ(game.shell.menuPage, 1);
        EXPECT_EQ(game.shell.helpPage, 1);
        EXPECT_TRUE(game.shell.redrawAll);
    }
}

} // namespace
