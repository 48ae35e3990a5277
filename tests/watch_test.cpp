// Watching a stored game: every player's game of the golden scripts' histories
// rolls again through the game itself to the same pins and the same score; a
// line that cannot be watched says why; and a watch leaves the player's game,
// counts and files exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "data_dir_fixture.h"
#include "headless_fixture.h"
#include "platform/files.h"
#include "record/history.h"
#include "shell/game_api.h"
#include "shell/shell.h"
#include "shell/watch.h"
#include "sim/match.h"
#include "sim/saved_files.h"
#include "sim/stroke.h"

namespace {

struct Watched {
    int status;
    std::string out;
    std::string err;
};

Watched watchHeadless(const std::string& what, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"zandrel", "--headless", "--watch", what};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Watched w{};
    w.status = runHeadless(static_cast<int>(args.size()), argv.data());
    w.out = testing::internal::GetCapturedStdout();
    w.err = testing::internal::GetCapturedStderr();
    return w;
}

std::vector<fs::path> goldenHistories() {
    std::vector<fs::path> files;
    for (const auto& entry :
         fs::directory_iterator(fs::path(ZANDREL_SOURCE_DIR) / "tests/golden")) {
        const fs::path history = entry.path() / HISTORY_FILE_NAME;
        if (fs::exists(history)) {
            files.push_back(history);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

HistoryGame lineOf(const std::string& text) {
    HistoryGame g;
    std::string reason;
    EXPECT_TRUE(parseHistoryGame(text, g, reason)) << reason << ": " << text;
    return g;
}

// The file holding one line: the history header, then the line.
fs::path historyOfOne(const fs::path& dir, const std::string& line) {
    const fs::path file = dir / "one.jsonl";
    std::ofstream(file) << historyHeaderLine() << "\n" << line << "\n";
    return file;
}

class WatchLine : public HeadlessRun {};

} // namespace

TEST(WatchGolden, EveryPlayersGameIsWatchedToTheSamePinsAndScore) {
    int watched = 0;
    int computers = 0;
    for (const fs::path& file : goldenHistories()) {
        const HistoryRead read = readHistoryFile(file.string());
        ASSERT_TRUE(read.problems.empty()) << file;
        for (size_t i = 0; i < read.games.size(); ++i) {
            const HistoryGame& g = read.games[i];
            const std::string what = file.string() + "#" + std::to_string(i + 1);
            const Watched w = watchHeadless(what);
            if (g.computer) {
                EXPECT_EQ(w.status, 1) << what;
                EXPECT_NE(w.err.find("cannot be watched: a computer's game"), std::string::npos)
                    << w.err;
                EXPECT_EQ(w.out, "");
                ++computers;
                continue;
            }
            ASSERT_EQ(w.status, 0) << what << ": " << w.err;
            HistoryGame seen = lineOf(w.out.substr(0, w.out.find('\n')));
            EXPECT_EQ(seen.score, g.score) << what;
            ASSERT_EQ(seen.balls.size(), g.balls.size()) << what;
            for (size_t b = 0; b < g.balls.size(); ++b) {
                EXPECT_EQ(seen.balls[b].standing, g.balls[b].standing) << what << " ball " << b + 1;
                EXPECT_EQ(seen.balls[b].down, g.balls[b].down) << what << " ball " << b + 1;
            }
            // Everything else a line says comes out the same too; only the
            // match is a one-player match of its own.
            EXPECT_EQ(seen.type, "one");
            EXPECT_EQ(seen.seat, 1);
            seen.type = g.type;
            seen.seat = g.seat;
            EXPECT_EQ(historyGameLine(seen), historyGameLine(g)) << what;
            ++watched;
        }
    }
    // one_player, varied_strokes, the player against the computer, two players.
    EXPECT_EQ(watched, 5);
    EXPECT_EQ(computers, 1);
}

TEST_F(WatchLine, LinesThatCannotBeWatchedSayWhy) {
    const fs::path golden =
        fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player" / HISTORY_FILE_NAME;
    const HistoryRead read = readHistoryFile(golden.string());
    ASSERT_EQ(read.games.size(), 1u);
    nlohmann::json line = nlohmann::json::parse(historyGameLine(read.games[0]));

    nlohmann::json old = line;
    for (auto& ball : old["balls"]) {
        for (const char* key :
             {"pen_down", "pen_up", "stroke_difficulty", "oil", "table_difficulty"}) {
            ball.erase(key);
        }
    }
    nlohmann::json offScreen = line;
    offScreen["balls"][3]["points"][0] = {500, 40};
    nlohmann::json otherTable = line;
    otherTable["balls"][0]["table_difficulty"] = 0;

    // A line made before the board is refused before the watch starts; a
    // ball the board would refuse stops the watch at that ball, with the
    // board's reason.
    const struct {
        const char* name;
        nlohmann::json line;
        const char* reason;
    } cases[] = {
        {"old", old, "cannot be watched: ball 1: made before the board"},
        {"off screen", offScreen, "left its line at ball 4: pen point 1 lies off the screen"},
        {"other table", otherTable,
         "left its line at ball 1: played on the built-in hit table, not the game's"},
    };
    for (const auto& c : cases) {
        const Watched w = watchHeadless(historyOfOne(dir, c.line.dump()).string());
        EXPECT_EQ(w.status, 1) << c.name;
        EXPECT_NE(w.err.find(c.reason), std::string::npos) << c.name << ": " << w.err;
        EXPECT_EQ(w.out, "") << c.name;
    }

    const struct {
        std::string what;
        const char* reason;
    } missing[] = {
        {golden.string() + "#2", "holds 1 game, not 2"},
        {golden.string() + "#0", "games are numbered from 1"},
        {(dir / "none.jsonl").string(), "cannot read"},
    };
    for (const auto& m : missing) {
        const Watched w = watchHeadless(m.what);
        EXPECT_EQ(w.status, 1) << m.what;
        EXPECT_NE(w.err.find(m.reason), std::string::npos) << w.err;
    }
    EXPECT_EQ(watchHeadless(golden.string(), {"--data-dir", dir.string()}).status, 2);
}

TEST_F(WatchLine, ABallThatFallsOtherwiseStopsTheWatchAndNamesIt) {
    const fs::path golden =
        fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player" / HISTORY_FILE_NAME;
    nlohmann::json line =
        nlohmann::json::parse(historyGameLine(readHistoryFile(golden.string()).games[0]));
    // The seventh ball said to leave pin 10 standing where its stroke leaves
    // pin 4 (the line itself stays a readable game of the same score).
    line["balls"][6]["down"] = {1, 2, 3, 4, 5, 6, 8, 9};
    line["balls"][7]["standing"] = {7, 10};
    const Watched w = watchHeadless(historyOfOne(dir, line.dump()).string());
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.err.find("left its line at ball 7: its pen points knock down pins "
                         "1-2-3-5-6-8-9-10, not 1-2-3-4-5-6-8-9"),
              std::string::npos)
        << w.err;
    EXPECT_EQ(w.out, "");
}

TEST_F(WatchLine, AScriptPassesTheTimeTakesShotsAndItsPenIsNotTheGames) {
    const fs::path golden =
        fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player" / HISTORY_FILE_NAME;
    std::ofstream(file("script.txt")) << "tick 30\nstroke 120 200 120 100 120 40\ntick 40\nshot "
                                      << file("lane.png").string() << "\n";
    const Watched w = watchHeadless(golden.string(), {"--script", file("script.txt").string(),
                                                      "--trace", file("trace.txt").string()});
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out, ""); // the game was not watched to its end
    EXPECT_TRUE(fs::exists(file("lane.png")));
    // The watched game's own first ball rolled, at the watch's pace: half a
    // second's pause, then the pen-down, its 7 pen points and the pen-up one
    // a tick (50 ms) each; no pen event of the script reached the game.
    ASSERT_FALSE(events("effect").empty());
    EXPECT_EQ(events("effect").front(), "950 effect 132");
    EXPECT_TRUE(events("down").empty());
    EXPECT_FALSE(events("frame").empty());
}

