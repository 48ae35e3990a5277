// Whole runs of the game through the headless runner, driven only by the pen
// scripts in tests/scripts; the game-data area is read after each run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "ports/headless/headless.h"

namespace fs = std::filesystem;

namespace {

struct Event {
    int64_t ms;
    std::string what;
};

class PlayScript : public ::testing::Test {
  protected:
    fs::path dir;
    std::vector<Event> trace;

    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("play_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Plays tests/scripts/<name> on a fresh data directory and reads its trace.
    void play(const std::string& name) {
        const fs::path script = fs::path(ZANDREL_SOURCE_DIR) / "tests" / "scripts" / name;
        const fs::path traceFile = dir / "trace.txt";
        std::vector<std::string> args = {"zandrel",       "--headless", "--script",
                                         script.string(), "--trace",    traceFile.string(),
                                         "--data-dir",    dir.string()};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ASSERT_EQ(runHeadless(static_cast<int>(args.size()), argv.data()), 0);
        std::ifstream in(traceFile);
        std::string line;
        trace.clear();
        while (std::getline(in, line)) {
            const size_t space = line.find(' ');
            trace.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
        }
    }

    size_t count(const std::string& what) const {
        size_t n = 0;
        for (const Event& e : trace) {
            n += e.what == what ? 1 : 0;
        }
        return n;
    }

    // The saved match as the run left it in the data directory.
    MatchRecord savedMatch() const {
        std::ifstream in(dir / "zdsave0.dat", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        MatchRecord m{};
        EXPECT_EQ(bytes.size(), sizeof m);
        if (bytes.size() == sizeof m) {
            std::memcpy(&m, bytes.data(), sizeof m);
        }
        return m;
    }
};

// Every celebration's tune, in order, right after the timer starts its pause.
void expectCelebrationTunes(const std::vector<Event>& trace) {
    const std::vector<std::string> strike = {"tone 1200", "tone 1500", "tone 1700"};
    const std::vector<std::string> spare = {"tone 900", "tone 1100"};
    const std::vector<std::string> highScore = {"tone 700", "tone 900", "tone 1200", "tone 1500",
                                                "tone 1800"};
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].what != "timer 1500" && trace[i].what != "timer 2000") {
            continue;
        }
        std::vector<std::string> tune;
        for (size_t j = i + 1; j < trace.size() && trace[j].what.rfind("tone", 0) == 0; ++j) {
            tune.push_back(trace[j].what);
        }
        if (trace[i].what == "timer 2000") {
            EXPECT_EQ(tune, highScore) << "at " << trace[i].ms;
        } else if (!tune.empty()) { // a computer's pause has no tune
            EXPECT_TRUE(tune == strike || tune == spare) << "at " << trace[i].ms;
        }
    }
}

void expectFinishedGame(const ScoreSheet& s) {
    EXPECT_EQ(s.finished, 1);
    EXPECT_NE(s.totals[9], TOTAL_UNKNOWN);
    EXPECT_GT(s.totals[9], 0);
}

TEST_F(PlayScript, OnePlayerMatchFromNewGameToTheHighScores) {
    play("one_player.txt");
    const MatchRecord& m = game.match;
    EXPECT_EQ(m.matchOver, 1);
    EXPECT_EQ(m.playerCount, 1);
    expectFinishedGame(m.sheets[0]);
    // The last continue tap showed the card and entered the game in the table
    // of the match's difficulty, with its banner's long pause.
    EXPECT_EQ(count("timer 2000"), 1u);
    expectCelebrationTunes(trace);
    const HighScoreEntry& entry = game.highScores.entries[game.highScoreIndex];
    EXPECT_EQ(entry.games[0].totals[9], m.sheets[0].totals[9]);
    EXPECT_FALSE(game.shell.scoreCardShown); // closed by a tap
    EXPECT_TRUE(game.shell.highScoreShown);  // opened from the panel's main page
    EXPECT_EQ(game.shell.highScorePage, game.highScoreIndex);
    EXPECT_EQ(count("dialog 143"), 0u); // every stroke was a throw or waited for continue
    EXPECT_EQ(savedMatch().matchOver, 1);
}

TEST_F(PlayScript, VersusHumanMatchNeedsTwoOksOnTheInitialsPage) {
    play("versus_human.txt");
    const MatchRecord& m = game.match;
    EXPECT_EQ(m.matchOver, 1);
    EXPECT_EQ(m.playerCount, 2);
    EXPECT_EQ(m.vsComputer, 0);
    // The letter typed after the first Ok went to player two, one slot on.
    EXPECT_EQ(m.initials[0][0], 0);
    EXPECT_EQ(m.initials[1][1], 1);
    expectFinishedGame(m.sheets[0]);
    expectFinishedGame(m.sheets[1]);
}

