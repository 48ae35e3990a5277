// The history's figures on hand-made games, its lines, and its file: bad lines
// skipped, a torn last line, a game appended once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "history_fixture.h"
#include "platform/files.h"
#include "record/figures.h"
#include "record/history.h"
#include "record/history_report.h"
#include "sim/scoring.h"
#include "sim_fixture.h"

using namespace history_fixture;
namespace fs = std::filesystem;

namespace {

const uint16_t X = ALL_PINS;
const uint16_t NONE = 0;
// An open frame of 3 and 4 that leaves the head pin standing, so never a split.
const uint16_t THREE = 0x1c0; // pins 7 8 9
const uint16_t FOUR = 0x238;  // pins 4 5 6 10

BasicFigures figuresOf(const std::vector<HistoryGame>& games) {
    std::vector<const HistoryGame*> chosen;
    for (const HistoryGame& g : games) {
        chosen.push_back(&g);
    }
    return basicFigures(chosen);
}

nlohmann::json jsonOf(const std::vector<HistoryGame>& games) {
    return nlohmann::json::parse(figuresJson(computeFigures(chooseGames(games, {}))));
}

// A nine leaving pin 10, then the 10: a spare every frame, and 9 on the bonus.
std::vector<uint16_t> allSpares() {
    const uint16_t nine = allBut(X, pins("10"));
    return join(repeat({nine, pins("10")}, 10), {nine});
}

} // namespace

TEST(HistoryFigures, PerfectGame) {
    const HistoryGame perfect = makeGame(repeat({X}, 12));
    EXPECT_EQ(perfect.score, 300);
    const BasicFigures f = figuresOf({perfect});
    EXPECT_EQ(f.perfectGames, 1);
    EXPECT_EQ(f.strikes.made, 12);
    EXPECT_EQ(f.strikes.chances, 12);
    EXPECT_EQ(f.spares.chances, 0);
    EXPECT_EQ(f.headPin.made, 12);
    EXPECT_EQ(f.firstBallPins, 120);
    EXPECT_EQ(f.openFrames, 0);
    EXPECT_EQ(f.cleanGames, 1);
    EXPECT_TRUE(f.leaves.empty());
}

TEST(HistoryFigures, AllSpareGame) {
    const HistoryGame spares = makeGame(allSpares());
    EXPECT_EQ(spares.score, 190);
    const BasicFigures f = figuresOf({spares});
    // Ten first balls and the bonus ball after the tenth frame's spare.
    EXPECT_EQ(f.strikes.chances, 11);
    EXPECT_EQ(f.strikes.made, 0);
    EXPECT_EQ(f.spares.made, 10);
    EXPECT_EQ(f.spares.chances, 10);
    EXPECT_EQ(f.firstBallPins, 99);
    EXPECT_EQ(f.openFrames, 0);
    EXPECT_EQ(f.cleanGames, 1);
    ASSERT_EQ(f.leaves.size(), 1u);
    EXPECT_EQ(f.leaves.at(pins("10")).left, 10);
    EXPECT_EQ(f.leaves.at(pins("10")).converted, 10);
    EXPECT_EQ(f.singlePins[9].left, 10);
    EXPECT_EQ(f.singlePins[9].converted, 10);
    EXPECT_EQ(f.singlePinGainPins, 0);
}

TEST(HistoryFigures, GameOfOpens) {
    const HistoryGame opens = makeGame(repeat({THREE, FOUR}, 10));
    EXPECT_EQ(opens.score, 70);
    const BasicFigures f = figuresOf({opens});
    EXPECT_EQ(f.openFrames, 10);
    EXPECT_EQ(f.cleanGames, 0);
    EXPECT_EQ(f.strikes.chances, 10);
    EXPECT_EQ(f.spares.chances, 10);
    EXPECT_EQ(f.spares.made, 0);
    // The leave 1-6, 10 is never a single pin: nothing to gain from single pins.
    EXPECT_EQ(f.leaves.at(pins("1 2 3 4 5 6 10")).left, 10);
    EXPECT_EQ(f.singlePinGainPins, 0);
}

TEST(HistoryFigures, TenAfterAGutterIsASpare) {
    // Frame 1: 0 then all ten; frame 10 too; the rest 3 and 4.
    const auto downs = join(join({NONE, X}, repeat({THREE, FOUR}, 8)), {NONE, X, first(5)});
    const HistoryGame g = makeGame(downs);
    EXPECT_EQ(g.score, 10 + 3 + 8 * 7 + 10 + 5);
    const BasicFigures f = figuresOf({g});
    EXPECT_EQ(f.strikes.made, 0);
    EXPECT_EQ(f.strikes.chances, 11);
    EXPECT_EQ(f.spares.made, 2);
    EXPECT_EQ(f.headPin.made, 1); // the bonus ball
    EXPECT_EQ(f.leaves.at(X).left, 2);
    EXPECT_EQ(f.leaves.at(X).converted, 2);
    EXPECT_EQ(f.openFrames, 8);
}

