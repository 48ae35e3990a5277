// Saves that never fail silently and never lose a finished game: failures told
// with their reason, the match and its high scores saved as one set whatever
// moment a crash strikes, temporary files that never pile up, a data folder
// only one game writes, and names that are not regular files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "data_dir_fixture.h"
#include "history_fixture.h"
#include "platform/files.h"
#include "record/history.h"
#include "sim/game_reset.h"
#include "sim/match.h"
#include "sim/saved_files.h"
#include "sim/scoring.h"

namespace {

namespace fs = std::filesystem;

// The writer's seam: counts the steps of a write and fails (or ends the
// process) at the chosen one.
struct Injection {
    // Hook calls since the last reset. With `at` left at -1 no step ever matches, so nothing fails
    // and this ends up as the number of steps in the save.
    int seen = 0;
    int at = -1;
    int error = 0; // the errno the step fails with
    bool crash = false;
};
// The hook is a plain function pointer and carries no data of its own, so its state is global. A
// forked child gets a copy, and its counting does not show in the parent.
Injection injection;

// Returning 0 lets the step go ahead; another value is the errno it fails with. Steps count from 0
// because the old value of seen is compared: with at = 5 the first five calls pass, the sixth
// fails, and the seventh passes again.
int injectAtStep(FileStep, const char*) {
    const int step = injection.seen++;
    if (step != injection.at) {
        return 0;
    }
    // _exit runs no destructors and flushes no streams, so the folder stays as the earlier steps
    // left it. Status 0 tells the parent that the chosen step was reached; a child that gets
    // through the whole save exits with 1.
    if (injection.crash) {
        _exit(0);
    }
    return injection.error;
}

// Fixture for tests that change state outliving a single test: the step hook, the folder lock and
// the list of failed saves.
class SaveSafety : public DataDirTest {
  protected:
    // Runs even when a test stopped at a failed ASSERT, so a hook or lock left behind does not
    // reach the next test. The base class comes last, after our own state has been undone.
    void TearDown() override {
        setFileStepHook(nullptr);
        releaseDataFolder();
        forgetFailedSaves();
        DataDirTest::TearDown();
    }

    // Lists directories and dot files too, so a forgotten temporary file or journal shows up. A
    // set makes the comparison independent of the order in which the folder is read.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) {
            out.insert(entry.path().filename().string());
        }
        return out;
    }

    // What the next start finds: the interrupted save completed or undone.
    void restart() {
        // Recovery removes nothing unless this process holds the lock, so the lock comes first.
        // Releasing it afterwards lets a test call restart again and leaves no .zdlock among the
        // names it compares.
        ASSERT_TRUE(lockDataFolder(data_dir::current().c_str(), nullptr));
        recoverSavedFiles();
        releaseDataFolder();
    }
};

// A match in its last frame with a table that does not know it yet, and the
// same match over with its score entered.
struct SetState {
    // The two records that saveGameFiles must keep in step. Comparing both after a restart shows
    // whether a match was paired with the table of another save.
    MatchRecord match;
    HighScoreTable table;
};

// Returns the state before and fills `after`. It works through the global game, which is left with
// freshly reset records, so callers use put to choose the state to save.
SetState beforeAndAfterTheLastBall(SetState& after) {
    resetMatchRecord();
    resetHighScoreTable();
    SetState before{game.match, game.highScores};
    before.match.matchOver = 0;
    before.match.sheets[0].frame = 10;
    // Without this the saved record could differ from `before` in the drawer's stage alone, and
    // the byte comparison after loading would match neither state.
    before.match.drawerState = game.laneView.drawerState; // a save copies it in
    after = before;
    // Both records change, the match in its flags and frame and the table in a total and an
    // initial, so old and new can be told apart in either file.
    after.match.matchOver = 1;
    after.match.sheets[0].frame = 11;
    after.match.sheets[0].finished = 1;
    after.table.entries[0].games[0].totals[9] = 187;
    after.table.entries[0].gameInitials[0][0] = 3;
    return before;
}

// Leaves game.laneView alone, so the drawer stage that a save copies in still equals the one
// stored in both states.
void put(const SetState& s) {
    game.match = s.match;
    game.highScores = s.table;
}