TEST_F(PlayScript, VersusComputerMatchPausesBeforeEveryComputerBall) {
    play("versus_computer.txt");
    const MatchRecord& m = game.match;
    EXPECT_EQ(m.matchOver, 1);
    EXPECT_EQ(m.vsComputer, 1);
    expectFinishedGame(m.sheets[0]);
    expectFinishedGame(m.sheets[1]);

    // Each pause before a computer ball is one 1500 ms interval; the expiry
    // that ends it restores the normal period without ticking. (A spare's
    // pause is 1500 ms too, but its tune follows at once.)
    int32_t pauses = 0;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].what != "timer 1500" || trace[i + 1].what.rfind("tone", 0) == 0) {
            continue;
        }
        ++pauses;
        size_t next = i + 1;
        while (next < trace.size() && trace[next].what.rfind("timer", 0) != 0) {
            // The tick that armed the pause still presents its frame.
            if (trace[next].ms > trace[i].ms) {
                EXPECT_NE(trace[next].what.rfind("frame", 0), 0u) << "a tick ran in the pause";
            }
            ++next;
        }
        ASSERT_LT(next, trace.size());
        EXPECT_EQ(trace[next].ms, trace[i].ms + 1500);
        EXPECT_EQ(trace[next].what, "timer 50");
    }
    expectCelebrationTunes(trace);
    EXPECT_GE(pauses, 10); // at least one ball in each of the computer's frames
    EXPECT_LE(pauses, 21);
}

TEST_F(PlayScript, QuickHelpAfterRejectedStrokesThreeAndTwentyOneOnly) {
    play("quick_help.txt");
    // Three pen-ups on the menu come first, then the 21 strokes.
    std::vector<int32_t> strokesBeforeHelp;
    int32_t ups = 0;
    for (const Event& e : trace) {
        if (e.what.rfind("up ", 0) == 0) {
            ++ups;
        } else if (e.what == "dialog 143") {
            strokesBeforeHelp.push_back(ups - 3);
        }
    }
    EXPECT_EQ(strokesBeforeHelp, (std::vector<int32_t>{3, 21}));
    EXPECT_EQ(count("tone 600"), 21u);
    EXPECT_EQ(game.shell.quickHelpCount, 7);
}

TEST_F(PlayScript, DialogLeftByFocusLossClosesAtTheNextExpiryAndSaves) {
    play("dialog_deactivated.txt");
    size_t dialog = trace.size(), close = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].what == "dialog 143") {
            dialog = i;
        } else if (trace[i].what == "close") {
            close = i;
        }
    }
    ASSERT_LT(dialog, trace.size());
    ASSERT_LT(close, trace.size());
    EXPECT_LT(dialog, close);
    // Nothing ticked between the dialog and the close.
    for (size_t i = dialog + 1; i < close; ++i) {
        EXPECT_NE(trace[i].what.rfind("frame", 0), 0u) << trace[i].what;
    }
    EXPECT_EQ(trace.back().what, "close");
    EXPECT_EQ(count("up 120 248"), 3u); // the tap after the close never reached the game
    const MatchRecord saved = savedMatch();
    EXPECT_EQ(saved.matchOver, 0); // the match in progress was saved
    EXPECT_EQ(saved.magic, MATCH_MAGIC);
}

TEST_F(PlayScript, MenuButtonRefusedWithoutAMatchThenAbout) {
    play("menu_refused.txt");
    size_t up = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].what == "up 217 106") {
            up = i;
        }
    }
    ASSERT_LT(up + 2, trace.size());
    EXPECT_EQ(trace[up + 1].what, "tone 800"); // the refusal
    EXPECT_EQ(trace[up + 2].what, "tone 800"); // the click
    EXPECT_TRUE(game.shell.menuOpen);
    EXPECT_EQ(count("dialog 103"), 1u);
}

// A pause is one whole long interval, even when the drawer's stop tone held
// the game in the tick that armed it: the next expiry comes a full period
// after the timer was restarted.
TEST_F(PlayScript, APauseArmedAfterAToneLastsItsWholeInterval) {
    for (const char* name :
         {"computer_wait_after_drawer_tone.txt", "spare_banner_after_drawer_tone.txt"}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir); // each starts with no saved files
        fs::create_directories(dir);
        play(name);
        size_t pauses = 0;
        bool toneBefore = false;
        for (size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].what != "timer 1500") {
                continue;
            }
            ++pauses;
            toneBefore = toneBefore || trace[i - 1].what == "tone 500";
            size_t next = i + 1;
            while (next < trace.size() && trace[next].what.rfind("timer ", 0) != 0) {
                ++next;
            }
            ASSERT_LT(next, trace.size());
            EXPECT_EQ(trace[next].ms - trace[i].ms, 1500) << "pause armed at " << trace[i].ms;
        }
        EXPECT_GE(pauses, 1u);
        EXPECT_TRUE(toneBefore) << "no pause was armed right after the drawer's stop tone";
    }
}

} // namespace