TEST(HistoryFigures, SplitConvertedAndMissedSinglePin) {
    // Frame 1 leaves 7-10 and converts it; frame 2 leaves pin 10 and misses;
    // the rest are 3 and 4, the tenth frame 9 and a missed pin 10 as well.
    const uint16_t nine = allBut(X, pins("10"));
    const auto downs =
        join(join({allBut(X, pins("7 10")), pins("7 10"), nine, NONE}, repeat({THREE, FOUR}, 7)),
             {nine, NONE});
    const HistoryGame g = makeGame(downs);
    EXPECT_EQ(g.score, 10 + 9 + 9 + 7 * 7 + 9);
    const BasicFigures f = figuresOf({g});
    EXPECT_EQ(f.splits.left, 1);
    EXPECT_EQ(f.splits.converted, 1);
    EXPECT_EQ(f.singlePins[9].left, 2);
    EXPECT_EQ(f.singlePins[9].converted, 0);
    // Made, frame 2 becomes a spare before a 3 (+1 +3), and the tenth frame a
    // spare whose bonus ball was never thrown (+1).
    EXPECT_EQ(f.singlePinGainPins, 5);
    const nlohmann::json j = jsonOf({g});
    EXPECT_DOUBLE_EQ(j["single_pin_gain"].get<double>(), 5.0);
    EXPECT_EQ(j["splits"], (nlohmann::json{{"left", 1}, {"converted", 1}}));
    EXPECT_EQ(j["single_pins"]["10"], (nlohmann::json{{"left", 2}, {"converted", 0}}));
}

TEST(HistoryFigures, TenthFrameChances) {
    // Strike, then 8 leaving 9-10 and the bonus ball at those two, missed.
    const auto tenth = std::vector<uint16_t>{X, allBut(X, pins("9 10")), NONE};
    const HistoryGame g = makeGame(join(repeat({THREE, FOUR}, 9), tenth));
    EXPECT_EQ(g.score, 63 + 18);
    const BasicFigures f = figuresOf({g});
    EXPECT_EQ(f.strikes.chances, 11); // nine first balls, the strike, the 8 after it
    EXPECT_EQ(f.strikes.made, 1);
    EXPECT_EQ(f.spares.chances, 10); // nine second balls and the bonus ball
    EXPECT_EQ(f.leaves.at(pins("9 10")).left, 1);
    EXPECT_EQ(f.openFrames, 9); // the tenth frame has its strike
}

TEST(HistoryFigures, SplitRule) {
    const struct {
        const char* leave;
        bool split;
    } cases[] = {
        {"7 10", true},    {"7 9", true},     {"4 6", true},    {"5 6", true},
        {"4 7 10", true},  {"1 7 10", false}, {"10", false},    {"2 4 5 8", false},
        {"3 6 10", false}, {"2 7", false},    {"6 7 10", true}, {"4 5", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSplit(pins(c.leave)), c.split) << c.leave;
    }
}

TEST(HistoryFigures, ScoresSeriesAndPlayers) {
    std::vector<HistoryGame> games;
    int32_t oil = 1;
    for (int n : {3, 9, 1, 5, 6}) {
        // n pins and a gutter each frame
        games.push_back(makeGame(repeat({first(n), NONE}, 10), "ABC", oil++));
    }
    games.push_back(makeGame(repeat({X}, 12), "DEF", 8));
    const nlohmann::json j = jsonOf(games);
    EXPECT_EQ(j["games"], 6);
    EXPECT_EQ(j["scores"], (nlohmann::json{30, 90, 10, 50, 60, 300}));
    EXPECT_DOUBLE_EQ(j["average"].get<double>(), 540.0 / 6);
    EXPECT_EQ(j["high_game"], 300);
    EXPECT_EQ(j["low_game"], 10);
    // ABC's best three in a row are 10 + 50 + 60 or 90 + 10 + 50: 150; DEF has one game.
    EXPECT_EQ(j["best_series"], 150);
    EXPECT_EQ(j["players"]["DEF"]["best_series"], nullptr);
    EXPECT_EQ(j["players"]["ABC"]["games"], 5);
    EXPECT_EQ(j["by_oil"]["8"]["games"], 1);
    EXPECT_EQ(j["by_oil"]["4"]["scores"], (nlohmann::json{50}));
    EXPECT_EQ(j["by_oil"]["7"]["games"], 0);
    EXPECT_EQ(j["last_10"]["games"], 6);
    EXPECT_DOUBLE_EQ(j["per_game"]["strikes"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(j["first_ball_average"].get<double>(), (24.0 * 10 + 120) / 62);
}

TEST(HistoryFigures, LastGamesAndFilters) {
    std::vector<HistoryGame> games;
    for (int i = 0; i < 60; ++i) {
        games.push_back(makeGame(repeat({first(i % 10), NONE}, 10), i % 2 ? "ONE" : "TWO"));
    }
    games[5].computer = true;
    const Figures f = computeFigures(chooseGames(games, {}));
    EXPECT_EQ(f.all.games, 59);
    EXPECT_EQ(f.last10.games, 10);
    EXPECT_EQ(f.last10.scores.front(), 50 * 10 % 100); // game 50 knocks 0 each frame
    EXPECT_EQ(f.last50.games, 50);
    EXPECT_EQ(chooseGames(games, {true, ""}).size(), 1u);
    EXPECT_EQ(chooseGames(games, {false, "ONE"}).size(), 29u); // game 5 is the computer's
}

TEST(HistoryFigures, NoGamesGiveZerosAndNulls) {
    const nlohmann::json j = jsonOf({});
    EXPECT_EQ(j["games"], 0);
    EXPECT_EQ(j["average"], nullptr);
    EXPECT_EQ(j["high_game"], nullptr);
    EXPECT_EQ(j["best_series"], nullptr);
    EXPECT_EQ(j["strikes"], (nlohmann::json{{"made", 0}, {"chances", 0}}));
    EXPECT_TRUE(j["scores"].empty());
    EXPECT_TRUE(j["leaves"].empty());
    EXPECT_TRUE(j["players"].empty());
    EXPECT_EQ(j["by_oil"].size(), 8u);
    EXPECT_EQ(j["by_oil"]["8"]["games"], 0);
    EXPECT_EQ(j["last_50"]["games"], 0);
}

TEST(HistoryFigures, LeavesMostFrequentFirst) {
    const uint16_t nine = allBut(X, pins("10"));
    const auto downs =
        join(join(repeat({nine, NONE}, 3), repeat({allBut(X, pins("7")), pins("7")}, 1)),
             repeat({allBut(X, pins("4 7")), pins("4 7")}, 6));
    const nlohmann::json leaves = jsonOf({makeGame(downs)})["leaves"];
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0]["pins"], (nlohmann::json{4, 7}));
    EXPECT_EQ(leaves[0]["left"], 6);
    EXPECT_EQ(leaves[0]["converted"], 6);
    EXPECT_EQ(leaves[1]["pins"], (nlohmann::json{10}));
    EXPECT_EQ(leaves[1]["converted"], 0);
    EXPECT_EQ(leaves[2]["pins"], (nlohmann::json{7}));
    EXPECT_EQ(leaves[0]["split"], false);
}

