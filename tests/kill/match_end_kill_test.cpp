// A finished match killed at each rename and each file sync of its run (the
// program itself under strace, which sends SIGKILL as that call begins), then
// started again with a script that only quits: every game that the saved match
// shows finished is in the history exactly once, as an unkilled run writes
// it, and a finished match's games are in the high-score table where an
// unkilled run puts them. A second start changes neither.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/game_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of a run under strace: LeakSanitizer cannot look at a
// process that is already traced, and a killed run has nothing to report.
std::vector<std::string> tracedEnvironment() {
    std::vector<std::string> out;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
            asan = std::string(*e) + ":detect_leaks=0";
        } else {
            out.emplace_back(*e);
        }
    }
    out.push_back(asan);
    return out;
}

struct Ended {
    bool killed;
    int status; // the exit status when not killed
};

// Runs a program with standard output and error in outputs; waits for it.
Ended run(const std::vector<std::string>& args, const fs::path& output, bool traced) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    static const std::vector<std::string> tracedEnv = tracedEnvironment();
    std::vector<char*> envp;
    if (traced) {
        for (const std::string& e : tracedEnv) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), traced ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return {false, -1};
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // strace ends itself with the signal that ended the program.
    if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
        (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) {
        return {true, 0};
    }
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::vector<std::string> game(const fs::path& script, const fs::path& folder,
                              const std::string& clock = "12:00:00.000") {
    return {ZANDREL_PROGRAM, "--headless",    "--script", script.string(),
            "--data-dir",    folder.string(), "--clock",  clock};
}

// A program under strace, its threads too, writing what it saw to output.
// Not with --seccomp-bpf: with it, kills at later calls never came.
std::vector<std::string> traced(const std::string& output, const std::vector<std::string>& rules,
                                const std::vector<std::string>& program) {
    std::vector<std::string> args = {ZANDREL_STRACE, "-f", "-o", output};
    for (const std::string& rule : rules) {
        args.push_back("-e");
        args.push_back(rule);
    }
    args.insert(args.end(), program.begin(), program.end());
    return args;
}

// The history's game lines (the header left out), each parsed.
std::vector<json> historyGames(const fs::path& folder) {
    std::vector<json> games;
    std::istringstream in(readAll(folder / "zdhistory.jsonl"));
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line, nullptr, false);
        if (!j.contains("format")) {
            games.push_back(std::move(j));
        }
    }
    return games;
}

MatchRecord matchOf(const fs::path& folder) {
    MatchRecord m{};
    const std::string bytes = readAll(folder / "zdsave0.dat");
    if (bytes.size() == sizeof m) {
        std::memcpy(&m, bytes.data(), sizeof m);
    }
    return m;
}

struct Case {
    const char* name;
    const char* script; // in tests/kill/
    // The system calls killed at, whichever of them the run makes.
    std::vector<std::string> calls;
};

