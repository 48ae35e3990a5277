// A match with a friend played in the window, under Xvfb with openbox,
// through a real board on 127.0.0.1 (SQLite in the test's folder): the window
// takes seat 1 (--play-friend), its strokes drawn as pointer input through
// XTest; another device takes seat 2 by the link the window's Copy put on the
// clipboard and plays it to the end. The window follows the other's frame
// while minimised, is killed with SIGKILL on its turn and started again (for
// a new match, which it asks about first), and continues the kept one; then
// it is closed, and the seat goes on on another device by the player's own
// link. The match ends with that device's history lines the board's, and
// the first device's once it is started again. A watcher's window
// follows it all from the board.
#include "game_window.h"

#ifdef ZANDREL_BOARD_PROGRAM

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "../board/board_process.h"

namespace {

using namespace window_test;
using json = nlohmann::json;

constexpr int SCALE = 2;
constexpr int FRAMES = 10;
// Seat 1 bowls a strike at every ball, straight up the lane (one ball a
// frame, three in the tenth); seat 2 the golden two-player match's stroke,
// which knocks down 8 pins and then none in every frame.
constexpr const char* STRIKE =
    "stroke 149 248 149 248 149 218 149 188 149 158 149 128 149 98 149 71";
constexpr const char* STROKE =
    "stroke 120 248 120 248 123 218 126 188 129 158 132 128 135 98 138 71";
constexpr int SEAT_ONE_BALLS = FRAMES + 2;

// The other seat, played by another device: it joins by the link and plays
// its seat to the match's end, holding its own history to the board's.
class Opponent {
  public:
    virtual ~Opponent() = default;
    virtual void join(const std::string& link) = 0;
    // 0 once its seat was played to the end with the board's lines in its
    // history; -1 while it still plays at the deadline (now: at once); else
    // its failure.
    virtual int finished(std::chrono::steady_clock::time_point deadline) = 0;
    // What it said, for a failure's message.
    virtual std::string said() = 0;
};

// The headless runner from a script (docs/headless.md, "Playing a live
// match"): seat 2's initials XYZ, then in every frame it waits for seat 1's
// balls, lets them play out and bowls its own two. Its waits for the other
// seat are long enough for the window's restart.
class HeadlessOpponent : public Opponent {
  public:
    explicit HeadlessOpponent(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_ / "data");
        std::string s = "key x\nkey y\nkey z\nkey enter\ntick 12\n";
        for (int f = 1; f <= FRAMES; ++f) {
            s += "# frame " + std::to_string(f) + "\n";
            for (int b = 0; b < (f < FRAMES ? 1 : 3); ++b) {
                s += "wait other 90000\n";
            }
            s += "wait 20000\n";
            s += std::string(STROKE) + "\nwait 4000\n" + STROKE + "\nwait 4000\n";
            s += "tap 120 146   # continue\ntick 12\n";
        }
        std::ofstream(folder_ / "script.txt") << s;
    }
    ~HeadlessOpponent() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HeadlessOpponent(const HeadlessOpponent&) = delete;
    HeadlessOpponent& operator=(const HeadlessOpponent&) = delete;

    void join(const std::string& link) override {
        std::vector<std::string> args = {ZANDREL_PROGRAM, "--headless",
                                         "--join",        link,
                                         "--script",      (folder_ / "script.txt").string(),
                                         "--data-dir",    (folder_ / "data").string()};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (folder_ / "out.txt").string();
        const std::string err = (folder_ / "err.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    int finished(std::chrono::steady_clock::time_point deadline) override {
        do {
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (status_ != -1) {
                return status_;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return -1;
    }
    std::string said() override { return readText(folder_ / "err.txt"); }

  private:
    fs::path folder_;
    pid_t pid_ = -1;
    int status_ = -1; // its exit status, once it has ended
};

// What the clipboard holds (the CLIPBOARD selection, as UTF-8), asked of its
// owner; empty when nobody answers within five seconds.
std::string clipboardText(Display* display) {
    const ::Window requestor =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "ZANDREL_TEST_CLIPBOARD", False);
    XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False),
                      XInternAtom(display, "UTF8_STRING", False), property, requestor, CurrentTime);
    XFlush(display);
    std::string text;
    XEvent event;
    const bool answered = waitFor(
        [&] { return XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event) != 0; });
    if (answered && event.xselection.property != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, requestor, property, 0, 1 << 16, True, AnyPropertyType,
                               &type, &format, &items, &after, &value) == Success &&
            value) {
            text.assign(reinterpret_cast<char*>(value), items);
            XFree(value);
        }
    }
    XDestroyWindow(display, requestor);
    return text;
}

