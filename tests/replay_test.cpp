// The one replay of a ball: every player's game of the golden scripts'
// histories replays ball by ball to its own pins and score, and every forged
// ball the board refuses is refused at that ball with the board's words, by
// the replay alone as the board runs it and by the watch in the real game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>

#include "data_dir_fixture.h"
#include "record/history.h"
#include "shell/game_api.h"
#include "shell/shell.h"
#include "shell/watch.h"
#include "sim/match.h"
#include "sim/replay.h"
#include "view/lane_view.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<HistoryGame> goldenPlayersGames() {
    std::vector<HistoryGame> games;
    std::vector<fs::path> files;
    for (const auto& entry :
         fs::directory_iterator(fs::path(ZANDREL_SOURCE_DIR) / "tests/golden")) {
        if (fs::exists(entry.path() / HISTORY_FILE_NAME)) {
            files.push_back(entry.path() / HISTORY_FILE_NAME);
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        for (const HistoryGame& g : readHistoryFile(file.string()).games) {
            if (!g.computer) {
                games.push_back(g);
            }
        }
    }
    return games;
}

// A new one-player match at the game's throw difficulty, as the board plays it.
void startMatchOf(const HistoryGame& g) {
    game.shell.menuOpen = false;
    game.shell.panelStep = 0;
    game.shell.panelX = PANEL_CLOSED_X;
    game.settings.throwDifficulty = g.throwDifficulty;
    game.settings.laneOil = g.balls.front().oil;
    startNewGame(1);
}

// Every ball of the game replayed in order: its stroke a step at a time, then
// the roll. The first refusal, or "" when every ball fell as its line says.
std::string replayGame(const HistoryGame& g) {
    startMatchOf(g);
    for (size_t i = 0; i < g.balls.size(); ++i) {
        BallReplay r;
        ReplayAnswer a = replay::begin(r, g.balls[i], i);
        size_t penMoves = 0;
        while (a.progress == ReplayProgress::Stroking) {
            a = replay::step(r);
            penMoves += a.progress == ReplayProgress::Stroking ? 1 : 0;
        }
        if (a.progress == ReplayProgress::Refused) {
            return a.reason;
        }
        EXPECT_EQ(a.progress, ReplayProgress::Rolling) << "ball " << i + 1;
        EXPECT_EQ(penMoves, g.balls[i].points.size()) << "ball " << i + 1;
        a = replay::rollToPins(r);
        if (a.progress == ReplayProgress::Refused) {
            return a.reason;
        }
        EXPECT_EQ(a.progress, ReplayProgress::Fell) << "ball " << i + 1;
        EXPECT_EQ(a.down, g.balls[i].down) << "ball " << i + 1;
        replay::continueMatch();
    }
    return "";
}

// The line watched in the real game, a tick at a time, to its end or its stop:
// "" when it came to its end, else why it could not be watched or stopped.
std::string watchGame(const HistoryGame& line) {
    std::string reason;
    if (!startWatching(line, reason)) {
        return reason;
    }
    for (int i = 0; i < 20000 && watchProgress() == WatchProgress::Playing; ++i) {
        onTickTimer();
    }
    const WatchProgress progress = watchProgress();
    const std::string seen = progress == WatchProgress::Diverged   ? watchDivergence()
                             : progress == WatchProgress::Finished ? std::string()
                                                                   : std::string("still playing");
    stopWatching();
    return seen;
}

class Replay : public DataDirTest {
  protected:
    void SetUp() override {
        DataDirTest::SetUp();
        openGame(binding);
    }
    void TearDown() override {
        closeGame(nullptr);
        DataDirTest::TearDown();
    }
};

} // namespace