const std::vector<std::string> RENAMES = {"rename", "renameat", "renameat2"};
const std::vector<std::string> SYNCS = {"fsync", "fdatasync"};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class MatchEndKill : public testing::TestWithParam<Case> {
  protected:
    fs::path root;
    fs::path script;
    fs::path quit;
    std::vector<json> games; // an unkilled run's history, one line a seat
    std::string table;       // and its high-score table
    std::string freshTable;  // the table of a first start

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root = fs::path(testing::TempDir()) /
               ("match_end_kill_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        script = root / "script.txt";
        quit = root / "quit.txt";
        fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "tests" / "kill" / GetParam().script, script);
        std::ofstream(quit) << "quit\n";

        const fs::path whole = root / "whole";
        ASSERT_EQ(run(game(script, whole), root / "whole.txt", false).status, 0);
        games = historyGames(whole);
        table = readAll(whole / "zdhs0.dat");
        const fs::path first = root / "first";
        ASSERT_EQ(run(game(quit, first), root / "first.txt", false).status, 0);
        freshTable = readAll(first / "zdhs0.dat");
        // The unkilled run is what every killed one is held to.
        const MatchRecord m = matchOf(whole);
        ASSERT_EQ(games.size(), static_cast<size_t>(m.playerCount));
        for (const json& g : games) {
            ASSERT_EQ(g["score"], 300);
        }
        ASSERT_NE(table, freshTable);
    }

    void TearDown() override {
        if (!HasFailure()) {
            fs::remove_all(root);
        }
    }

    // How many times the unkilled run makes each of the calls.
    std::map<std::string, int> callCounts() {
        const fs::path folder = root / "counted";
        const fs::path trace = root / "counted.strace";
        std::string calls;
        for (const std::string& c : GetParam().calls) {
            // "?": a call this machine does not have is left out.
            calls += (calls.empty() ? "?" : ",?") + c;
        }
        const Ended ended = run(traced(trace.string(), {"trace=" + calls}, game(script, folder)),
                                root / "counted.txt", true);
        EXPECT_FALSE(ended.killed);
        EXPECT_EQ(ended.status, 0) << readAll(root / "counted.txt");
        std::map<std::string, int> counts;
        const std::regex call("^(?:\\d+ +)?([a-z0-9]+)\\(");
        std::istringstream in(readAll(trace));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, call)) {
                counts[m[1]] += 1;
            }
        }
        return counts;
    }

    // The run killed at the nth call, then started twice: what is wrong, or nothing.
    std::string killedAt(const std::string& call, int nth) {
        const std::string tag = call + "_" + std::to_string(nth);
        const fs::path folder = root / tag;
        const std::vector<std::string> args = traced(
            "/dev/null",
            {"trace=" + call, "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(nth)},
            game(script, folder));
        if (!run(args, root / (tag + ".killed.txt"), true).killed) {
            return "the run was not killed";
        }
        // Another time of day: a line completed at the restart keeps the
        // moment its game ended.
        const fs::path output = root / (tag + ".restart.txt");
        const Ended restarted = run(game(quit, folder, "13:00:00.000"), output, false);
        if (restarted.killed || restarted.status != 0 || !readAll(output).empty()) {
            return "the restart ended with " + std::to_string(restarted.status) + ": " +
                   readAll(output);
        }
        std::string wrong;
        const MatchRecord m = matchOf(folder);
        const std::vector<json> found = historyGames(folder);
        bool finished = m.matchOver == 1;
        for (const json& g : games) {
            const int seat = g["seat"].get<int>() - 1;
            const bool over = m.sheets[seat].finished == 1;
            finished = finished && over;
            const auto times = std::count(found.begin(), found.end(), g);
            if (times != (over ? 1 : 0)) {
                wrong += "seat " + std::to_string(seat + 1) + (over ? " finished" : " playing") +
                         " is in the history " + std::to_string(times) + " times; ";
            }
        }
        if (found.size() > games.size()) {
            wrong += "the history holds " + std::to_string(found.size()) + " games; ";
        }
        const std::string restartedTable = readAll(folder / "zdhs0.dat");
        if (restartedTable != (finished ? table : freshTable)) {
            wrong += finished ? "the finished match's games are not in the table as an unkilled "
                                "run puts them; "
                              : "the table took games of a match not finished; ";
        }
        const std::string history = readAll(folder / "zdhistory.jsonl");
        const Ended again = run(game(quit, folder, "14:00:00.000"), output, false);
        if (again.status != 0 || readAll(folder / "zdhistory.jsonl") != history ||
            readAll(folder / "zdhs0.dat") != restartedTable) {
            wrong += "a second start changed the history or the table; ";
        }
        return wrong;
    }
};

TEST_P(MatchEndKill, EveryGameFinishedIsKeptOnceAtEveryCall) {
    const std::map<std::string, int> counts = callCounts();
    ASSERT_FALSE(counts.empty()) << "the run made none of the calls";
    std::vector<std::pair<std::string, int>> kills;
    for (const auto& [call, count] : counts) {
        for (int nth = 1; nth <= count; ++nth) {
            kills.emplace_back(call, nth);
        }
    }
    // A few runs side by side; each is mostly waiting on the other process.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < kills.size(); i = next++) {
                const std::string wrong = killedAt(kills[i].first, kills[i].second);
                if (!wrong.empty()) {
                    const std::lock_guard<std::mutex> hold(lock);
                    failures.push_back("killed at " + kills[i].first + " " +
                                       std::to_string(kills[i].second) + ": " + wrong);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::sort(failures.begin(), failures.end());
    for (const std::string& f : failures) {
        ADD_FAILURE() << f;
    }
    std::ostringstream seen;
    for (const auto& [call, count] : counts) {
        seen << call << " " << count << " ";
    }
    RecordProperty("kills", seen.str());
}

INSTANTIATE_TEST_SUITE_P(
    Match, MatchEndKill,
    testing::Values(Case{"OnePlayerRenames", "one_player_perfect.txt", RENAMES},
                    Case{"OnePlayerSyncs", "one_player_perfect.txt", SYNCS},
                    Case{"TwoPlayerRenames", "two_players_perfect.txt", RENAMES},
                    Case{"TwoPlayerSyncs", "two_players_perfect.txt", SYNCS}),
    [](const testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

} // namespace
