// Games played headless land in the history exactly once, whole, also when
// they were played across several runs; the statistics command reads them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "data/game_data.h"
#include "headless_fixture.h"
#include "platform/files.h"
#include "record/history.h"
#include "sim/ball_log.h"

namespace {

// The one-player script cut where its frame 5 begins: the start with four
// frames, and the rest of the game.
std::pair<std::string, std::string> onePlayerInTwo() {
    const std::string whole =
        readAll(fs::path(ZANDREL_SOURCE_DIR) / "tests" / "scripts" / "one_player.txt");
    const size_t cut = whole.find("# frame 5");
    return {whole.substr(0, cut), whole.substr(cut)};
}

// A resumed run starts with the menu panel open: its menu button brings the
// game back.
const std::string BACK_TO_GAME = "tick 3\ntap 211 105   # the menu button\ntick 12\n";

std::string wholeOnePlayer() {
    const auto [first, rest] = onePlayerInTwo();
    return first + rest;
}

nlohmann::json historyLines(const fs::path& file) {
    nlohmann::json lines = nlohmann::json::array();
    std::istringstream in(readAll(file));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// Runs the program itself, for the statistics command; returns its status.
int runProgram(const std::string& arguments, const fs::path& out, const fs::path& err) {
    const std::string command =
        std::string(ZANDREL_PROGRAM) + " " + arguments + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HistoryPlay : public HeadlessRun {
  protected:
    // Plays the script in a child process that a kill ends at the moment
    // prepare's hooks choose, as SIGKILL or a power cut would: nothing after it
    // runs, not even shutdown's save.
    void playKilled(const std::string& script, void (*prepare)(),
                    std::vector<std::string> extra = {}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            prepare();
            play(script, extra);
            _exit(3); // the kill never came
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the run was not killed";
    }

    size_t ballsKept() const {
        const nlohmann::json kept = nlohmann::json::parse(readAll(file(BALLS_FILE_NAME)));
        return kept["seats"].empty() ? 0 : kept["seats"][0]["balls"].size();
    }
};

// A kill as the match's set is about to be saved for the nth time in the run.
int setSavesLeft = 0;
int killAtASetSave(FileStep step, const char* path) {
    if (step == FileStep::Create && std::strstr(path, "/.zdsave0.dat.") != nullptr &&
        std::strstr(path, ".dat.set.") == nullptr && --setSavesLeft == 0) {
        _exit(9);
    }
    return 0;
}

// A kill just before, or just after, a finished game is added to the history.
void killBeforeTheHistory(bool starting) {
    if (starting) {
        _exit(9);
    }
}
void killAfterTheHistory(bool starting) {
    if (!starting) {
        _exit(9);
    }
}

} // namespace

TEST_F(HistoryPlay, AFinishedGameLandsOnceWithEveryBall) {
    ASSERT_EQ(play(wholeOnePlayer(), {"--clock", "2026-03-14T09:26:53.589"}), 0);
    const nlohmann::json lines = historyLines(file(HISTORY_FILE_NAME));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (nlohmann::json{{"format", "zandrel-history"}, {"version", 1}}));
    const nlohmann::json& g = lines[1];
    EXPECT_EQ(g["type"], "one");
    EXPECT_EQ(g["seat"], 1);
    EXPECT_EQ(g["initials"], "ONE");
    EXPECT_EQ(g["computer"], false);
    EXPECT_EQ(g["oil"], 4);
    EXPECT_EQ(g["ended"].get<std::string>().substr(0, 11), "2026-03-14T");
    EXPECT_EQ(g["balls"].size(), 20u);
    EXPECT_EQ(g["balls"][0]["points"].size(), 7u);
    // The game's sheet says the same score as its balls.
    HistoryGame parsed;
    std::string reason;
    ASSERT_TRUE(parseHistoryGame(g.dump(), parsed, reason)) << reason;
    EXPECT_EQ(parsed.score, 80);
    // The finished game is no longer in progress: no balls are kept for it.
    EXPECT_FALSE(fs::exists(file(BALLS_FILE_NAME)));
}

TEST_F(HistoryPlay, WithoutADateTheHistorySaysTheYear2000) {
    ASSERT_EQ(play(wholeOnePlayer()), 0);
    const nlohmann::json lines = historyLines(file(HISTORY_FILE_NAME));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["ended"].get<std::string>().substr(0, 11), "2000-01-01T");
}

TEST_F(HistoryPlay, AGameResumedInALaterRunIsOneGame) {
    ASSERT_EQ(play(wholeOnePlayer()), 0);
    const nlohmann::json whole = historyLines(file(HISTORY_FILE_NAME)).at(1);
    fs::remove(file(HISTORY_FILE_NAME));
    fs::remove(file("zdsave0.dat"));
    fs::remove(file("zdhs0.dat"));
    fs::remove(file(BALLS_FILE_NAME));

    const auto [first, rest] = onePlayerInTwo();
    ASSERT_EQ(play(first), 0);
    EXPECT_FALSE(fs::exists(file(HISTORY_FILE_NAME)));
    EXPECT_EQ(nlohmann::json::parse(readAll(file(BALLS_FILE_NAME)))["seats"][0]["balls"].size(),
              8u);
    ASSERT_EQ(play(BACK_TO_GAME + rest), 0);
    const nlohmann::json lines = historyLines(file(HISTORY_FILE_NAME));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["id"], whole["id"]);
    EXPECT_EQ(lines[1]["balls"], whole["balls"]);
    EXPECT_EQ(lines[1]["score"], 80);
}

