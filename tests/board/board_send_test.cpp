// zandrel --send against a real board on SQLite: every finished player's game
// is sent once and its final answer kept; a board that is down, busy (429) or
// that rejects a game (422) is told per game with the right exit status; the
// game's own files and lock are left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using board_test::BoardProcess;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct Sent {
    int status;
    std::vector<std::string> out;
};

class SendToBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch = fs::temp_directory_path() /
                  ("zandrel-send-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(scratch);
        fs::create_directories(data());
        // The golden scripts' games: five of players, one of the computer's.
        std::string history;
        for (const char* name :
             {"one_player", "varied_strokes", "versus_computer", "versus_human"}) {
            const auto lines = linesOf(
                readText(fs::path(ZANDREL_SOURCE_DIR) / "tests/golden" / name / "zdhistory.jsonl"));
            for (size_t i = history.empty() ? 0 : 1; i < lines.size(); ++i) {
                history += lines[i] + "\n";
            }
        }
        std::ofstream(data() / "zdhistory.jsonl") << history;
    }
    void TearDown() override { fs::remove_all(scratch); }

    fs::path data() const { return scratch / "data"; }

    std::unique_ptr<BoardProcess> startBoard(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--db", "sqlite:" + (scratch / "board.sqlite").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<BoardProcess>(args);
    }

    static std::string urlOf(const BoardProcess& board) {
        return "http://127.0.0.1:" + std::to_string(board.port());
    }

    Sent send(const std::string& arguments) {
        const std::string command = std::string(ZANDREL_PROGRAM) + " " + arguments + " 2>" +
                                    (scratch / "stderr.txt").string();
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        const int status = pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, linesOf(out)};
    }
    Sent sendTo(const std::string& url) {
        return send("--send " + url + " --data-dir " + data().string());
    }
    std::string told() const { return readText(scratch / "stderr.txt"); }

    std::vector<std::string> keptIds() const {
        std::vector<std::string> ids;
        const auto lines = linesOf(readText(data() / "zdsent.jsonl"));
        for (size_t i = 1; i < lines.size(); ++i) {
            ids.push_back(nlohmann::json::parse(lines[i])["id"]);
        }
        return ids;
    }

    fs::path scratch;
};

// The games posted to a board, as its log of requests tells them.
size_t postsIn(const std::string& log) {
    size_t posts = 0;
    for (size_t at = 0; (at = log.find("POST /api/games", at)) != std::string::npos; ++at) {
        ++posts;
    }
    return posts;
}