TEST_F(SaveSafety, FailedSavesNameTheFileTheFolderAndTheReason) {
    const std::string folder = dir.string();
    struct Case {
        const char* what;
        void (*arrange)(const fs::path& dir);
        // Prepares the folder before the save. The lambdas capture nothing, which is what lets
        // them convert to this plain function pointer.
        int inject; // errno at step `at`, or 0
        int at;
        bool (*save)();
        std::string expected;
    };
    // The step numbers follow the writer's present order: step 5 falls on zdhs0.dat and step 8 on
    // the journal, so a step added or moved there shifts them. The folder in the file's place
    // stays last, because it is not removed and would make a later save of the set fail.
    const Case cases[] = {
        {"a full disk", [](const fs::path&) {}, ENOSPC, 1, saveSettings,
         "zandrel: could not save zdprefs0.dat in " + folder + ": No space left on device\n"},
        {"an I/O error in the set", [](const fs::path&) {}, EIO, 5, saveGameFiles,
         "zandrel: could not save zdhs0.dat in " + folder + ": Input/output error\n"},
        // The journal is told as what the player did not get saved.
        {"a journal that cannot be made", [](const fs::path&) {}, EROFS, 8, saveGameFiles,
         "zandrel: could not save zdsave0.dat in " + folder + ": Read-only file system\n"},
        {"a folder in the file's place",
         [](const fs::path& d) { fs::create_directory(d / "zdsave0.dat"); }, 0, -1, saveGameFiles,
         "zandrel: could not save zdsave0.dat in " + folder + ": Not a regular file\n"},
    };
    resetMatchRecord();
    resetHighScoreTable();
    defaultSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(dir);
        // The counter would otherwise run on from the previous case, and `at` would point at a
        // step already passed.
        injection = {};
        injection.at = c.at;
        injection.error = c.inject;
        setFileStepHook(injectAtStep);
        forgetFailedSaves();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.save());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        // A set of several files that fails counts as one failed save. The count is 1 in each case
        // because the list was cleared just before.
        EXPECT_EQ(failedSaveCount(), 1);
        setFileStepHook(nullptr);
    }

    // A folder that does not exist.
    data_dir::current() = folder + "/gone/";
    // The game keeps its own copy of the folder name, so a change to data_dir has no effect on
    // saves until this runs. The message gives the folder without its closing slash.
    findProgramDirectory();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveSettings());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zandrel: could not save zdprefs0.dat in " +
                                                          folder +
                                                          "/gone: No such file or directory\n");
}