class LiveWindow : public ManagedWindow {
  protected:
    // The match as the board has it now.
    json match(board_test::BoardProcess& board, const std::string& id) {
        const board_test::Answer answer =
            board_test::Client(board.port(), 10s).send("GET", "/api/matches/" + id);
        return answer.status == 200 ? json::parse(answer.body, nullptr, false) : json();
    }

    // Waits until the board's next ball is seat 1's; its number in the match.
    int64_t waitForTurn(board_test::BoardProcess& board, const std::string& id,
                        Opponent& opponent) {
        int64_t n = 0;
        EXPECT_TRUE(waitFor(
            [&] {
                const json m = match(board, id);
                if (m.is_object() && m["next"].is_object() && m["next"]["seat"] == 1) {
                    n = m["next"]["n"].get<int64_t>();
                }
                // An opponent that has ended will not throw again.
                return n != 0 || opponent.finished(std::chrono::steady_clock::now()) != -1;
            },
            120s))
            << "seat 1's turn did not come: " << opponent.said();
        return n;
    }

    // Draws seat 1's stroke on the window until the board has ball n: a
    // stroke while the lane is not yet ready for it (the pins still being
    // set) reaches nothing, and is drawn again.
    void throwBall(::Window window, board_test::BoardProcess& board, const std::string& id,
                   int64_t n) {
        std::istringstream points(std::string(STRIKE).substr(7));
        std::vector<std::pair<int, int>> path;
        for (int x = 0, y = 0; points >> x >> y;) {
            path.emplace_back(x, y);
        }
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string draw =
                moveTo(window, SCALE * path[0].first, SCALE * path[0].second) + "mousedown 1 ";
            for (size_t i = 1; i < path.size(); ++i) {
                draw +=
                    "sleep 0.02 " + moveTo(window, SCALE * path[i].first, SCALE * path[i].second);
            }
            xdotool(draw + "mouseup 1");
            if (waitFor([&] { return match(board, id)["balls"].size() >= static_cast<size_t>(n); },
                        3000ms)) {
                return;
            }
        }
        ADD_FAILURE() << "ball " << n << " never reached the board";
    }

    // The balls of a seat's game in progress the data folder keeps now.
    // The folder the window now plays in: its own, or the other device's.
    fs::path playing() { return otherDevice ? folder / "other-device" : data(); }

    size_t ballsKept(int seat) {
        const json kept = json::parse(readText(playing() / "zdballs0.json"), nullptr, false);
        if (!kept.is_object() || !kept.contains("seats") ||
            kept["seats"].size() < static_cast<size_t>(seat)) {
            return 0;
        }
        return kept["seats"][static_cast<size_t>(seat - 1)]["balls"].size();
    }

    // The history's game lines, once the last of them is whole.
    std::vector<std::string> gameLines() {
        const std::string text = readText(playing() / "zdhistory.jsonl");
        if (text.empty() || text.back() != '\n') {
            return {};
        }
        std::vector<std::string> lines = readLines(playing() / "zdhistory.jsonl");
        lines.erase(lines.begin()); // the header
        return lines;
    }

    ::Window activate(::Window window) {
        xdotool("windowactivate --sync " + std::to_string(window));
        std::this_thread::sleep_for(200ms);
        return window;
    }

    // A screen pixel of the picture, as window coordinates.
    int at(int screen) { return SCALE * screen + SCALE / 2; }

    bool otherDevice = false; // the seat went on on another device by its own link
};