TEST_F(Replay, EveryPlayersGoldenGameFallsAndScoresAsItsLineSays) {
    const std::vector<HistoryGame> games = goldenPlayersGames();
    // one_player, varied_strokes, the player against the computer, two players.
    ASSERT_EQ(games.size(), 5u);
    for (const HistoryGame& g : games) {
        SCOPED_TRACE(g.id);
        EXPECT_EQ(replayGame(g), "");
        const ScoreSheet& sheet = game.match.sheets[0];
        EXPECT_TRUE(sheet.finished);
        EXPECT_EQ(sheet.totals[9], g.score);
        EXPECT_TRUE(game.match.matchOver);
        EXPECT_EQ(watchGame(g), "");
    }
}

// A ball known by its stroke alone, thrown new on the match as it stands,
// rolls what the game rolled: its frame, pins, launch and the pins it knocks
// down, every ball of every golden game. A stroke the game refuses says why.
TEST_F(Replay, AStrokeThrownNewRollsTheBallTheGameRolled) {
    for (const HistoryGame& g : goldenPlayersGames()) {
        SCOPED_TRACE(g.id);
        startMatchOf(g);
        for (size_t i = 0; i < g.balls.size(); ++i) {
            const HistoryBall& line = g.balls[i];
            HistoryBall stroke{};
            stroke.points = line.points;
            stroke.penDown = line.penDown;
            stroke.penUp = line.penUp;
            stroke.oil = line.oil;
            stroke.strokeDifficulty = line.strokeDifficulty;
            BallReplay r;
            const ReplayAnswer a = replay::throwNew(r, stroke, i);
            ASSERT_EQ(a.progress, ReplayProgress::Fell) << "ball " << i + 1 << ": " << a.reason;
            const HistoryBall& b = stroke;
            EXPECT_EQ(std::tie(b.frame, b.ball, b.standing, b.down, b.lateral, b.lateralSpeed,
                               b.hook, b.tableDifficulty),
                      std::tie(line.frame, line.ball, line.standing, line.down, line.lateral,
                               line.lateralSpeed, line.hook, line.tableDifficulty))
                << "ball " << i + 1;
            replay::continueMatch();
        }
        EXPECT_EQ(game.match.sheets[0].totals[9], g.score);
    }
    const HistoryGame g = goldenPlayersGames().front();
    startMatchOf(g);
    HistoryBall upward{};
    upward.points = g.balls[0].points;
    upward.penDown = g.balls[0].penUp; // drawn from its end back to its start
    upward.penUp = g.balls[0].penDown;
    upward.oil = g.balls[0].oil;
    upward.strokeDifficulty = g.balls[0].strokeDifficulty;
    BallReplay r;
    const ReplayAnswer refused = replay::throwNew(r, upward, 0);
    EXPECT_EQ(refused.progress, ReplayProgress::Refused);
    EXPECT_EQ(refused.reason.rfind("ball 1: ", 0), 0u) << refused.reason;
}