TEST_F(SaveSafety, ACrashOrAFailureAtAnyStepLeavesTheWholeOldOrTheWholeNewSet) {
    SetState after{};
    const SetState before = beforeAndAfterTheLastBall(after);
    const std::set<std::string> saved = {"zdhs0.dat", "zdsave0.dat"};

    // The steps of one whole save.
    put(before);
    // Puts old files in place first, so that the save being counted replaces existing files, just
    // as the saves in the loop do.
    ASSERT_TRUE(saveGameFiles());
    injection = {};
    setFileStepHook(injectAtStep);
    put(after);
    ASSERT_TRUE(saveGameFiles());
    // The hook ran with at = -1, so this was an undisturbed save and its count bounds the loop:
    // steps 0 to steps - 1 are each hit once per mode.
    const int steps = injection.seen;
    // If the hook were not called, the loop below would run zero times and check nothing.
    ASSERT_GT(steps, 10);

    for (const bool crash : {true, false}) {
        // Starts again for each mode, since the steps begin again at 0 and the first ones should
        // still leave the old set.
        bool committed = false;
        for (int at = 0; at < steps; ++at) {
            SCOPED_TRACE((crash ? "crash at step " : "failure at step ") + std::to_string(at));
            // The old set has to be written without interference; the hook from the previous turn
            // would otherwise count these steps too.
            setFileStepHook(nullptr);
            put(before);
            ASSERT_TRUE(saveGameFiles());
            injection = {};
            injection.at = at;
            injection.crash = crash;
            injection.error = EIO;
            setFileStepHook(injectAtStep);
            put(after);
            bool reported = false;
            if (crash) {
                // The child inherits the hook, the injection and the new state, and dies in the
                // middle of its save. The parent shares only the folder with it, which is all that
                // a real restart would have.
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    saveGameFiles();
                    _exit(1); // the crash never came
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            } else {
                // The message is captured just to keep the test's output quiet; what matters here
                // is whether the save admitted that it failed.
                testing::internal::CaptureStderr();
                reported = !saveGameFiles();
                testing::internal::GetCapturedStderr();
            }
            setFileStepHook(nullptr);
            restart();

            // Clears memory so that a load which reads nothing cannot pass on leftovers. An
            // all-zero match equals neither state, since both have a nonzero frame.
            std::memset(&game.match, 0, sizeof game.match);
            std::memset(&game.highScores, 0, sizeof game.highScores);
            loadGameFiles();
            const bool isNew = std::memcmp(&game.match, &after.match, sizeof after.match) == 0;
            const bool isOld = std::memcmp(&game.match, &before.match, sizeof before.match) == 0;
            ASSERT_TRUE(isNew || isOld);
            EXPECT_EQ(std::memcmp(&game.highScores, isNew ? &after.table : &before.table,
                                  sizeof after.table),
                      0)
                << "the match and its high scores disagree";
            // Once the set counts as saved it stays saved at every later step,
            // and a save that said it succeeded did.
            EXPECT_TRUE(isNew || !committed);
            committed = isNew;
            // In failure mode, finding the old set is acceptable only if the save returned false.
            // Finding the new set after a reported failure is allowed. A crashed process can
            // report nothing.
            EXPECT_TRUE(isNew || reported || crash);
            EXPECT_EQ(names(), saved);
        }
        // Holds the result of the last step: by then the new set must be on disk, so the switch
        // from old to new did happen somewhere in the run.
        EXPECT_TRUE(committed);
    }
}

