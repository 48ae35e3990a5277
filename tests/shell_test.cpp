/*
 * Drives the shell's functions against a fake platform and checks the calls they make, then checks
 * the same rules through scripted headless runs. In the first half the platform functions append
 * text to one shared log; a test sets fields of the global game record, calls into the shell and
 * compares the log with what it expects. The fixture renews the log and the game record before
 * each test, so tests do not lean on each other. In the second half a script is played, and its
 * time-stamped trace and the files it leaves are examined.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/surface.h"
#include "shell/shell.h"
#include "sim/game_reset.h"

namespace {

// A platform that writes down what the shell asks of it.
struct Recorder {
    // Kept in call order, so a test that compares the whole vector also fails on an extra or
    // misplaced call.
    std::vector<std::string> calls;
    // False makes recOpenDisplay report failure, after it has noted the attempt.
    bool displayOpens = true;
    // Sized to match recProperties: 240 x 320 pixels of 16 bits.
    std::vector<uint16_t> frame = std::vector<uint16_t>(240 * 320, 0);
    // False makes recBeginDraw return null, as when the display has no frame buffer to give.
    bool frameAvailable = true;
};
// Global because the binding holds plain function pointers, which carry no state of their own.
Recorder rec;

void note(const std::string& what) {
    rec.calls.push_back(what);
}
void recTimer(int32_t p) {
    note("timer " + std::to_string(p));
}
void recClose() {
    note("close");
}
bool recOpenDisplay() {
    note("open display");
    return rec.displayOpens;
}
void recCloseDisplay() {
    note("close display");
}
bool recOpenInput() {
    note("open input");
    return true;
}
void recCloseInput() {
    note("close input");
}
// The pitches are in bytes and must agree with rec.frame: 240 pixels of 2 bytes make 480 per row.
DisplayProperties recProperties() {
    return {240, 320, 2, 480, 16, kfDirect565};
}
uint16_t* recBeginDraw() {
    note("begin draw");
    return rec.frameAvailable ? rec.frame.data() : nullptr;
}
void recEndDraw() {
    note("end draw");
}
TimeOfDay recTime() {
    return {12, 0, 0, 0};
}
// Kept outside the function so that the pointer recDirectory returns outlives the call; it holds
// until SetUp assigns the next folder.
std::string recDataDirectory;
const char* recDirectory() {
    return recDataDirectory.c_str();
}
// Returns without waiting, so the 3000 ms sleep at shutdown costs the tests no time.
void recSleep(int32_t ms) {
    note("sleep " + std::to_string(ms));
}
// Answers Ok at once, so a dialog never waits for a person.
DialogEnd recDialog(const DialogTemplate& d) {
    note("dialog " + std::to_string(d.id));
    return DialogEnd::Ok;
}
// With no device reported, and voices and tones refused below, sound adds nothing to the log that
// the tests compare.
int32_t recDevices() {
    return 0;
}
bool recVoice(int32_t, const uint8_t*, uint32_t, uint32_t, void*) {
    return false;
}
bool recTone(uint32_t, uint32_t) {
    return false;
}
void recVolume(uint32_t) {}

const PlatformBinding recording = {
    .setTickTimer = recTimer,
    .postClose = recClose,
    .openDisplay = recOpenDisplay,
    .closeDisplay = recCloseDisplay,
    .openInput = recOpenInput,
    .closeInput = recCloseInput,
    .displayProperties = recProperties,
    .beginDraw = recBeginDraw,
    .endDraw = recEndDraw,
    .timeOfDay = recTime,
    .dataDirectory = recDirectory,
    .sleep = recSleep,
    .runDialog = recDialog,
    .audioDeviceCount = recDevices,
    .audioStartVoice = recVoice,
    .audioPlayTone = recTone,
    .audioSetDeviceVolume = recVolume,
};

// Gives each test an empty log, a reset game record and the recording platform. The surfaces are
// constructed after that platform is selected and destroyed before it is deselected, so both steps
// run against it.
class Shell : public ::testing::Test {
  protected:
    void SetUp() override {
        rec = Recorder{};
        // Whatever start-up reads or writes stays in a folder of this test's own.
        const auto dir =
            std::filesystem::path(::testing::TempDir()) /
            ("shell_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(getpid()));
        // A folder left by an earlier process with the same id could otherwise supply old settings
        // or saves.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        recDataDirectory = dir.string() + "/";
        resetGameData();
        selectPlatformBinding(&recording);
        constructSurfaces();
    }
    void TearDown() override {
        destroySurfaces();
        selectPlatformBinding(nullptr);
    }
    int count(const std::string& what) const {
        int n = 0;
        for (const std::string& c : rec.calls) {
            // The comparison adds 1 or 0, and only the complete text matches: "timer 150" does not
            // count as "timer 1500".
            n += c == what;
        }
        return n;
    }
    std::vector<std::string> calls() const { return rec.calls; }
};

// The period is 90 - 10 x speed, once the speed is brought into 1 to 8: 4 gives 50 ms, 0 is kept
// as 1 and gives 80, 9 is kept as 8 and gives 10. The corrected speed is also written back to the
// settings.
TEST_F(Shell, TickPeriodFollowsTheAnimationSpeedWithinOneToEight) {
    const struct {
        int32_t stored, kept, period;
    } cases[] = {{4, 4, 50}, {1, 1, 80}, {8, 8, 10}, {0, 1, 80}, {9, 8, 10}, {-3, 1, 80}};
    for (const auto& c : cases) {
        rec.calls.clear();
        game.settings.animationSpeed = c.stored;
        setTickPeriod();
        EXPECT_EQ(game.settings.animationSpeed, c.kept) << "stored " << c.stored;
        EXPECT_EQ(calls(), std::vector<std::string>{"timer " + std::to_string(c.period)})
            << "stored " << c.stored;
    }
}

TEST_F(Shell, WindowCreationStartsTheFirstPeriod) {
    onWindowCreated();
    EXPECT_EQ(calls(), std::vector<std::string>{"timer 40"});
}

// The close request is looked at before the dialog flag, which on its own makes an expiry do
// nothing. Both flags are cleared as they are used, so the same tap cannot ask for a second close.
TEST_F(Shell, BothCloseFlagsCloseAtTheExpiryWithoutTicking) {
    game.shell.closeDownInBox = true;
    game.shell.closeUpInBox = true;
    game.shell.dialogShowing = true; // an exit request from a dialog wins over it
    onTickTimer();
    EXPECT_EQ(calls(), std::vector<std::string>{"close"});
    EXPECT_FALSE(game.shell.closeDownInBox);
    EXPECT_FALSE(game.shell.closeUpInBox);
}

// Runs once with only the pen-down flag and once with only the pen-up flag; either way the expiry
// is an ordinary tick.
TEST_F(Shell, OneCloseFlagAloneTicks) {
    for (bool down : {true, false}) {
        rec.calls.clear();
        game.shell.closeDownInBox = down;
        game.shell.closeUpInBox = !down;
        onTickTimer();
        EXPECT_EQ(count("close"), 0);
        EXPECT_EQ(count("end draw"), 1) << "a tick presents its frame";
    }
}

TEST_F(Shell, NoTickWhileADialogIsUp) {
    game.shell.dialogShowing = true;
    onTickTimer();
    EXPECT_TRUE(calls().empty());
}

// An expiry does one thing: end the computer's pause, end the celebration's, or tick. With both
// pauses set it takes three. Ending a pause sets the timer again, here to the 50 ms of speed 4,
// since the pause runs on the same timer with a longer period.
TEST_F(Shell, TheExpiryThatEndsAPauseDoesNotTick) {
    game.settings.animationSpeed = 4;
    game.shell.celebrationPause = true;
    game.shell.computerDelayArmed = true;

    onTickTimer(); // the computer's pause ends first
    EXPECT_EQ(calls(), std::vector<std::string>{"timer 50"});
    EXPECT_FALSE(game.shell.computerDelayArmed);
    EXPECT_TRUE(game.shell.computerTurnDue);
    EXPECT_TRUE(game.shell.celebrationPause);

    rec.calls.clear();
    onTickTimer(); // then the celebration's
    EXPECT_EQ(calls(), std::vector<std::string>{"timer 50"});
    EXPECT_FALSE(game.shell.celebrationPause);

    rec.calls.clear();
    onTickTimer(); // and only now a tick
    EXPECT_EQ(count("end draw"), 1);
}

// The 1500 ms pause needs a ready game, a computer opponent, player 1 to move and a throw awaited.
// The cases further down each break one condition and expect no pause.
TEST_F(Shell, ComputerPauseIsArmedWhenItsTurnWaits) {
    game.match.gameReady = 1;
    game.match.vsComputer = 1;
    game.match.currentPlayer = 1;
    game.match.awaitingThrow = 1;
    gameTick();
    EXPECT_EQ(count("timer 1500"), 1);
    EXPECT_TRUE(game.shell.computerDelayArmed);

    // Not while pins fly, nor for the human player, nor before start-up is done.
    const struct {
        bool pinsFlying;
        int32_t player;
        uint8_t ready;
    } quiet[] = {{true, 1, 1}, {false, 0, 1}, {false, 1, 0}};
    for (const auto& q : quiet) {
        rec.calls.clear();
        // The first tick left this set, and the check below would fail on that old value.
        game.shell.computerDelayArmed = false;
        game.flags.pinsFlying = q.pinsFlying;
        // Leaves the scatter ticks to run, so the case with pins flying does not fall on its last
        // one.
        game.flags.scatterTicks = 5;
        game.match.currentPlayer = q.player;
        game.match.gameReady = q.ready;
        gameTick();
        EXPECT_EQ(count("timer 1500"), 0);
        EXPECT_FALSE(game.shell.computerDelayArmed);
    }
}

// A due turn means the pause is already over. The tick has to consume the flag and skip arming, or
// the computer would wait again instead of throwing.
TEST_F(Shell, ComputerTurnDueIsUsedUpByTheTick) {
    game.match.gameReady = 1;
    game.match.vsComputer = 1;
    game.match.currentPlayer = 1;
    game.match.awaitingThrow = 1;
    game.shell.computerTurnDue = true;
    gameTick();
    EXPECT_FALSE(game.shell.computerTurnDue);
    EXPECT_EQ(count("timer 1500"), 0) << "the throw's tick does not arm another pause";
}

TEST_F(Shell, ScatterCountsDownAndAsksForAFullRedraw) {
    game.flags.pinsFlying = true;
    game.flags.scatterTicks = 9;
    // Cleared first, so a true value afterwards can only come from this tick.
    game.shell.redrawAll = false;
    gameTick();
    EXPECT_EQ(game.flags.scatterTicks, 8);
    EXPECT_TRUE(game.shell.redrawAll);
}

TEST_F(Shell, TickPresentsTheWorkBufferOnTheDisplay) {
    ASSERT_TRUE(allocateBuffer(workBuffer));
    for (int32_t i = 0; i < 240 * 320; ++i) {
        // The cast wraps at 65536 (i = 9363 gives 65541, stored as 5), but neighbouring pixels and
        // rows still differ, so a shifted copy would show.
        workBuffer.buffer[i] = static_cast<uint16_t>(i * 7);
    }
    gameTick();
    EXPECT_EQ(calls(), (std::vector<std::string>{"begin draw", "end draw"}));
    EXPECT_EQ(0, std::memcmp(rec.frame.data(), workBuffer.buffer, 240 * 320 * 2));

    rec.frameAvailable = false; // no frame buffer this time: nothing is copied
    rec.calls.clear();
    // The end call still follows when the begin call returned null, so the two stay paired.
    gameTick();
    EXPECT_EQ(calls(), (std::vector<std::string>{"begin draw", "end draw"}));
}

// An open dialog takes one close away from each event. Quit asks once more than the others in
// either state: 2 against 1 without a dialog, 1 against 0 with one.
TEST_F(Shell, KeysAndFocusLossClose) {
    const struct {
        void (*event)();
        bool dialog;
        int closes;
    } cases[] = {
        {onEnterKey, false, 1}, {onEnterKey, true, 0},     {onFocusLost, false, 1},
        {onFocusLost, true, 0}, {onQuitCommand, false, 2}, {onQuitCommand, true, 1},
    };
    for (const auto& c : cases) {
        rec.calls.clear();
        game.shell.dialogShowing = c.dialog;
        c.event();
        EXPECT_EQ(count("close"), c.closes) << "dialog up " << c.dialog;
    }
}

TEST_F(Shell, StartUpOpensTheDisplayThenLoadsAndMakesTheWorkBuffer) {
    startUp();
    EXPECT_EQ(screenWidth, 240);
    EXPECT_EQ(screenHeight, 320);
    // Applying the first start's default settings replaces the 40 ms period.
    EXPECT_EQ(calls(), (std::vector<std::string>{"open display", "open input", "timer 50"}));
    EXPECT_EQ(game.match.gameReady, 1);
    EXPECT_EQ(colourKey, 0xF9D8);
    EXPECT_NE(workBuffer.origin, nullptr);
}

// When the display does not open, start-up goes no further: no input, no timer, no work buffer,
// and gameReady stays 0. Shutdown still closes display and input and sleeps, but must write none
// of the three files.
TEST_F(Shell, StartUpStopsWithoutADisplayAndShutdownKeepsTheFiles) {
    // The player's saved match must survive a run that never got to read it.
    namespace fs = std::filesystem;
    const fs::path dir = recDataDirectory;
    const std::string saved = "a match in progress";
    std::ofstream(dir / "zdsave0.dat") << saved;
    const fs::path before = fs::current_path();
    // The working directory and the program directory both name this folder, so a save by relative
    // or by full name would land where the checks look.
    fs::current_path(dir);
    std::strncpy(game.programDirectory, recDataDirectory.c_str(), sizeof game.programDirectory - 1);

    rec.displayOpens = false;
    startUp();
    EXPECT_EQ(calls(), std::vector<std::string>{"open display"});
    EXPECT_EQ(workBuffer.origin, nullptr);
    EXPECT_EQ(game.match.gameReady, 0);

    rec.calls.clear();
    shutDown();
    fs::current_path(before);
    EXPECT_EQ(calls(), (std::vector<std::string>{"close display", "close input", "sleep 3000"}));
    std::ifstream in(dir / "zdsave0.dat");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved);
    for (const char* other : {"zdhs0.dat", "zdprefs0.dat"}) {
        EXPECT_FALSE(fs::exists(dir / other)) << other;
    }
}

} // namespace

// The same rules seen from outside, through the headless runner's trace.

#include "headless_fixture.h"

namespace {

// The file is 13 words of 4 bytes, 52 in all, with the speed in word 8. The temporary stream
// closes at the end of the statement, so the file is complete before a run reads it.
void writeSettings(const fs::path& dir, int32_t animationSpeed) {
    const int32_t words[13] = {0, 0, 0, 0, 0, 0, 0, 8, animationSpeed, 4, 4, 1, 305};
    std::ofstream(dir / "zdprefs0.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(words), sizeof words);
}

int32_t savedAnimationSpeed(const fs::path& dir) {
    const std::string bytes = readAll(dir / "zdprefs0.dat");
    int32_t speed = -1;
    // The speed sits at byte 8 x 4 = 32. A file of another size leaves -1, which no kept speed can
    // equal, so the caller's check fails.
    if (bytes.size() == 52) {
        std::memcpy(&speed, bytes.data() + 32, sizeof speed);
    }
    return speed;
}

using ShellRun = HeadlessRun;

TEST_F(ShellRun, FirstPeriodThenTheSettingsPeriod) {
    const struct {
        int32_t stored; // -1: no settings file, the defaults
        const char* period;
    } cases[] = {{-1, "timer 50"}, {0, "timer 80"}, {9, "timer 10"}, {3, "timer 60"}};
    for (const auto& c : cases) {
        // Each case starts without a settings file, so the -1 case really runs on the defaults.
        fs::remove(file("zdprefs0.dat"));
        if (c.stored >= 0) {
            writeSettings(dir, c.stored);
        }
        ASSERT_EQ(play("tick 2\n"), 0);
        EXPECT_EQ(events("timer"),
                  (std::vector<std::string>{"0 timer 40", std::string("0 ") + c.period}))
            << "stored " << c.stored;
        const std::vector<std::string> frames = events("frame");
        ASSERT_EQ(frames.size(), 2u);
        // Skips the six characters of "timer ", so "timer 50" gives 50.
        const int period = std::stoi(std::string(c.period).substr(6));
        // The text before the first space is the time. Two ticks of 50 ms put the second frame at
        // 100, which shows that the first 40 ms period was replaced before it ran out.
        EXPECT_EQ(frames[1].substr(0, frames[1].find(' ')), std::to_string(2 * period));
    }
}

// What the expiries after the last pen-up did: "frame" or "close" each (a
// tap may also sound a tone first; that does not count here).
std::vector<std::string> afterLastPenUp(const std::vector<TraceLine>& t) {
    std::vector<std::string> out;
    for (const TraceLine& l : t) {
        // Searching backwards from position 0 tests for a prefix. Each pen-up empties the list, so
        // just the events after the last one remain.
        if (l.event.rfind("up ", 0) == 0) {
            out.clear();
        } else if (l.event.rfind("frame ", 0) == 0 || l.event == "close") {
            // Both words have five letters, so the cut drops whatever follows "frame" and leaves
            // "close" whole.
            out.push_back(l.event.substr(0, 5));
        }
    }
    return out;
}

// The points 230,10 and 214,25 lie inside the box; the next test shows that x = 213 and y = 26 lie
// outside. The first of the three ticks closes, and the others add no frame.
TEST_F(ShellRun, CloseBoxClosesAtTheNextExpiryWhenDownAndUpFallInside) {
    ASSERT_EQ(play("tick\ndown 230 10\nup 214 25\ntick 3\n"), 0);
    EXPECT_EQ(afterLastPenUp(trace()), std::vector<std::string>{"close"});
    EXPECT_EQ(events("close").size(), 1u);
}

// In the last script the tap sets both flags, but a pen-down outside follows before any expiry and
// must withdraw the first. A flag that stayed set would close the game.
TEST_F(ShellRun, CloseBoxNeedsBothPenDownAndPenUpInside) {
    const char* scripts[] = {
        "down 230 10\nup 100 100\ntick 3\nquit\n",             // up outside
        "down 100 100\nup 230 10\ntick 3\nquit\n",             // down outside
        "down 230 26\nup 230 10\ntick 3\nquit\n",              // just below the box
        "down 213 10\nup 230 10\ntick 3\nquit\n",              // just left of it
        "tap 230 10\ndown 100 100\nup 230 10\ntick 3\nquit\n", // a later down outside
    };
    for (const char* script : scripts) {
        ASSERT_EQ(play(script), 0);
        // Three ticks, then the close that quit asked for.
        EXPECT_EQ(afterLastPenUp(trace()),
                  (std::vector<std::string>{"frame", "frame", "frame", "close"}))
            << script;
    }
}

TEST_F(ShellRun, EnterAndFocusLossCloseAndSave) {
    for (const char* closer : {"key enter", "deactivate", "key ctrl+q"}) {
        // Written anew for each closer, since the previous run saved 1 and that would satisfy the
        // check by itself.
        writeSettings(dir, 0); // read as speed 0, kept as 1: the save shows
        ASSERT_EQ(play(std::string("tick\n") + closer + "\ntick 2\n"), 0) << closer;
        // The one frame is from the tick before the closer; the two ticks after it draw nothing.
        EXPECT_EQ(events("frame").size(), 1u) << closer;
        EXPECT_EQ(trace().back().event, "close") << closer;
        EXPECT_EQ(savedAnimationSpeed(dir), 1) << closer;
        EXPECT_EQ(fs::file_size(file("zdsave0.dat")), 712u);
        EXPECT_EQ(fs::file_size(file("zdhs0.dat")), 4996u);
    }
}

// A speed of 9 is kept as 8, so the file shows the value in use and not the one the test wrote.
// Both ticks after the save still draw.
TEST_F(ShellRun, SaveWritesTheFilesAndPlayGoesOn) {
    writeSettings(dir, 9);
    ASSERT_EQ(play("save\ntick 2\n"), 0);
    EXPECT_EQ(savedAnimationSpeed(dir), 8);
    EXPECT_EQ(events("frame").size(), 2u);
}

} // namespace