class WatchScratch : public DataDirTest {};

// A player's match in progress, with its files saved: a watch played to its
// end between two of its balls changes neither a byte of the area nor a file.
TEST_F(WatchScratch, StopReturnsToThePlayersGameExactlyAndNoFileIsTouched) {
    openGame(binding);
    startNewGame(3);
    game.shell.menuOpen = false;
    game.shell.panelStep = 0;
    game.shell.panelX = 160;
    const auto throwOnce = [] {
        penDown(120, 280);
        for (int y = 260; y >= 60; y -= 20) {
            penMove(122, y);
        }
        penUp(122, 60);
        for (int i = 0; i < 200 && (game.flags.ballRolling || game.flags.pinsFlying); ++i) {
            onTickTimer();
        }
    };
    throwOnce();
    throwOnce();
    ASSERT_TRUE(saveGameFiles());
    forgetFailedSaves();
    const uint32_t saved = filesSavedCount();
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] = readBytes(entry.path().filename().c_str());
    }
    ASSERT_TRUE(files.count("zdballs0.json"));
    const GameData before = game;

    const fs::path golden =
        fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/versus_human" / HISTORY_FILE_NAME;
    HistoryGame line;
    std::string reason;
    ASSERT_TRUE(watchLineOfFile(golden.string() + "#2", line, reason)) << reason;
    ASSERT_TRUE(startWatching(line, reason)) << reason;
    EXPECT_TRUE(watching());
    for (int i = 0; i < 20000 && watchProgress() == WatchProgress::Playing; ++i) {
        onTickTimer();
    }
    ASSERT_EQ(watchProgress(), WatchProgress::Finished) << watchDivergence();
    EXPECT_EQ(watchedGame().score, line.score);
    // The watched game's score went into the scratch table only.
    EXPECT_EQ(game.highScores.entries[line.throwDifficulty - 1].games[0].totals[9], line.score);
    stopWatching();
    EXPECT_FALSE(watching());

    GameData expected = before;
    expected.shell.redrawAll = true;
    EXPECT_EQ(std::memcmp(&game, &expected, sizeof game), 0);
    EXPECT_EQ(filesSavedCount(), saved);
    EXPECT_EQ(failedSaveCount(), 0);
    std::map<std::string, std::vector<uint8_t>> after;
    for (const auto& entry : fs::directory_iterator(dir)) {
        after[entry.path().filename().string()] = readBytes(entry.path().filename().c_str());
    }
    EXPECT_EQ(after, files);
    closeGame(nullptr);
}