TEST_F(SaveSafety, AJournalThatDoesNotReadAsWrittenAppliesNothingAndIsTold) {
    // A journal line is a size, a temporary file and its target, closed by a newline. The first
    // case claims 6 bytes where the temporary file holds the 5 of "fresh"; the other cases have
    // right sizes or break a different rule.
    const struct {
        const char* what;
        const char* journal;
    } cases[] = {
        {"a temporary file cut short", "6 .zdsave0.dat.Ab3dE9.tmp zdsave0.dat\n"},
        {"a name outside the folder", "5 .zdsave0.dat.Ab3dE9.tmp ../zdsave0.dat\n"},
        {"a line cut short", "5 .zdsave0.dat.Ab3dE9.tmp\n"},
        {"a journal cut in the middle of a name", "5 .zdsave0.dat.Ab3dE9.tmp zdsave0"},
        {"a journal without its last newline", "5 .zdsave0.dat.Ab3dE9.tmp zdsave0.dat"},
        {"a good line, then one cut short",
         "5 .zdsave0.dat.Ab3dE9.tmp zdsave0.dat\n4 .zdhs0.dat.Xy12ab.tmp zd"},
        {"a target that is not one of the set", "4 zdhs0.dat zdhistory.jsonl\n"},
        {"the history as a target of a temporary file",
         "5 .zdsave0.dat.Ab3dE9.tmp zdhistory.jsonl\n"},
        {"a source that is not the target's temporary file",
         "5 .zdhs0.dat.Ab3dE9.tmp zdsave0.dat\n"},
        {"a saved file as a source", "4 zdhs0.dat zdsave0.dat\n"},
        {"a size that is not a number", "5x .zdsave0.dat.Ab3dE9.tmp zdsave0.dat\n"},
        {"one target twice",
         "5 .zdsave0.dat.Ab3dE9.tmp zdsave0.dat\n5 .zdsave0.dat.Ab3dE9.tmp zdsave0.dat\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each case because recovery deletes the journal and the temporary files. The
        // sources named in the cases exist, so a refusal comes from the journal's text or size and
        // not from a missing file.
        writeBytes("zdsave0.dat", "old", 3);
        writeBytes("zdhs0.dat", "high", 4);
        writeBytes("zdhistory.jsonl", "hist", 4);
        writeBytes(".zdsave0.dat.Ab3dE9.tmp", "fresh", 5);
        writeBytes(".zdhs0.dat.Ab3dE9.tmp", "fresh", 5);
        writeBytes(".zdhs0.dat.Xy12ab.tmp", "newh", 4);
        // Written without the terminating zero, so a cut journal ends exactly where its text does.
        writeBytes("zdsave0.dat.set", c.journal, std::strlen(c.journal));
        testing::internal::CaptureStderr();
        restart();
        const std::string told = testing::internal::GetCapturedStderr();
        // This also covers the journal whose first line is good: zdsave0.dat must stay old
        // although that line alone could be applied, so the whole journal has to be checked before
        // the first rename.
        EXPECT_EQ(readBytes("zdsave0.dat"), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(readBytes("zdhs0.dat"), (std::vector<uint8_t>{'h', 'i', 'g', 'h'}));
        EXPECT_EQ(readBytes("zdhistory.jsonl"), (std::vector<uint8_t>{'h', 'i', 's', 't'}));
        EXPECT_EQ(names(), (std::set<std::string>{"zdsave0.dat", "zdhs0.dat", "zdhistory.jsonl"}));
        EXPECT_EQ(told, "zandrel: the unfinished save zdsave0.dat.set in " + dir.string() +
                            " is damaged or not ours: nothing of it was applied, and it was "
                            "removed\n");
    }
    // One that is there but cannot be read is kept, with its files, and told.
    const char whole[] =
        "5 .zdsave0.dat.Ab3dE9.tmp zdsave0.dat\n4 .zdhs0.dat.Xy12ab.tmp zdhs0.dat\n";
    writeBytes(".zdsave0.dat.Ab3dE9.tmp", "fresh", 5);
    writeBytes(".zdhs0.dat.Xy12ab.tmp", "newh", 4);
    writeBytes("zdsave0.dat.set", whole, std::strlen(whole));
    const std::set<std::string> interrupted = names();
    // Fails the reading of the journal alone. An I/O error says nothing about its content, so it
    // must not be treated as damaged and deleted.
    setFileReadHook(
        [](const char* path) { return std::strstr(path, "zdsave0.dat.set") != nullptr ? EIO : 0; });
    testing::internal::CaptureStderr();
    restart();
    setFileReadHook(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zandrel: could not read the unfinished save zdsave0.dat.set in " + dir.string() +
                  ": Input/output error; it and its files are left as they are\n");
    EXPECT_EQ(names(), interrupted);
    EXPECT_EQ(readBytes("zdsave0.dat"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // And a whole one is completed, without a word, once it can be read.
    testing::internal::CaptureStderr();
    // The same files as before, now without the hook: keeping them in the failed attempt is what
    // makes this completion possible.
    restart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readBytes("zdsave0.dat"), (std::vector<uint8_t>{'f', 'r', 'e', 's', 'h'}));
    EXPECT_EQ(readBytes("zdhs0.dat"), (std::vector<uint8_t>{'n', 'e', 'w', 'h'}));
    EXPECT_EQ(names(), (std::set<std::string>{"zdsave0.dat", "zdhs0.dat", "zdhistory.jsonl"}));
}

TEST_F(SaveSafety, TemporaryNamesNeverMeetLeftoversAndStartUpRemovesOnlyOurs) {
    // A hundred leftovers of a dead process that had our process number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Covers names built from the process number and a counter: a writer that tried such names
        // in turn would meet a hundred taken ones. The save must still succeed, and the start-up
        // below must clear these as well.
        writeBytes(
            (".zdprefs0.dat." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp")
                .c_str(),
            "x", 1);
    }
    defaultSettings();
    EXPECT_TRUE(saveSettings());

    writeBytes(".zdhs0.dat.Ab3dE9.tmp", "x", 1);
    writeBytes(".zdsave0.dat.set.q1W2e3.tmp", "x", 1);
    // Near misses, each kept for its own reason: a stranger's name, text after .tmp, an unknown
    // file stem, no leading dot, and a character in the middle part that our names do not use.
    const std::set<std::string> foreign = {"notes.tmp", ".zdhs0.dat.Ab3dE9.tmp.keep",
                                           ".other0.dat.Ab3dE9.tmp", "zdhs0.dat.Ab3dE9.tmp",
                                           ".zdhs0.dat.Ab$dE9.tmp"};
    for (const std::string& name : foreign) {
        writeBytes(name.c_str(), "x", 1);
    }
    // The name has our form but it is a directory, so it must survive the clean-up.
    fs::create_directory(file(".zdsave0.dat.Zz9Yy8.tmp"));

    // Without the folder's lock another game may be saving: nothing goes.
    const size_t all = names().size();
    recoverSavedFiles();
    EXPECT_EQ(names().size(), all);

    restart();
    std::set<std::string> left = foreign;
    // The hundred numbered leftovers, the zdhs0.dat temporary file and the journal's own temporary
    // file are absent from this list, so all of them must be gone.
    left.insert({"zdprefs0.dat", ".zdsave0.dat.Zz9Yy8.tmp"});
    EXPECT_EQ(names(), left);
}

TEST_F(SaveSafety, OnlyOneProcessHoldsTheFolderAndACrashLetsItGo) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Sent after the attempt to lock, so the parent's read below waits until the lock is
        // settled and no sleep is needed.
        const char held = lockDataFolder(data_dir::current().c_str(), nullptr) ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        pause(); // until the test kills it, as a crash would
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(held, 'y');
    int error = 0;
    // Must return at once with EWOULDBLOCK instead of waiting for the holder, which would hang the
    // test because the child is still paused.
    EXPECT_FALSE(lockDataFolder(data_dir::current().c_str(), &error));
    EXPECT_EQ(error, EWOULDBLOCK);

    // SIGKILL cannot be caught, so the holder does no clean-up of its own. Waiting for it makes
    // sure the process is gone, and its hold on the file with it, before the next attempt.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(fs::exists(file(".zdlock"))) << "a killed holder cannot remove it";
    // The .zdlock file left behind does not count as a held lock; taking it over works, and an
    // orderly release then removes the file.
    ASSERT_TRUE(lockDataFolder(data_dir::current().c_str(), &error));
    releaseDataFolder();
    EXPECT_FALSE(fs::exists(file(".zdlock")));
}

TEST_F(SaveSafety, NamesThatAreNotRegularFilesNeverBlockAndAreNeverReplaced) {
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo(file("zdprefs0.dat").c_str(), 0600), 0);
    fs::create_directory(file("zdhs0.dat"));
    // A blocking read would hang the child; the alarm ends it instead.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGALRM kills the child, so WIFEXITED is false and the check below
        // fails instead of the test run hanging.
        alarm(5);
        char bytes[64];
        const bool refused =
            readWholeFile(file("zdprefs0.dat").c_str(), bytes, sizeof bytes) == -1 &&
            readWholeFile(file("zdhs0.dat").c_str(), bytes, sizeof bytes) == -1;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    defaultSettings();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveSettings());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("zdprefs0.dat"), std::string::npos);
    // A save that renamed its temporary file over the name would have left a regular file here.
    EXPECT_TRUE(fs::is_fifo(file("zdprefs0.dat")));
}