// The sheet's own scoring and the history's agree on every game.
TEST(HistoryFigures, ScoreMatchesTheSheetOnRandomGames) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        startMatch();
        std::vector<uint16_t> downs;
        ScoreSheet& sheet = game.match.sheets[0];
        while (!sheet.finished) {
            // Knock a random part of the standing pins, often all of them.
            const uint16_t standing = standingNext(downs);
            const auto down =
                static_cast<uint16_t>(random() % 3 == 0 ? standing : random() & standing);
            downs.push_back(down);
            recordBall(std::popcount(down));
            if (game.match.awaitingContinue) {
                continueAfterRoll();
            }
        }
        const std::vector<HistoryBall> b = balls(downs);
        EXPECT_EQ(scoreOfBalls(b), std::optional<int32_t>(sheet.totals[9])) << "round " << round;
    }
}

// --- the lines and the file ---------------------------------------------------------

namespace {

class HistoryFile : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zandrel-history-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / HISTORY_FILE_NAME).string();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
    bool append(const HistoryGame& g) const {
        int error = 0;
        const bool good = appendHistoryGame(path, g, error);
        EXPECT_TRUE(good) << error;
        return good;
    }

    fs::path dir;
    std::string path;
};

// A game line with one field replaced by raw JSON text.
std::string lineWith(const HistoryGame& g, const std::string& key, const std::string& value) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(historyGameLine(g));
    j[key] = nlohmann::ordered_json::parse(value);
    return j.dump();
}

} // namespace

TEST_F(HistoryFile, LineKeepsEveryBallAndStroke) {
    HistoryGame g = makeGame(allSpares());
    g.balls[3].points = {{10, 150}, {12, 140}, {15, 120}};
    g.balls[3].lateralSpeed = -77;
    g.balls[3].hook = 12;
    const std::string line = historyGameLine(g);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    HistoryGame back;
    std::string reason;
    ASSERT_TRUE(parseHistoryGame(line, back, reason)) << reason;
    EXPECT_EQ(back.id, g.id);
    EXPECT_EQ(back.score, 190);
    ASSERT_EQ(back.balls.size(), g.balls.size());
    EXPECT_EQ(back.balls[3].standing, g.balls[3].standing);
    EXPECT_EQ(back.balls[3].down, g.balls[3].down);
    EXPECT_EQ(back.balls[3].lateralSpeed, -77);
    EXPECT_EQ(back.balls[3].hook, 12);
    ASSERT_EQ(back.balls[3].points.size(), 3u);
    EXPECT_EQ(back.balls[3].points[2].y, 120);
    // Pins are written as standard pin numbers.
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["balls"][1]["standing"], (nlohmann::json{10}));
    EXPECT_EQ(j["balls"][1]["down"], (nlohmann::json{10}));
    EXPECT_EQ(j["balls"][0]["frame"], 1);
    EXPECT_EQ(j["balls"][20]["ball"], 3);
}

TEST_F(HistoryFile, BadLinesAreSkippedByNumber) {
    const HistoryGame good = makeGame(repeat({X}, 12));
    HistoryGame other = makeGame(allSpares());
    std::string tooHigh = historyGameLine(other);
    tooHigh.replace(tooHigh.find("\"score\":190"), 11, "\"score\":301");
    std::string pinEleven = historyGameLine(other);
    pinEleven.replace(pinEleven.find("\"down\":[10]"), 11, "\"down\":[11]");
    std::string notStanding = historyGameLine(other);
    notStanding.replace(notStanding.find("\"down\":[10]"), 11, "\"down\":[9]");
    const std::string lines[] = {
        "{\"id\": \"1\", this is not json",       // 2
        lineWith(other, "version", "2"),          // 3
        tooHigh,                                  // 4
        lineWith(other, "score", "189"),          // 5
        pinEleven,                                // 6
        notStanding,                              // 7
        lineWith(good, "future_field", "[1, 2]"), // 8: kept, the field ignored
        historyGameLine(good),                    // 9: the same id again
    };
    std::string text = historyHeaderLine() + "\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    write(text);
    const HistoryRead read = readHistoryFile(path);
    ASSERT_EQ(read.games.size(), 1u);
    EXPECT_EQ(read.games[0].score, 300);
    ASSERT_EQ(read.problems.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(read.problems[i].rfind("line " + std::to_string(i + 2) + ": ", 0), 0u)
            << read.problems[i];
    }
    EXPECT_EQ(read.problems[6].rfind("line 9: ", 0), 0u);
    EXPECT_NE(read.problems[2].find("300"), std::string::npos);
    EXPECT_NE(read.problems[3].find("match"), std::string::npos);
    // Reading never rewrites the file.
    EXPECT_EQ(contents(), text);
}