// The posts the board has logged, once it has logged `expected` of them or
// two seconds have passed: the board writes a request's line after its
// answer, so the sender may have its answer before the line is there.
size_t postsLogged(const BoardProcess& board, size_t expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (postsIn(board.log()) < expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return postsIn(board.log());
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

} // namespace

TEST_F(SendToBoard, EveryPlayersGameIsSentOnceAndItsAnswerKept) {
    const std::string history = readText(data() / "zdhistory.jsonl");
    // The game's own lock is held, as by a game running on the folder.
    ASSERT_TRUE(lockDataFolder((data().string() + "/").c_str(), nullptr));
    auto board = startBoard();
    const Sent first = sendTo(urlOf(*board));
    EXPECT_EQ(first.status, 0) << told();
    ASSERT_EQ(first.out.size(), 5u) << told();
    const std::vector<std::string> expected = {
        "01d3598470d4c50a 80 accepted, rank 1", "da999f89cf0d2617 85 accepted, rank 1",
        "ec3382d73ecd4e55 80 accepted, rank 2", "5841e13ccbb51885 80 accepted, rank 3",
        "1d777224b398e5d8 80 accepted, rank 4"};
    EXPECT_EQ(first.out, expected);
    // Again: nothing left to send, said so, and the board sees no further post.
    const Sent again = sendTo(urlOf(*board) + "/");
    EXPECT_EQ(again.status, 0) << told();
    EXPECT_TRUE(again.out.empty());
    EXPECT_EQ(told(), "zandrel: nothing to send: every game has its answer\n");
    EXPECT_EQ(postsLogged(*board, 5), 5u) << board->log();
    EXPECT_EQ(keptIds().size(), 5u);
    EXPECT_EQ(readText(data() / "zdhistory.jsonl"), history);
    EXPECT_TRUE(dataFolderLocked());
    releaseDataFolder();
}

TEST_F(SendToBoard, ABoardThatIsDownKeepsEveryGameWaitingUntilItIsUp) {
    std::string downUrl;
    {
        auto gone = startBoard();
        downUrl = urlOf(*gone);
    }
    const Sent down = sendTo(downUrl);
    EXPECT_EQ(down.status, 1);
    ASSERT_EQ(down.out.size(), 5u);
    for (const std::string& line : down.out) {
        EXPECT_NE(line.find(" waits: the board cannot be reached"), std::string::npos) << line;
    }
    EXPECT_TRUE(keptIds().empty());
    auto board = startBoard();
    const Sent up = sendTo(urlOf(*board));
    EXPECT_EQ(up.status, 0) << told();
    EXPECT_EQ(up.out.size(), 5u);
    EXPECT_EQ(keptIds().size(), 5u);
}

TEST_F(SendToBoard, ARejectedGameIsFinalAndABusyBoardLeavesTheRestWaiting) {
    // The first game's launch forged: the board rolls it again and says why.
    auto lines = linesOf(readText(data() / "zdhistory.jsonl"));
    nlohmann::json forged = nlohmann::json::parse(lines[1]);
    forged["balls"][0]["lateral"] = 20736;
    lines[1] = forged.dump();
    std::ofstream out(data() / "zdhistory.jsonl");
    for (const std::string& line : lines) {
        out << line << "\n";
    }
    out.close();
    // Two posts a minute from this address: the third is refused with 429.
    auto board = startBoard({"--rate", "2"});
    const Sent busy = sendTo(urlOf(*board));
    EXPECT_EQ(busy.status, 1) << told();
    ASSERT_EQ(busy.out.size(), 5u);
    EXPECT_EQ(busy.out[0], "01d3598470d4c50a 80 rejected: ball 1: its pen points give lateral "
                           "20480, not 20736");
    EXPECT_EQ(busy.out[1], "da999f89cf0d2617 85 accepted, rank 1");
    EXPECT_TRUE(startsWith(busy.out[2], "ec3382d73ecd4e55 80 waits: the board takes no more "
                                        "games from here for now (again in "))
        << busy.out[2];
    for (size_t i = 3; i < 5; ++i) {
        EXPECT_NE(busy.out[i].find(" waits: the board takes no more games"), std::string::npos);
    }
    // The rest were not posted: three posts in all.
    EXPECT_EQ(postsLogged(*board, 3), 3u) << board->log();
    EXPECT_EQ(keptIds(), (std::vector<std::string>{"01d3598470d4c50a", "da999f89cf0d2617"}));

    // The rejected game is not sent again: only the three waiting ones are.
    board.reset();
    auto open = startBoard({"--rate", "0"});
    const Sent rest = sendTo(urlOf(*open));
    EXPECT_EQ(rest.status, 0) << told();
    EXPECT_EQ(rest.out.size(), 3u);
}

// Any of the board's own links names it: its page, the page's link to watch a
// game. An address that is not a board's (404 or 405) sends nothing, keeps
// nothing and says so once, so that every game goes once the address is right.
TEST_F(SendToBoard, AnyLinkOfTheBoardWillDoAndAWrongAddressKeepsNothing) {
    auto board = startBoard();
    const Sent wrong = sendTo(urlOf(*board) + "/elsewhere/");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_EQ(told(), "zandrel: nothing sent to " + urlOf(*board) +
                          "/elsewhere/: no board answers at this address (it answered 405)\n");
    EXPECT_FALSE(fs::exists(data() / "zdsent.jsonl"));
    // One post, and no other game was tried (the board logs a request once
    // it has answered it).
    ASSERT_TRUE(board->waitFor("POST /elsewhere/api/games 405", std::chrono::seconds(5)));
    EXPECT_EQ(board->log().find("POST /elsewhere/api/games 405"),
              board->log().rfind("POST /elsewhere/api/games 405"))
        << board->log();

    const Sent page = sendTo(urlOf(*board) + "/board");
    EXPECT_EQ(page.status, 0) << told();
    EXPECT_EQ(page.out.size(), 5u) << told();
    EXPECT_EQ(keptIds().size(), 5u);
    // The page's own link to watch a game names the same board.
    fs::remove(data() / "zdsent.jsonl");
    const Sent watchLink = sendTo("'" + urlOf(*board) + "/?watch=01d3598470d4c50a&speed=2'");
    EXPECT_EQ(watchLink.status, 0) << told();
    ASSERT_EQ(watchLink.out.size(), 5u) << told();
    EXPECT_TRUE(startsWith(watchLink.out[0], "01d3598470d4c50a 80 accepted")) << watchLink.out[0];
}

// The sender's lock is taken as the game's is: a link in its place is never
// followed (nothing is made where it points) and the run fails, saying why;
// a folder it cannot write is named as such, not as another sender at work.
TEST_F(SendToBoard, TheLockIsNeverALinkAndAFolderThatCannotBeWrittenIsTold) {
    auto board = startBoard();
    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere / "made", data() / ".zdsend.lock");
    const Sent linked = sendTo(urlOf(*board));
    EXPECT_EQ(linked.status, 1);
    EXPECT_TRUE(linked.out.empty());
    EXPECT_FALSE(fs::exists(elsewhere / "made"));
    EXPECT_EQ(told(), "zandrel: cannot send from " + data().string() +
                          "/: its lock .zdsend.lock is not a regular file\n");
    EXPECT_EQ(postsIn(board->log()), 0u);
    fs::remove(data() / ".zdsend.lock");

    // A folder the sender may read but not write (root writes anywhere: the
    // sender then runs as nobody).
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(data(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const std::string as =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string command = as + ZANDREL_PROGRAM + std::string(" --send ") + urlOf(*board) +
                                " --data-dir " + data().string() + " 2>" +
                                (elsewhere / "told.txt").string();
    fs::permissions(elsewhere, fs::perms::all);
    const int status = std::system(command.c_str());
    fs::permissions(data(), fs::perms::owner_all);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(readText(elsewhere / "told.txt"),
              "zandrel: cannot send from " + data().string() +
                  "/: the folder cannot be written (.zdsend.lock: Permission denied)\n");
    EXPECT_EQ(postsIn(board->log()), 0u);
}

TEST_F(SendToBoard, UsageAndASenderAlreadyAtWork) {
    EXPECT_EQ(send("--send").status, 2);
    EXPECT_EQ(send("--send ftp://127.0.0.1/ --data-dir " + data().string()).status, 2);
    EXPECT_EQ(send("--send http://127.0.0.1:1 --bogus").status, 2);
    EXPECT_EQ(send("--send http://127.0.0.1:1 --data-dir " + (scratch / "none").string()).status,
              1);
    EXPECT_EQ(told(), "zandrel: cannot send from " + (scratch / "none").string() +
                          "/: there is no such folder\n");
    EXPECT_EQ(send("--send http://127.0.0.1: --data-dir " + data().string()).status, 2);
    EXPECT_EQ(told(), "zandrel: --send needs the board's address, http:// or https://, a host "
                      "and any port from 1 to 65535, not 'http://127.0.0.1:' (try --help)\n");
    // Another sender holds the sender's lock: nothing is sent.
    const int fd = ::open((data() / ".zdsend.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const Sent busy = sendTo("http://127.0.0.1:1");
    ::close(fd);
    EXPECT_EQ(busy.status, 1);
    EXPECT_TRUE(busy.out.empty());
    EXPECT_NE(told().find("another sending to the board is under way"), std::string::npos)
        << told();
}