TEST_F(HistoryPlay, BallsThatDisagreeWithTheSavedMatchLeaveTheGameOut) {
    const auto [first, rest] = onePlayerInTwo();
    ASSERT_EQ(play(first), 0);
    nlohmann::json balls = nlohmann::json::parse(readAll(file(BALLS_FILE_NAME)));
    balls["seats"][0]["balls"].erase(7);
    std::ofstream(file(BALLS_FILE_NAME)) << balls.dump();
    testing::internal::CaptureStderr();
    ASSERT_EQ(play(BACK_TO_GAME + rest), 0);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("do not match the saved match"), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(file(HISTORY_FILE_NAME)));
}

TEST_F(HistoryPlay, AMatchSavedWithoutBallsIsPlayedOnAsBefore) {
    // A folder from before the history: the match resumes, nothing is told,
    // and the game it finishes is not in the history, its first balls unknown.
    const auto [first, rest] = onePlayerInTwo();
    ASSERT_EQ(play(first), 0);
    fs::remove(file(BALLS_FILE_NAME));
    testing::internal::CaptureStderr();
    ASSERT_EQ(play(BACK_TO_GAME + rest), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(file(HISTORY_FILE_NAME)));
    EXPECT_FALSE(fs::exists(file(BALLS_FILE_NAME)));
}

TEST_F(HistoryPlay, AHistoryThatCannotBeWrittenIsToldAndThePlayGoesOn) {
    fs::create_directory(file(HISTORY_FILE_NAME));
    testing::internal::CaptureStderr();
    EXPECT_EQ(play(wholeOnePlayer()), 1);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("could not save zdhistory.jsonl"), std::string::npos) << told;
    // The game went on to its end: its score reached the high-score table.
    EXPECT_EQ(fs::file_size(file("zdhs0.dat")), sizeof(HighScoreTable));
    EXPECT_NE(readAll(file("trace.txt")).find("close"), std::string::npos);
}

TEST_F(HistoryPlay, TheStatisticsCommandReadsWhatWasPlayed) {
    const fs::path out = file("out.txt");
    const fs::path err = file("err.txt");
    const std::string folder = " --data-dir " + dir.string();
    EXPECT_EQ(runProgram("--stats" + folder, out, err), 0);
    EXPECT_NE(readAll(out).find("No games yet"), std::string::npos);
    EXPECT_EQ(runProgram("--json" + folder, out, err), 0);
    EXPECT_EQ(nlohmann::json::parse(readAll(out))["games"], 0);

    ASSERT_EQ(play(wholeOnePlayer()), 0);
    // A damaged line is named and skipped; the figures come from the rest.
    std::ofstream(file(HISTORY_FILE_NAME), std::ios::app) << "{\"id\": oops\n";
    EXPECT_EQ(runProgram("--json" + folder, out, err), 0);
    const nlohmann::json figures = nlohmann::json::parse(readAll(out));
    EXPECT_EQ(figures["games"], 1);
    EXPECT_EQ(figures["scores"], (nlohmann::json{80}));
    EXPECT_EQ(figures["players"]["ONE"]["games"], 1);
    EXPECT_NE(readAll(err).find("line 3: not valid JSON"), std::string::npos) << readAll(err);

    EXPECT_EQ(runProgram("--stats --player TWO" + folder, out, err), 0);
    EXPECT_EQ(readAll(out), "No games for TWO\n");
    EXPECT_EQ(runProgram("--json --computer" + folder, out, err), 0);
    EXPECT_EQ(nlohmann::json::parse(readAll(out))["games"], 0);

    const fs::path csv = file("balls.csv");
    const fs::path html = file("page.html");
    EXPECT_EQ(runProgram("--csv " + csv.string() + " --html " + html.string() + folder, out, err),
              0);
    const std::string rows = readAll(csv);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 21); // a header and 20 balls
    EXPECT_EQ(rows.substr(0, rows.find('\n')),
              "game,ended,seat,initials,frame,ball,standing,down,lateral,lateral_speed,hook,"
              "pen_points");
    const std::string page = readAll(html);
    EXPECT_NE(page.find("Chart.js v"), std::string::npos); // the library is inside it
    EXPECT_EQ(page.find("src=\"http"), std::string::npos);
    EXPECT_NE(page.find("\"scores\":[80]"), std::string::npos);

    EXPECT_EQ(runProgram("--stats --player A1" + folder, out, err), 2);
    EXPECT_EQ(runProgram("--html" + folder, out, err), 2);
    EXPECT_EQ(runProgram("--csv /nonexistent-folder/x.csv" + folder, out, err), 1);
}