TEST_F(HistoryFile, AppendsOnceWithItsHeader) {
    EXPECT_TRUE(readHistoryFile(path).readable);
    EXPECT_FALSE(readHistoryFile(path).exists);
    const HistoryGame a = makeGame(repeat({X}, 12));
    const HistoryGame b = makeGame(allSpares());
    const uint32_t saved = filesSavedCount();
    ASSERT_TRUE(append(a));
    ASSERT_TRUE(append(b));
    EXPECT_EQ(filesSavedCount(), saved + 2); // each line reached the disk
    ASSERT_TRUE(append(a));                  // already there: nothing is added
    const std::string text = contents();
    EXPECT_EQ(text,
              historyHeaderLine() + "\n" + historyGameLine(a) + "\n" + historyGameLine(b) + "\n");
    const HistoryRead read = readHistoryFile(path);
    EXPECT_TRUE(read.problems.empty());
    ASSERT_EQ(read.games.size(), 2u);
    EXPECT_EQ(read.games[1].id, b.id);
}

// A history past a megabyte keeps the index of its ids beside it. A game
// already there is never added again, whether the index is fresh, damaged,
// missing or made before the file changed; and a game the index names but the
// file does not hold is added all the same.
TEST_F(HistoryFile, LongHistoryKnowsItsIdsThroughAnIndexItNeverTrusts) {
    std::string text = historyHeaderLine() + "\n";
    const HistoryGame first = makeGame(allSpares());
    text += historyGameLine(first) + "\n";
    while (text.size() < (1u << 20) + 1000) {
        text += historyGameLine(makeGame(repeat({X}, 12))) + "\n";
    }
    write(text);
    const std::string index = path + ".ids";
    const auto appendedOnce = [&](const HistoryGame& g) {
        const std::string before = contents();
        EXPECT_TRUE(append(g));
        EXPECT_EQ(contents(), before + historyGameLine(g) + "\n");
        const std::string after = contents();
        EXPECT_TRUE(append(g)); // the index is fresh now
        EXPECT_EQ(contents(), after);
    };
    const HistoryGame a = makeGame(allSpares());
    appendedOnce(a);
    EXPECT_TRUE(fs::exists(index));
    std::string now = contents();
    EXPECT_TRUE(append(first));
    EXPECT_EQ(contents(), now) << "a game from before the index";

    // Another writer adds a line: the index no longer describes the file.
    const HistoryGame c = makeGame(allSpares());
    std::ofstream(path, std::ios::binary | std::ios::app) << historyGameLine(c) << "\n";
    now = contents();
    EXPECT_TRUE(append(c));
    EXPECT_EQ(contents(), now);

    for (const std::string& damage : {std::string("rubbish"), std::string()}) {
        std::ofstream(index, std::ios::binary) << damage;
        EXPECT_TRUE(append(a));
        EXPECT_EQ(contents(), now) << "index \"" << damage << "\"";
    }
    fs::remove(index);
    EXPECT_TRUE(append(c));
    EXPECT_EQ(contents(), now);

    // The index names d, but an edit that kept the file's size and time took
    // d's id out of it: d is added again rather than lost.
    const HistoryGame d = makeGame(allSpares());
    appendedOnce(d);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    std::string edited = contents();
    const size_t at = edited.rfind("{\"id\":\"") + 7;
    edited[at] = edited[at] == 'f' ? 'e' : 'f';
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << edited;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_TRUE(append(d));
    EXPECT_EQ(contents(), edited + historyGameLine(d) + "\n");
    const HistoryRead read = readHistoryFile(path, false);
    EXPECT_TRUE(read.problems.empty());
}

TEST_F(HistoryFile, TornLastLineIsIgnoredThenCutAway) {
    const HistoryGame a = makeGame(repeat({X}, 12));
    const HistoryGame b = makeGame(allSpares());
    const std::string whole = historyHeaderLine() + "\n" + historyGameLine(a) + "\n";
    const std::string torn = historyGameLine(b).substr(0, 40);
    write(whole + torn);
    const HistoryRead read = readHistoryFile(path);
    ASSERT_EQ(read.games.size(), 1u);
    EXPECT_EQ(read.wholeBytes, whole.size());
    ASSERT_TRUE(append(b));
    EXPECT_EQ(contents(), whole + historyGameLine(b) + "\n");
    // A header torn before its newline leaves nothing: the file starts again.
    write(historyHeaderLine().substr(0, 10));
    ASSERT_TRUE(append(a));
    EXPECT_EQ(contents(), historyHeaderLine() + "\n" + historyGameLine(a) + "\n");
}