TEST_F(LiveWindow, AWholeMatchWithTheWindowKilledOnItsTurnEndsWithTheBoardsLines) {
    board_test::BoardProcess board({"--db", "sqlite:" + (folder / "board.sqlite").string()});
    const std::string address = "http://127.0.0.1:" + std::to_string(board.port());
    HeadlessOpponent headless(folder / "opponent");
    Opponent& opponent = headless;
    const auto deadline = std::chrono::steady_clock::now() + 360s;

    // The player sends their games to this board: the window makes the match
    // there, and the seat's game goes on the world board at the end.
    fs::create_directories(windowSettings().parent_path());
    std::ofstream(windowSettings()) << "board=" << address << "\n";
    // The window makes the match: its initials first, on the game's own page.
    pid_t pid = 0;
    ::Window window = startGame({"--play-friend", "--scale", std::to_string(SCALE)}, pid);
    ASSERT_NE(window, 0u);
    activate(window);
    std::this_thread::sleep_for(500ms); // the initials page slides in
    xdotool("key a b c Return");
    const std::string prefix = address + "/?match=";
    std::string link;
    ASSERT_TRUE(waitFor(
        [&] {
            link = output("stdout.txt");
            return link.find('\n') != std::string::npos;
        },
        10000ms))
        << "no link printed: " << output("stderr.txt");
    link.pop_back();
    ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
    const std::string id = link.substr(prefix.size(), 16);

    // The panel shows it, with its Copy buttons and its OK.
    ASSERT_TRUE(waitFor([&] { return colourAt(window, at(220), at(33)) == 0x0A246A; }))
        << "no link panel";
    tap(window, at(120), at(130)); // Copy
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "copy link"); }));
    const std::string copied = clipboardText(display);
    EXPECT_EQ(copied, link);
    tap(window, at(120), at(187)); // Copy my link
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "copy own link"); }));
    const std::string own = clipboardText(display);
    EXPECT_EQ(own.rfind(link + "#seat=1&token=", 0), 0u) << own;
    tap(window, at(120), at(275)); // OK
    EXPECT_TRUE(waitFor([&] { return colourAt(window, at(220), at(33)) != 0x0A246A; }))
        << "the panel stayed";

    opponent.join(copied.empty() ? link : copied);
    // A watcher follows the match from the board page's link, in a window of
    // its own beside the player's.
    const fs::path watchTrace = folder / "watch.txt";
    const pid_t watcher = start({"--watch", address + "/?watch=match:" + id, "--scale", "1",
                                 "--trace", watchTrace.string()});
    const ::Window watchWindow = findWindow(watcher);
    ASSERT_NE(watchWindow, 0u) << output("stderr.txt");
    xdotool("windowmove --sync " + std::to_string(watchWindow) + " 0 0");
    EXPECT_TRUE(waitFor([&] {
        return title(watchWindow).find("watching a live match") != std::string::npos;
    })) << title(watchWindow);
    activate(window);
    for (int ball = 1; ball <= SEAT_ONE_BALLS; ++ball) {
        SCOPED_TRACE("seat 1's ball " + std::to_string(ball));
        const int64_t n = waitForTurn(board, id, opponent);
        ASSERT_FALSE(HasFailure());
        if (ball == 5) {
            // Killed on its turn, with no shutdown: the next start continues
            // the match from the seat it kept.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            fs::remove(trace());
            // Asked for a new match meanwhile, it asks first whether to
            // leave the one it kept; Play it on keeps playing that one.
            window = startGame({"--play-friend", address, "--scale", std::to_string(SCALE)}, pid);
            ASSERT_NE(window, 0u);
            activate(window);
            ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "live question"); }))
                << output("stderr.txt");
            ASSERT_TRUE(waitFor([&] { return colourAt(window, at(220), at(33)) == 0x0A246A; }))
                << "no question";
            tap(window, at(173), at(260)); // Play it on
            ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "live keep"); }));
        }
        if (ball == 8) {
            // Closed on its turn, the seat goes on on another device (a data
            // folder of its own) by the player's own link.
            closeButton(window);
            ASSERT_EQ(exitStatus(pid, 8000ms), 0) << output("stderr.txt");
            otherDevice = true;
            fs::create_directories(playing());
            fs::remove(trace());
            window = startGame(
                {"--join", own, "--data-dir", playing().string(), "--scale", std::to_string(SCALE)},
                pid);
            ASSERT_NE(window, 0u);
            activate(window);
        }
        if (ball == 6) {
            // A game of the player's own would take the match's place: the
            // window asks first, and Play it on goes back to the match. The
            // menu opens on a lane at rest: once the other's frame has played.
            ASSERT_TRUE(waitFor([&] { return ballsKept(2) == 10; }, 30000ms));
            std::this_thread::sleep_for(2000ms);
            for (const auto& [x, y] : {std::pair{214, 105}, {190, 167}, {180, 163}, {222, 252}}) {
                tap(window, at(x), at(y)); // the menu, New Game, One Player, Ok
                std::this_thread::sleep_for(600ms);
            }
            ASSERT_TRUE(waitFor([&] {
                return contains(traceEvents(trace()), "live question for a game");
            })) << output("stderr.txt");
            ASSERT_TRUE(waitFor([&] { return colourAt(window, at(220), at(33)) == 0x0A246A; }));
            tap(window, at(173), at(260)); // Play it on
            ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "live keep"); }));
            EXPECT_TRUE(waitFor([&] { return colourAt(window, at(220), at(33)) != 0x0A246A; }));
            std::this_thread::sleep_for(800ms); // the menu slides away
        }
        if (ball == SEAT_ONE_BALLS) {
            // The tenth frame's third ball waits for the player's continue,
            // once the second has rolled and its strike is celebrated.
            ASSERT_TRUE(waitFor([&] { return ballsKept(1) == SEAT_ONE_BALLS - 1; }, 20000ms));
            std::this_thread::sleep_for(2500ms);
            tap(window, at(120), at(146));
            std::this_thread::sleep_for(500ms);
        }
        throwBall(window, board, id, n);
        ASSERT_FALSE(HasFailure()) << output("stderr.txt") << opponent.said();
        if (ball == 3) {
            // Minimised through the other seat's frame, the window keeps its
            // seat and plays the other's balls as they come.
            xdotool("windowminimize --sync " + std::to_string(window));
            waitForTurn(board, id, opponent);
            EXPECT_TRUE(waitFor([&] { return ballsKept(2) == 6; }, 30000ms))
                << "the other's frame was not followed while minimised: " << ballsKept(2);
            const std::vector<std::string> events = traceEvents(trace());
            EXPECT_TRUE(contains(events, "out of sight, playing on"));
            EXPECT_FALSE(contains(events, "deactivate"));
            EXPECT_TRUE(running(pid));
            activate(window);
        }
    }

    EXPECT_EQ(opponent.finished(deadline), 0) << opponent.said();
    EXPECT_EQ(match(board, id)["state"], "over");
    std::vector<std::string> board_lines;
    ASSERT_TRUE(waitFor(
        [&] {
            return (board_lines = board_test::matchEvents(board.port(), id).overLines).size() == 2;
        },
        10000ms))
        << "the board's over event did not come";
    std::vector<std::string> lines;
    EXPECT_TRUE(waitFor([&] { return (lines = gameLines()).size() == 2; }, 30000ms))
        << output("stderr.txt");
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              std::set<std::string>(board_lines.begin(), board_lines.end()));
    EXPECT_EQ(json::parse(board_lines[0])["score"], 300);
    EXPECT_EQ(json::parse(board_lines[1])["score"], 80);
    closeButton(window);
    EXPECT_EQ(exitStatus(pid, 8000ms), 0) << output("stderr.txt");
    // The watcher saw every ball of the match roll, and Backspace stops it.
    const auto rolled = [&] {
        const std::vector<std::string> events = traceEvents(watchTrace);
        return std::count(events.begin(), events.end(), "effect 132");
    };
    EXPECT_TRUE(waitFor([&] { return rolled() == SEAT_ONE_BALLS + 2 * FRAMES; }, 60000ms))
        << rolled() << " balls rolled in the watch";
    activate(watchWindow);
    xdotool("key BackSpace");
    EXPECT_EQ(exitStatus(watcher, 8000ms), 0) << output("stderr.txt");

    // The first device, started again, finds the match it kept over: it
    // ends with the same lines, and keeps the match no more.
    otherDevice = false;
    fs::remove(trace());
    window = startGame({"--scale", std::to_string(SCALE)}, pid);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(waitFor([&] { return (lines = gameLines()).size() == 2; }, 30000ms))
        << output("stderr.txt");
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              std::set<std::string>(board_lines.begin(), board_lines.end()));
    closeButton(window);
    EXPECT_EQ(exitStatus(pid, 8000ms), 0) << output("stderr.txt");
    EXPECT_FALSE(fs::exists(data() / "zdlive.json"));
    // The board has the games already: the sending kept them as answered by
    // the match and posted none; the window's seat chose the world board.
    const std::string sent = readText(data() / "zdsent.jsonl");
    size_t answered = 0;
    for (size_t at = 0; (at = sent.find("\"verdict\":\"match\"", at)) != std::string::npos; ++at) {
        ++answered;
    }
    EXPECT_EQ(answered, 2u) << sent;
    EXPECT_EQ(board.log().find("POST /api/games"), std::string::npos) << board.log();
    board_test::Client client(board.port(), 10s);
    const std::string own_game = json::parse(board_lines[0])["id"];
    const std::string other_game = json::parse(board_lines[1])["id"];
    EXPECT_EQ(client.send("GET", "/api/games/" + own_game).status, 200);
    EXPECT_EQ(client.send("GET", "/api/games/" + other_game).status, 404);
    // The link was printed once, by the start that made the match: the
    // later starts made none.
    EXPECT_EQ(output("stdout.txt"), link + "\n");
}

// A board or a link that names none is told, and the game closes with
// status 1 having begun nothing and kept nothing of a match.
TEST_F(LiveWindow, ABoardOrALinkThatIsNoneIsToldAndNothingIsKept) {
    struct Case {
        const char* option;
        const char* value;
        const char* says;
    };
    const Case cases[] = {
        {"--play-friend", "ftp://127.0.0.1/", "zandrel: not a board's address: ftp://127.0.0.1/"},
        {"--join", "http://127.0.0.1:1/?match=0123", "zandrel: the link names no match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        fs::remove(folder / "stderr.txt");
        const pid_t pid = start({c.option, c.value, "--data-dir", data().string()});
        EXPECT_EQ(exitStatus(pid, 10000ms), 1);
        EXPECT_NE(output("stderr.txt").find(c.says), std::string::npos) << output("stderr.txt");
        EXPECT_FALSE(fs::exists(data() / "zdlive.json"));
    }
    EXPECT_EQ(output("stdout.txt"), "");
}

} // namespace

#endif // ZANDREL_BOARD_PROGRAM