// Each forged kind the board refuses at a ball, on a real game: the first
// ball that is not what its line says, named in the board's words.
TEST_F(Replay, AForgedBallIsRefusedAtThatBallWithTheBoardsReason) {
    const fs::path golden =
        fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player" / HISTORY_FILE_NAME;
    const HistoryRead read = readHistoryFile(golden.string());
    ASSERT_EQ(read.games.size(), 1u);
    // One player at throw difficulty 1, 8 then 0 in every frame.
    const json real = json::parse(historyGameLine(read.games[0]));
    ASSERT_EQ(real["balls"].size(), 20u);
    const struct {
        const char* what;
        std::function<void(json&)> forge;
        const char* reason;
    } forgeries[] = {
        {"one more pin down",
         [](json& g) {
             g["balls"][6]["down"] = {1, 2, 3, 4, 5, 6, 8, 9, 10};
             g["balls"][7]["standing"] = {7};
             g["score"] = g["score"].get<int>() + 1;
         },
         "ball 7: its pen points knock down 8 pins, not 9"},
        {"other pins down",
         [](json& g) {
             g["balls"][6]["down"] = {1, 2, 3, 4, 5, 6, 8, 9};
             g["balls"][7]["standing"] = {7, 10};
         },
         "ball 7: its pen points knock down pins 1-2-3-5-6-8-9-10, not 1-2-3-4-5-6-8-9"},
        {"lateral", [](json& g) { g["balls"][2]["lateral"] = 20736; },
         "ball 3: its pen points give lateral 20480, not 20736"},
        {"lateral speed", [](json& g) { g["balls"][3]["lateral_speed"] = 126; },
         "ball 4: its pen points give lateral_speed 125, not 126"},
        {"hook", [](json& g) { g["balls"][4]["hook"] = 0; },
         "ball 5: its pen points give hook -2, not 0"},
        {"a stroke moved one point right",
         [](json& g) {
             json& b = g["balls"][2];
             for (json& p : b["points"]) {
                 p[0] = p[0].get<int>() + 1;
             }
             b["pen_down"][0] = b["pen_down"][0].get<int>() + 1;
             b["pen_up"][0] = b["pen_up"][0].get<int>() + 1;
         },
         "ball 3: its pen points give lateral 20736, not 20480"},
        {"a stroke the game refuses",
         [](json& g) {
             g["balls"][4]["pen_up"] = {80, 145};
         },
         "ball 5: the game refuses its stroke at throw difficulty 1"},
        {"a point off the screen",
         [](json& g) {
             g["balls"][4]["points"][2] = {170, 108};
         },
         "ball 5: pen point 3 lies off the screen"},
        {"a pen-down off the screen",
         [](json& g) {
             g["balls"][4]["pen_down"] = {80, 200};
         },
         "ball 5: its pen-down or pen-up point lies off the screen"},
        {"a point the stroke does not keep",
         [](json& g) { g["balls"][4]["points"][2] = g["balls"][4]["points"][1]; },
         "ball 5: pen point 3 is not one the game keeps (each lies at least 2 above the one "
         "before)"},
        {"standing pins that do not follow",
         [](json& g) {
             g["balls"][1]["standing"] = {4, 7, 10};
         },
         "ball 2: pins 4-7-10 standing do not follow the balls before (4-7 stand)"},
        {"balls out of order", [](json& g) { std::swap(g["balls"][2], g["balls"][4]); },
         "ball 3: frame 3 ball 1 out of order, the sheet is at frame 2 ball 1"},
        {"a missing ball", [](json& g) { g["balls"].erase(10); },
         "ball 11: frame 6 ball 2 out of order, the sheet is at frame 6 ball 1"},
        {"a ball after the end", [](json& g) { g["balls"].push_back(g["balls"][18]); },
         "ball 21: thrown after the game's end"},
        {"another hit table", [](json& g) { g["balls"][3]["table_difficulty"] = 0; },
         "ball 4: played on the built-in hit table, not the game's"},
        {"another difficulty claimed", [](json& g) { g["throw_difficulty"] = 8; },
         "ball 1: played on the hit table of throw difficulty 1, not the game's"},
        {"made before the board",
         [](json& g) {
             for (const char* key : {"pen_down", "pen_up", "stroke_difficulty"}) {
                 g["balls"][9].erase(key);
             }
         },
         "ball 10: made before the board: it does not carry its stroke"},
    };
    for (const auto& f : forgeries) {
        SCOPED_TRACE(f.what);
        json forged = real;
        f.forge(forged);
        HistoryGame line;
        std::string reason;
        // Read as the board reads a line: whether the balls make one whole game
        // is the replay's to find.
        ASSERT_TRUE(parseHistoryGame(forged.dump(), line, reason, false)) << reason;
        EXPECT_EQ(replayGame(line), f.reason);
        EXPECT_EQ(watchGame(line), f.reason);
    }

    // A line that ends before its game does: every ball falls as it says, and
    // the board refuses the game; the watch stops where the ball is missing.
    json unfinished = real;
    unfinished["balls"].erase(19);
    HistoryGame line;
    std::string reason;
    ASSERT_TRUE(parseHistoryGame(unfinished.dump(), line, reason, false)) << reason;
    EXPECT_EQ(replayGame(line), "");
    EXPECT_EQ(watchGame(line), "ball 20: missing: an unfinished game");
}