// A last line that lost only its newline (an editor, a copy) is a whole game:
// it is read, seen by the id check, and kept, its newline added by the next
// append. Only a line that is really incomplete is cut.
TEST_F(HistoryFile, ALastGameWithoutItsNewlineIsKept) {
    const HistoryGame a = makeGame(repeat({X}, 12));
    const HistoryGame b = makeGame(allSpares());
    const HistoryGame c = makeGame(repeat({pins("1 2 3")}, 20));
    const std::string start = historyHeaderLine() + "\n" + historyGameLine(a) + "\n";
    write(start + historyGameLine(b));
    const HistoryRead read = readHistoryFile(path);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    ASSERT_EQ(read.games.size(), 2u);
    EXPECT_EQ(read.games[1].id, b.id);
    ASSERT_TRUE(append(b)); // already there: nothing is added, nothing cut
    EXPECT_EQ(contents(), start + historyGameLine(b));
    ASSERT_TRUE(append(c));
    EXPECT_EQ(contents(), start + historyGameLine(b) + "\n" + historyGameLine(c) + "\n");
    // A line that is valid JSON but no whole game is still cut short.
    const std::string notAGame = "{\"id\":\"00000000000000ff\"}";
    write(start + notAGame);
    EXPECT_EQ(readHistoryFile(path).problems,
              std::vector<std::string>{"line 3: cut short, ignored"});
    ASSERT_TRUE(append(b));
    EXPECT_EQ(contents(), start + historyGameLine(b) + "\n");
}

// A line far longer than any game is skipped without being held: the reader's
// memory stays bounded by a sane line, not by the longest one, and the figures
// come from the rest.
TEST_F(HistoryFile, AnOverlongLineIsSkippedWithoutBeingHeld) {
    const HistoryGame a = makeGame(repeat({X}, 12));
    const HistoryGame b = makeGame(allSpares());
    const std::string huge(64u << 20, 'x');
    // The body's line, then the header's own (a file that is then no history).
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "the header line" : "a game line");
        {
            std::ofstream out(path, std::ios::binary);
            if (header) {
                out << "{\"format\":\"zandrel-history\",\"version\":1,\"x\":\"" << huge << "\"}\n";
            } else {
                out << historyHeaderLine() << "\n"
                    << historyGameLine(a) << "\n{\"id\":\"" << huge << "\"}\n";
            }
            out << historyGameLine(b) << "\n";
        }
        // Measured in a child process of its own: the most memory it ever held.
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            const HistoryRead read = readHistoryFile(path, false);
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            const long grown = after.ru_maxrss - before.ru_maxrss; // KiB
            const long figures[3] = {grown, static_cast<long>(read.games.size()),
                                     static_cast<long>(read.problems.size())};
            (void)!::write(report[1], figures, sizeof figures);
            if (!read.problems.empty()) {
                (void)!::write(report[1], read.problems[0].data(), read.problems[0].size());
            }
            _exit(0);
        }
        ::close(report[1]);
        long figures[3] = {};
        ASSERT_EQ(::read(report[0], figures, sizeof figures), static_cast<ssize_t>(sizeof figures));
        char said[200] = {};
        const ssize_t n = ::read(report[0], said, sizeof said - 1);
        ::close(report[0]);
        waitpid(child, nullptr, 0);
        EXPECT_LT(figures[0], 24L << 10) << "KiB held beyond the start";
        EXPECT_EQ(figures[1], header ? 0 : 2);
        EXPECT_EQ(figures[2], 1);
        EXPECT_EQ(std::string(said, n > 0 ? static_cast<size_t>(n) : 0),
                  header ? "line 1: longer than 1 MiB, not read"
                         : "line 3: longer than 1 MiB, skipped");
    }
}

TEST_F(HistoryFile, ForeignFilesAreNeitherReadNorAddedTo) {
    const HistoryGame a = makeGame(repeat({X}, 12));
    for (const std::string& text : {std::string("{\"format\":\"zandrel-history\",\"version\":9}\n"),
                                    std::string("hello\n") + historyGameLine(a) + "\n"}) {
        write(text);
        const HistoryRead read = readHistoryFile(path);
        EXPECT_TRUE(read.games.empty());
        EXPECT_EQ(read.problems.size(), 1u);
        EXPECT_EQ(read.problems.at(0).rfind("line 1: ", 0), 0u);
        int error = 0;
        EXPECT_FALSE(appendHistoryGame(path, a, error));
        EXPECT_EQ(error, NOT_A_HISTORY);
        EXPECT_EQ(contents(), text);
    }
    // A folder in the history's place cannot be written.
    fs::remove(path);
    fs::create_directory(path);
    int error = 0;
    EXPECT_FALSE(appendHistoryGame(path, a, error));
    EXPECT_NE(error, 0);
    EXPECT_EQ(readHistoryFile(path).problems, std::vector<std::string>{"cannot be read"});
    // Nor is a pipe read: opening one would wait for a writer that never comes.
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const HistoryRead pipe = readHistoryFile(path);
    EXPECT_TRUE(pipe.games.empty());
    EXPECT_FALSE(pipe.appendable);
    EXPECT_EQ(pipe.problems, std::vector<std::string>{"cannot be read"});
}