// A cache (the history's index of its ids) is written under a new name of its
// own: whatever already has the name of an older writer's temporary, another
// name of a file outside the folder or a FIFO, is never opened, and a name
// that is not a regular file is never replaced.
TEST_F(SaveSafety, ACacheIsWrittenUnderANewNameOfItsOwn) {
    const fs::path outside = dir / "elsewhere";
    fs::create_directory(outside);
    writeBytes("elsewhere/kept", "kept", 4);
    fs::create_hard_link(outside / "kept", file("zdhistory.jsonl.ids.tmp"));
    const std::string cache = file("zdhistory.jsonl.ids").string();
    ASSERT_TRUE(replaceCacheFile(cache.c_str(), "index", 5));
    EXPECT_EQ(readBytes("elsewhere/kept"), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_EQ(readBytes("zdhistory.jsonl.ids"), (std::vector<uint8_t>{'i', 'n', 'd', 'e', 'x'}));

    // A FIFO with a reader at its other end, so that an open would not wait
    // but the bytes would go down it.
    fs::remove(file("zdhistory.jsonl.ids.tmp"));
    ASSERT_EQ(mkfifo(file("zdhistory.jsonl.ids.tmp").c_str(), 0600), 0);
    const int reader = ::open(file("zdhistory.jsonl.ids.tmp").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // What a writer killed before its rename left goes too.
    writeBytes(".zdhistory.jsonl.ids.Ab3dE9.tmp", "stale", 5);
    ASSERT_TRUE(replaceCacheFile(cache.c_str(), "again", 5));
    char piped[8];
    EXPECT_LE(::read(reader, piped, sizeof piped), 0);
    ::close(reader);
    ASSERT_TRUE(fs::is_regular_file(file("zdhistory.jsonl.ids")));
    EXPECT_EQ(readBytes("zdhistory.jsonl.ids"), (std::vector<uint8_t>{'a', 'g', 'a', 'i', 'n'}));
    EXPECT_EQ(names(), (std::set<std::string>{"elsewhere", "zdhistory.jsonl.ids",
                                              "zdhistory.jsonl.ids.tmp"}));

    fs::remove(file("zdhistory.jsonl.ids"));
    ASSERT_EQ(mkfifo(file("zdhistory.jsonl.ids").c_str(), 0600), 0);
    EXPECT_FALSE(replaceCacheFile(cache.c_str(), "index", 5));
    EXPECT_TRUE(fs::is_fifo(file("zdhistory.jsonl.ids")));
}

TEST_F(SaveSafety, TheEndOfAMatchIsSavedAtOnce) {
    SetState after{};
    // Only `after` is wanted; the returned earlier state is dropped.
    beforeAndAfterTheLastBall(after);
    put(after);
    game.match.awaitingContinue = 1;
    // Differs from the 187 that the helper enters, and the table is reset below, so a 190 on disk
    // can only have been entered by continueAfterRoll.
    game.match.sheets[0].totals[9] = 190;
    game.match.sheets[0].framesShown = 10;
    game.highScores = {};
    resetHighScoreTable();
    continueAfterRoll();

    // Read from disk into separate records, because the values in game would look right even if
    // nothing had been saved.
    MatchRecord match{};
    HighScoreTable table{};
    ASSERT_TRUE(readDataFile(0, "zdsave", &match, sizeof match));
    ASSERT_TRUE(readDataFile(0, "zdhs", &table, sizeof table));
    EXPECT_EQ(table.entries[0].games[0].totals[9], 190);
    // Saved after the continue tap was taken, so a restart cannot enter the
    // same game a second time.
    EXPECT_EQ(match.matchOver, 1);
    EXPECT_EQ(match.awaitingContinue, 0);
}

TEST_F(SaveSafety, ARefusedMatchRecordIsResetExactlyAsAMissingOne) {
    // The folder has no saved match yet, so this gives the defaults and the file written for them,
    // the yardstick for the damaged record.
    loadGameData();
    const MatchRecord fresh = game.match;
    const LaneViewState freshDrawer = game.laneView;
    const auto freshFile = readBytes("zdsave0.dat");

    resetGameData();
    findProgramDirectory();
    MatchRecord damaged = fresh;
    // One bad field is enough to refuse the record. The drawer stage and the padding bytes are
    // marked so that anything carried over from the refused record shows in the comparisons below.
    damaged.playerCount = 3; // out of range, magic right
    damaged.drawerState = 3;
    damaged.padding0[1] = 0xab;
    damaged.sheets[1].padding[2] = 0xcd;
    writeRecord("zdsave0.dat", damaged);
    loadGameData();

    EXPECT_EQ(std::memcmp(&game.match, &fresh, sizeof fresh), 0);
    EXPECT_EQ(std::memcmp(&game.laneView, &freshDrawer, sizeof freshDrawer), 0);
    // The damaged file must have been replaced as well, byte for byte as on a first start.
    EXPECT_EQ(readBytes("zdsave0.dat"), freshFile);
}

TEST_F(SaveSafety, PaddingIsWrittenAsZeros) {
    resetMatchRecord();
    resetHighScoreTable();
    // Marks padding in memory, in the match, in a sheet inside it and deep in the table, so that
    // zeros in the files prove the save cleared it at each level.
    game.match.padding2[0] = 0x11;
    game.match.sheets[0].padding[0] = 0x22;
    game.highScores.entries[4].games[1].padding[1] = 0x33;
    ASSERT_TRUE(saveGameFiles());
    const auto match = readBytes("zdsave0.dat");
    const auto table = readBytes("zdhs0.dat");
    EXPECT_EQ(match.at(offsetof(MatchRecord, padding2)), 0);
    EXPECT_EQ(match.at(offsetof(MatchRecord, sheets) + offsetof(ScoreSheet, padding)), 0);
    // Entry 4, second sheet, second padding byte: with 624 bytes to an entry and 300 to a sheet,
    // the sheet starts at 4 * 624 + 300 = 2796. at() throws if the file is too short to hold the
    // byte.
    EXPECT_EQ(table.at(4 * sizeof(HighScoreEntry) + sizeof(ScoreSheet) +
                       offsetof(ScoreSheet, padding) + 1),
              0);
}

} // namespace

// A saved file that is there but cannot be read (a failing disk, a file the
// player may not read) is not a missing file: the game plays on its defaults
// and never writes over it in that run, so the file is whole once the disk
// recovers.
const char* unreadableName = nullptr;
int unreadableError = 0;
// Compares the end of the path, since the hook is given the folder as well. The size check comes
// first because the subtraction would wrap for a path shorter than the name. unreadableName must
// be set before the hook is installed; a null would go into std::string.
int failTheUnreadableFile(const char* path) {
    const std::string p = path;
    const std::string name = unreadableName;
    return p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0
               ? unreadableError
               : 0;
}

TEST_F(SaveSafety, AFileThatCannotBeReadIsToldAndNeverOverwritten) {
    // A player's files: a match in progress, a high score, lane oil 7.
    loadGameData();
    // Each value differs from its default (match over, total 0, lane oil 4), so the checks below
    // can tell a file that was read from one that was replaced by defaults.
    game.match.matchOver = 0;
    game.match.sheets[0].frame = 4;
    game.highScores.entries[0].games[0].totals[9] = 212;
    game.settings.laneOil = 7;
    ASSERT_TRUE(saveGameFiles());
    ASSERT_TRUE(saveSettings());
    const char* const files[] = {"zdsave0.dat", "zdhs0.dat", "zdprefs0.dat"};
    std::vector<std::vector<uint8_t>> kept;
    for (const char* name : files) {
        kept.push_back(readBytes(name));
    }

    for (const int error : {EIO, EACCES}) {
        for (const char* name : files) {
            SCOPED_TRACE(std::string(name) + ": " + std::strerror(error));
            // Each turn plays a new run of the program, so that a file refused in one turn is not
            // still refused in the next.
            resetGameData();
            findProgramDirectory();
            forgetFailedSaves();
            unreadableName = name;
            unreadableError = error;
            setFileReadHook(failTheUnreadableFile);
            testing::internal::CaptureStderr();
            loadGameData();
            // Saved with the hook still on, right after the load, when the unreadable file's
            // record holds defaults that would destroy the player's data if written.
            const bool matchSaved = saveGameFiles();
            const bool settingsSaved = saveSettings();
            const std::string told = testing::internal::GetCapturedStderr();
            setFileReadHook(nullptr);

            const std::string reason = std::strerror(error);
            EXPECT_NE(told.find("zandrel: could not read " + std::string(name) + " in " +
                                dir.string() + ": " + reason),
                      std::string::npos)
                << told;
            EXPECT_NE(told.find("zandrel: could not save " + std::string(name) + " in " +
                                dir.string() + ": " + reason),
                      std::string::npos)
                << told;
            // Its defaults are played; the other files are read as they were.
            const bool settings = std::string(name) == "zdprefs0.dat";
            EXPECT_EQ(game.settings.laneOil, settings ? 4 : 7);
            EXPECT_EQ(game.highScores.entries[0].games[0].totals[9],
                      std::string(name) == "zdhs0.dat" ? 0 : 212);
            EXPECT_EQ(game.match.matchOver, std::string(name) == "zdsave0.dat" ? 1 : 0);
            // The set's files are saved together or not at all.
            EXPECT_EQ(matchSaved, settings);
            // The two saves are independent: an unreadable zdprefs0.dat blocks only the settings,
            // while an unreadable zdsave0.dat or zdhs0.dat blocks only the set.
            EXPECT_EQ(settingsSaved, !settings);
            EXPECT_GT(failedSaveCount(), 0);
            for (size_t i = 0; i < std::size(files); ++i) {
                // The files that were saved again also match, because their records were loaded
                // and written back unchanged.
                EXPECT_EQ(readBytes(files[i]), kept[i]) << files[i];
            }
        }
    }
}

// No save follows a symbolic link out of the data folder: a link in a saved
// file's place, to a file elsewhere or to nothing, is refused and told like a
// failed save, and the link and whatever it points at stay as they were.
TEST_F(SaveSafety, NothingIsWrittenThroughALink) {
    const fs::path outside = dir / "elsewhere";
    fs::create_directory(outside);
    const std::string history = historyHeaderLine() + "\n";
    // The targets differ in what a writer that followed the link would do: fill an empty file, add
    // to existing text, append to a valid history, or create a file where the link points at
    // nothing.
    const struct {
        const char* what;
        const char* content; // of the file it points at; null for a dangling link
    } targets[] = {
        {"an empty file", ""},
        {"a file without a newline", "keep me"},
        {"a history elsewhere", history.c_str()},
        {"nothing", nullptr},
    };
    const struct {
        const char* name;
        bool (*save)();
    } saves[] = {
        {"zdsave0.dat", saveGameFiles},
        {"zdhs0.dat", saveGameFiles},
        {"zdprefs0.dat", saveSettings},
        {"zdballs0.json",
         [] {
             game.ballLogs.seats[0].id = 7; // a game followed: its balls are saved
             return saveGameFiles();
         }},
        {"zdhistory.jsonl",
         [] {
             // Ten strikes and the two extra balls of the last frame, a perfect game, hence the
             // score of 300 set by hand below.
             HistoryGame g = history_fixture::makeGame({ALL_PINS, ALL_PINS, ALL_PINS, ALL_PINS,
                                                        ALL_PINS, ALL_PINS, ALL_PINS, ALL_PINS,
                                                        ALL_PINS, ALL_PINS, ALL_PINS, ALL_PINS});
             g.score = 300;
             int error = 0;
             const bool saved =
                 appendHistoryGame(data_dir::current() + "zdhistory.jsonl", g, error);
             // appendHistoryGame hands back the error without telling it, so the report is made
             // here and the same message check serves all the saves.
             if (!saved) {
                 reportFailedSave(data_dir::current() + "zdhistory.jsonl", error);
             }
             return saved;
         }},
    };
    for (const auto& s : saves) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(s.name) + " linked to " + t.what);
            for (const auto& entry : fs::directory_iterator(dir)) {
                // remove_all deletes a link itself and not what it points at, so clearing the
                // folder works whatever the previous turn left.
                fs::remove_all(entry.path());
            }
            fs::create_directory(outside);
            const fs::path target = outside / "target";
            if (t.content != nullptr) {
                writeBytes("elsewhere/target", t.content, std::strlen(t.content));
            }
            fs::create_symlink(target, file(s.name));
            resetGameData();
            findProgramDirectory();
            resetMatchRecord();
            resetHighScoreTable();
            defaultSettings();
            forgetFailedSaves();
            testing::internal::CaptureStderr();
            EXPECT_FALSE(s.save());
            const std::string told = testing::internal::GetCapturedStderr();
            EXPECT_NE(told.find("zandrel: could not save " + std::string(s.name) + " in " +
                                dir.string() + ": Not a regular file"),
                      std::string::npos)
                << told;
            // is_symlink looks at the name itself, so a link replaced by a regular file is caught
            // here. It must hold before read_symlink, which throws for anything that is not a
            // link.
            ASSERT_TRUE(fs::is_symlink(file(s.name)));
            EXPECT_EQ(fs::read_symlink(file(s.name)), target);
            if (t.content != nullptr) {
                EXPECT_EQ(readBytes("elsewhere/target"),
                          std::vector<uint8_t>(t.content, t.content + std::strlen(t.content)));
            } else {
                // Opening a dangling link with permission to create would make the target; its
                // absence shows that this did not happen.
                EXPECT_FALSE(fs::exists(target));
            }
        }
    }
}