// A game's line gives the lane oil of its last ball, also when a later start
// adds it, whose Lane Oil slider says another.
TEST_F(HistoryPlay, ALineAddedAtALaterStartKeepsTheOilOfItsLastBall) {
    playKilled(wholeOnePlayer(), [] { historyAppendObserver = killBeforeTheHistory; });
    Settings settings{};
    ASSERT_EQ(readAll(file("zdprefs0.dat")).size(), sizeof settings);
    std::memcpy(&settings, readAll(file("zdprefs0.dat")).data(), sizeof settings);
    ASSERT_EQ(settings.laneOil, 4);
    settings.laneOil = 7; // moved since, in a run that saved it
    std::ofstream(file("zdprefs0.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(&settings), sizeof settings);
    ASSERT_EQ(play("tick\n"), 0);
    const nlohmann::json lines = historyLines(file(HISTORY_FILE_NAME));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["oil"], 4);
    EXPECT_EQ(lines[1]["balls"].back()["oil"], 4);
}

// Each ball is saved with the match as soon as its frame is shown: a run
// killed during the fifth ball's save resumes at the fourth ball.
TEST_F(HistoryPlay, AKilledRunLosesAtMostTheBallInFlight) {
    // The first save of the run is start-up's, of the defaults; then one a ball.
    playKilled(wholeOnePlayer(), [] {
        setSavesLeft = 1 + 5;
        setFileStepHook(killAtASetSave);
    });
    ASSERT_TRUE(fs::exists(file(BALLS_FILE_NAME)));
    EXPECT_EQ(ballsKept(), 4u);
    // The next start takes the match as its four balls left it, without a word.
    testing::internal::CaptureStderr();
    ASSERT_EQ(play("tick\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ballsKept(), 4u);
    MatchRecord match{};
    ASSERT_EQ(readAll(file("zdsave0.dat")).size(), sizeof match);
    std::memcpy(&match, readAll(file("zdsave0.dat")).data(), sizeof match);
    EXPECT_EQ(match.matchOver, 0);
    EXPECT_EQ(match.sheets[0].marksShown, 4); // one mark a ball: no strike in this game
}

// A finished game's end kept in the saved balls without milliseconds, as
// another writer may give it, reaches the history to the millisecond as the
// game writes it.
TEST_F(HistoryPlay, AKeptEndWithoutMillisecondsReachesTheHistoryWithThem) {
    playKilled(wholeOnePlayer(), [] { historyAppendObserver = killBeforeTheHistory; },
               {"--clock", "2026-03-14T09:26:53.589"});
    nlohmann::json balls = nlohmann::json::parse(readAll(file(BALLS_FILE_NAME)));
    ASSERT_TRUE(balls["seats"][0].contains("ended"));
    balls["seats"][0]["ended"] = "2026-03-14T09:30:00Z";
    std::ofstream(file(BALLS_FILE_NAME)) << balls.dump();
    ASSERT_EQ(play("tick\n"), 0);
    const nlohmann::json lines = historyLines(file(HISTORY_FILE_NAME));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["ended"], "2026-03-14T09:30:00.000Z");
}

// The set is saved before the history's line: a kill between the two leaves
// the finished game in the saved balls, and the next start adds it; a kill
// after both adds nothing twice. A game whose tenth frame has its bonus balls
// is told from its sheet like any other.
TEST_F(HistoryPlay, AKillAroundTheHistoryLineNeitherLosesNorDoublesTheGame) {
    const std::string perfect =
        readAll(fs::path(ZANDREL_SOURCE_DIR) / "tests" / "kill" / "one_player_perfect.txt");
    for (const std::string& script : {wholeOnePlayer(), perfect}) {
        SCOPED_TRACE(script == perfect ? "a perfect game" : "a game of open frames");
        for (const auto& entry : fs::directory_iterator(dir)) {
            fs::remove(entry.path());
        }
        ASSERT_EQ(play(script, {"--clock", "2026-03-14T09:26:53.589"}), 0);
        const nlohmann::json lines = historyLines(file(HISTORY_FILE_NAME));
        ASSERT_EQ(lines.size(), 2u);
        for (void (*kill)(bool) : {killBeforeTheHistory, killAfterTheHistory}) {
            SCOPED_TRACE(kill == killBeforeTheHistory ? "before the line" : "after the line");
            for (const auto& entry : fs::directory_iterator(dir)) {
                fs::remove(entry.path());
            }
            static void (*chosen)(bool) = nullptr;
            chosen = kill;
            playKilled(script, [] { historyAppendObserver = chosen; },
                       {"--clock", "2026-03-14T09:26:53.589"});
            EXPECT_EQ(fs::exists(file(HISTORY_FILE_NAME)), kill == killAfterTheHistory);
            testing::internal::CaptureStderr();
            ASSERT_EQ(play("tick\n", {"--clock", "2026-03-14T10:00:00.000"}), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            ASSERT_EQ(play("tick\n"), 0);
            // The same line, its end as the ball was scored, once.
            EXPECT_EQ(historyLines(file(HISTORY_FILE_NAME)), lines);
            EXPECT_FALSE(fs::exists(file(BALLS_FILE_NAME)));
        }
    }
}