// A history of several megabytes is read in parts and through a buffer smaller
// than the file: every line keeps its number, whichever part or refill it falls
// in, a line of nearly the 1 MiB bound is read whole, and one beyond it is
// skipped and named.
TEST_F(HistoryFile, LongHistoryKeepsEveryLineAndItsNumber) {
    std::string text = historyHeaderLine() + "\n";
    int line = 1;
    std::vector<uint64_t> kept;
    std::vector<int> badLines;
    int overlong = 0;
    const auto add = [&](const std::string& body) {
        text += body + "\n";
        line += 1;
    };
    for (int i = 0; i < 3000; ++i) {
        if (i % 97 == 13) {
            add("{\"id\": broken");
            badLines.push_back(line);
        } else if (i == 1600) {
            const HistoryGame g = makeGame(allSpares());
            add(lineWith(g, "future_field", "\"" + std::string(3u << 20, 'x') + "\""));
            badLines.push_back(line);
            overlong = line;
        } else if (i % 131 == 7) {
            add(i % 2 ? "" : " \t");
        } else {
            const HistoryGame g = makeGame(i % 2 ? repeat({X}, 12) : allSpares());
            kept.push_back(g.id);
            // One game carries a field that takes it to nearly the bound.
            add(i == 1500
                    ? lineWith(g, "future_field", "\"" + std::string((1u << 20) - 8000, 'x') + "\"")
                    : historyGameLine(g));
        }
    }
    const std::string torn = "{\"id\":\"ff";
    text += torn;
    write(text);
    ASSERT_GT(text.size(), 8u << 20);
    for (const HistoryRead& read : {readHistoryFile(path, false), parseHistory(text, false)}) {
        ASSERT_EQ(read.games.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            ASSERT_EQ(read.games[i].id, kept[i]) << i;
        }
        ASSERT_EQ(read.problems.size(), badLines.size() + 1);
        for (size_t i = 0; i < badLines.size(); ++i) {
            EXPECT_EQ(read.problems[i],
                      "line " + std::to_string(badLines[i]) +
                          (badLines[i] == overlong ? ": longer than 1 MiB, skipped"
                                                   : ": not valid JSON"));
        }
        EXPECT_EQ(read.problems.back(),
                  "line " + std::to_string(line + 1) + ": cut short, ignored");
        EXPECT_EQ(read.wholeBytes, text.size() - torn.size());
    }
}

// `ended` is read strictly as an ISO 8601 UTC date and time: any other text
// makes the line bad, so no crafted text reaches an export. Its fraction may
// have from none to nine digits (a line from another tool, or from the board
// before it kept three), read to the millisecond as the game writes it.
TEST_F(HistoryFile, EndedIsReadOnlyAsAnIsoDate) {
    const HistoryGame good = makeGame(repeat({X}, 12));
    const struct {
        const char* given;
        const char* read;
    } fractions[] = {
        {"2024-05-06T09:00:00Z", "2024-05-06T09:00:00.000Z"},
        {"2024-05-06T09:00:00.5Z", "2024-05-06T09:00:00.500Z"},
        {"2024-05-06T09:00:00.123456789Z", "2024-05-06T09:00:00.123Z"},
    };
    for (const auto& f : fractions) {
        HistoryGame g = makeGame(allSpares());
        g.ended = f.given;
        const std::string line = historyGameLine(g);
        const HistoryRead read = parseHistory(historyHeaderLine() + "\n" + line + "\n");
        ASSERT_EQ(read.games.size(), 1u) << f.given;
        EXPECT_EQ(read.games[0].ended, f.read);
        HistoryGame parsed;
        std::string reason;
        ASSERT_TRUE(parseHistoryGame(line, parsed, reason)) << f.given << ": " << reason;
        EXPECT_EQ(parsed.ended, f.read);
    }
    const char* const refused[] = {
        "=HYPERLINK(\"http://x\")",
        "+1",
        "@SUM(A1)",
        "2026-03-14T09:26:53.589Z,x",
        "2026-03-14T09:26:53.589Z\nrow",
        "2026-03-14",
        "2026-02-30T09:26:53.589Z",
        "2026-03-14T24:00:00.000Z",
        "2026-03-14 09:26:53.589Z",
        "2026-03-14T09:26:53.Z",
        "2026-03-14T09:26:53.1234567890Z",
        "2026-03-14T09:26:53.589",
    };
    std::string text = historyHeaderLine() + "\n" + historyGameLine(good) + "\n";
    for (const char* ended : refused) {
        HistoryGame g = makeGame(allSpares());
        g.ended = ended;
        text += historyGameLine(g) + "\n";
    }
    write(text);
    const HistoryRead read = readHistoryFile(path);
    ASSERT_EQ(read.games.size(), 1u);
    EXPECT_EQ(read.games[0].ended, good.ended);
    ASSERT_EQ(read.problems.size(), std::size(refused));
    for (size_t i = 0; i < read.problems.size(); ++i) {
        EXPECT_EQ(read.problems[i],
                  "line " + std::to_string(i + 3) + ": \"ended\" is not an ISO 8601 UTC time")
            << refused[i];
    }
}

// The rows are RFC 4180: a cell holding a comma, a quote or a line break is
// quoted, so every row keeps its twelve cells; a free-text cell that a
// spreadsheet would run as a formula starts with '. Initials (a blank is "-")
// and pen points (a negative x) are not free text and stay as they are.
TEST(HistoryCsv, CellsAreQuotedAndFormulasDisarmed) {
    HistoryGame g = history_fixture::makeGame(repeat({X}, 12), "-AB");
    g.balls.resize(1);
    g.balls[0].points = {{-5, 3}, {7, -2}};
    const struct {
        const char* ended;
        const char* cell;
    } cases[] = {
        {"2026-03-14T09:26:53.589Z", "2026-03-14T09:26:53.589Z"},
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=a,b", "\"'=a,b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ended);
        g.ended = c.ended;
        const std::string csv = ballsCsv({&g});
        const std::string row = csv.substr(csv.find('\n') + 1);
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(g.id));
        EXPECT_EQ(row, std::string(id) + "," + c.cell +
                           ",1,-AB,1,1,1 2 3 4 5 6 7 8 9 10,1 2 3 4 5 6 7 8 9 10,20480,0,0,"
                           "-5:3 7:-2\n");
    }
}

namespace {

// The games of a read as their lines without pen points, and its problems.
std::vector<std::string> withoutPoints(HistoryRead read) {
    std::vector<std::string> out = read.problems;
    for (HistoryGame& g : read.games) {
        for (HistoryBall& b : g.balls) {
            b.points.clear();
        }
        out.push_back(historyGameLine(g));
    }
    return out;
}

// Read without the pen points, a history gives the same games and the same
// problems as read with them.
void expectSameWithoutPoints(const std::string& text) {
    const HistoryRead whole = parseHistory(text, true);
    EXPECT_EQ(withoutPoints(parseHistory(text, false)), withoutPoints(whole));
}

} // namespace

// The figures read the history without the pen points, which the reader then
// leaves out before parsing where they are written as the game writes them.
// Any list, written so or otherwise, still makes a line good or bad exactly as
// when the points are read, and one in a text or an unknown field changes
// nothing else.
TEST(HistoryWithoutPoints, ReadsEveryLineAsWithThem) {
    const HistoryGame g = makeGame(allSpares());
    const std::string line = historyGameLine(g);
    const std::string KEY = "\"points\":";
    const size_t at = line.find(KEY) + KEY.size();
    const size_t length = line.find("]]", at) + 2 - at;
    ASSERT_EQ(line.substr(at, length), "[[60,150],[61,120]]");
    std::string many = "[";
    for (int i = 0; i < static_cast<int>(STROKE_POINTS); ++i) {
        many +=
            (i ? ",[" : "[") + std::to_string(i) + ",-" + std::to_string(i * 7919 % 100000) + "]";
    }
    const std::string lists[] = {
        "[]",
        "[[1,2]]",
        "[[-1,-2],[0,0]]",
        "[[1234567,-7654321],[9,10]]",
        "[[12345678,1]]",   // eight digits: left to the reader, good
        "[[1073741825,0]]", // out of the points' range
        "[[1.5,2]]",
        "[[-0,1]]",
        "[[01,2]]",
        "[[1,2],]",
        "[[1,2,3]]",
        "[[1],[2,3]]",
        "[[1,2]",
        "[[1,2] ,[3,4]]",
        "[ [1,2]]",
        "[[1,2],[3,4]],\"x\":[[5,6]]",
        "[[\"1\",2]]",
        "[[1,2]]]",
        "[[1,2],[3,4]",
        "[[1,-],[2,3]]",
        "[[--1,2]]",
        "[[1,2],[3,4]]x",
        "[[1,2][3,4]]",
        "[[1,2],,[3,4]]",
        "[1,2]",
        "[[[1,2]]]",
        many.substr(0, many.rfind(",[")) + "]",
        many + "]",
        "{\"a\":[[1,2]]}",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list.substr(0, 60));
        std::string changed = line;
        changed.replace(at, length, list);
        std::string text = historyHeaderLine() + "\n" + changed + "\n";
        // Written raw, so that a list that is not JSON stays as it is.
        text += "{\"note\":\"\\\"points\\\":" + list + "\"," + line.substr(1) + "\n";
        text += "{\"points\":" + list + "," + line.substr(1) + "\n";
        expectSameWithoutPoints(text);
    }
    // Every ball's list, its bytes changed at random from the few a list is
    // written with and some it never holds.
    std::mt19937 random(11);
    const std::string bytes = "[],-0123456789 \"x.";
    std::string text = historyHeaderLine() + "\n";
    for (int i = 0; i < 3000; ++i) {
        HistoryGame h = makeGame(allSpares());
        for (HistoryBall& b : h.balls) {
            b.points = {{static_cast<int32_t>(random() % 200) - 20, 150},
                        {static_cast<int32_t>(random() % 2000000), -4}};
        }
        std::string mangled = historyGameLine(h);
        for (auto n = random() % 3 + 1; n > 0; --n) {
            size_t place = mangled.find(KEY, random() % mangled.size());
            place = place == std::string::npos ? mangled.find(KEY) : place;
            mangled[place + KEY.size() + 1 + random() % 12] = bytes[random() % bytes.size()];
        }
        text += mangled + "\n";
    }
    expectSameWithoutPoints(text);
}

namespace {

// The line as the full reader reads it, its pen points left out unless kept;
// "refused" when it does not read.
std::string readFully(const std::string& line, bool keepPoints) {
    HistoryGame g;
    std::string reason;
    if (!parseHistoryGame(line, g, reason)) {
        return "refused";
    }
    for (HistoryBall& b : g.balls) {
        if (!keepPoints) {
            b.points.clear();
        }
    }
    return historyGameLine(g);
}

// The same by the reader of the game's own layout; "refused" when it gives up.
std::string readAsWritten(const std::string& line, bool keepPoints) {
    HistoryGame g;
    return readWrittenGameLine(line, g, keepPoints) ? historyGameLine(g) : "refused";
}

// The lines the game writes: a bowler's balls with everything that decided
// them, a computer's with the lane only, and the older lines with neither;
// strokes long and short, numbers at their bounds.
std::vector<HistoryGame> writtenGames() {
    std::vector<HistoryGame> games;
    games.push_back(makeGame(allSpares()));
    HistoryGame bowler = makeGame(repeat({X}, 12));
    for (HistoryBall& b : bowler.balls) {
        b.carriesStroke = true;
        b.carriesLane = true;
        b.penDown = {61, 150};
        b.penUp = {-3, 1234567};
        b.oil = 8;
        b.strokeDifficulty = 1;
        b.tableDifficulty = 0;
    }
    bowler.balls[0].points.clear();
    bowler.balls[1].points.clear();
    for (int i = 0; i < static_cast<int>(STROKE_POINTS) - 1; ++i) {
        bowler.balls[1].points.push_back({i * 5419, -i});
    }
    bowler.balls[2].points = {{1 << 30, -(1 << 30)}, {12345678, 0}};
    bowler.balls[2].lateral = -(1 << 30);
    bowler.balls[2].hook = 1 << 30;
    games.push_back(bowler);
    HistoryGame computer = makeGame(repeat({THREE, FOUR}, 10), "---", 1);
    computer.type = "computer";
    computer.computer = true;
    computer.seat = 2;
    computer.throwDifficulty = 8;
    computer.opponentDifficulty = 8;
    for (HistoryBall& b : computer.balls) {
        b.carriesLane = true;
        b.oil = 1;
        b.tableDifficulty = 8;
    }
    games.push_back(computer);
    return games;
}

} // namespace

// A history's lines are read first as the game writes them, without a JSON
// parser. Every line the game writes is read so, the same as the full reader
// reads it.
TEST(HistoryWrittenLine, ReadsTheGamesOwnLinesAsTheFullReader) {
    for (const HistoryGame& g : writtenGames()) {
        const std::string line = historyGameLine(g);
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(line.substr(0, 80) + (keep ? " with points" : " without"));
            const std::string full = readFully(line, keep);
            ASSERT_NE(full, "refused");
            EXPECT_EQ(readAsWritten(line, keep), full);
            if (keep) {
                EXPECT_EQ(full, line);
            }
        }
    }
}

// It takes only what the full reader reads the same: a line written any other
// way, or with a value the full reader refuses, is left to that reader, which
// reads it or names what is wrong.
TEST(HistoryWrittenLine, TakesNothingTheFullReaderReadsOtherwise) {
    const std::string line = historyGameLine(writtenGames()[1]);
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = line;
        const size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
    };
    // JSON the full reader reads, written otherwise: read through it.
    const std::string readable[] = {
        with("\"seat\":1", "\"seat\" : 1"),
        with("\"initials\":\"ABC\"", "\"initials\":\"\\u0041BC\""),
        with("\"type\":\"one\",\"seat\":1", "\"seat\":1,\"type\":\"one\""),
        with("\"hook\":0", "\"hook\":0,\"spin\":[1.5]"),
        with("\"lateral\":20480", "\"lateral\":-0"),
        line + "\r",
        line + " ",
    };
    for (const std::string& text : readable) {
        SCOPED_TRACE(text.substr(0, 120));
        EXPECT_EQ(readAsWritten(text, true), "refused");
        ASSERT_NE(readFully(text, true), "refused");
        const HistoryRead read = parseHistory(historyHeaderLine() + "\n" + text + "\n");
        EXPECT_TRUE(read.problems.empty()) << read.problems[0];
        ASSERT_EQ(read.games.size(), 1u);
        EXPECT_EQ(historyGameLine(read.games[0]), readFully(text, true));
    }
    // Values the full reader refuses, in the layout as written.
    const std::string refused[] = {
        with("\"seat\":1", "\"seat\":3"),
        with("\"score\":300", "\"score\":299"),
        with("\"oil\":4", "\"oil\":9"),
        with("\"initials\":\"ABC\"", "\"initials\":\"AbC\""),
        with("\"standing\":[1,2,", "\"standing\":[1,1,2,"),
        with("\"down\":[1,2,3,4,5,6,7,8,9,10]", "\"down\":[11]"),
        with("\"lateral\":20480", "\"lateral\":1073741825"),
        with("\"lateral\":20480", "\"lateral\":20480.0"),
        with("\"lateral\":20480", "\"lateral\":2e4"),
        with("\"lateral\":20480", "\"lateral\":020480"),
        with(",\"stroke_difficulty\":1", ""),
        with("\"table_difficulty\":0", "\"table_difficulty\":9"),
        with("\"points\":[]", "\"points\":[[1,2],]"),
        with("]}", "]}x"),
        with("[1072962,-198]]", "[1072962,-198],[0,0]]"), // one pen point too many
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text.substr(0, 120));
        EXPECT_EQ(readAsWritten(text, true), "refused");
        EXPECT_EQ(readAsWritten(text, false), "refused");
        EXPECT_EQ(readFully(text, true), "refused");
    }
    // Lines changed at random, a few bytes anywhere, from those a line is
    // written with and some it never holds: whatever is read as written is
    // read the same by the full reader.
    std::mt19937 random(23);
    const std::string bytes = "{}[],:\"\\ -.0123456789eEtrufalsnx\x7f\xc3";
    int changedButRead = 0;
    for (const HistoryGame& g : writtenGames()) {
        const std::string written = historyGameLine(g);
        for (int i = 0; i < 4000; ++i) {
            std::string mangled = written;
            for (auto n = random() % 3 + 1; n > 0; --n) {
                const size_t place = random() % mangled.size();
                const char byte = bytes[random() % bytes.size()];
                switch (random() % 3) {
                case 0:
                    mangled[place] = byte;
                    break;
                case 1:
                    mangled.insert(place, 1, byte);
                    break;
                default:
                    mangled.erase(place, 1);
                }
            }
            for (const bool keep : {true, false}) {
                const std::string asWritten = readAsWritten(mangled, keep);
                if (asWritten != "refused") {
                    ASSERT_EQ(asWritten, readFully(mangled, keep)) << mangled;
                    changedButRead += mangled != written;
                }
            }
        }
    }
    // Some changes keep a good line (another number, another pin order): the
    // reader met them, not only refusals.
    EXPECT_GT(changedButRead, 0);
}
