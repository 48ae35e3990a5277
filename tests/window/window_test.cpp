// The real window under a virtual X server: the program is started as the
// player would start it and driven with synthetic pen and key input (xdotool);
// the window is inspected through Xlib, the game through its trace.
// GoogleTest before Xlib, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef ZANDREL_BOARD_PROGRAM
#include "../board/board_process.h"
#endif
#include "data/game_data.h"
#include "game_window.h"
#include "platform/files.h"
#include "record/history.h"
#include "sim/game_reset.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace window_test;

namespace {

constexpr uint32_t CAPTION_BLUE = 0x0A246A; // the dialogs' caption bar
constexpr uint32_t BLACK = 0x000000;

// The About box covers the whole picture: its caption bar is the top 26 screen
// rows, so the bar's edges show where the picture is and how large.
void expectAboutBoxAt(int left, int top, int scale,
                      const std::function<uint32_t(int, int)>& colourAt) {
    EXPECT_EQ(colourAt(left + 1, top + 1), CAPTION_BLUE);
    EXPECT_EQ(colourAt(left + 1, top + 26 * scale - 1), CAPTION_BLUE);
    EXPECT_NE(colourAt(left + 1, top + 26 * scale), CAPTION_BLUE);
    EXPECT_EQ(colourAt(left + 240 * scale - 1, top + 26 * scale - 1), CAPTION_BLUE);
    if (left > 0) {
        EXPECT_EQ(colourAt(left - 1, top + 1), BLACK);
    }
    if (top > 0) {
        EXPECT_EQ(colourAt(left + 1, top - 1), BLACK);
    }
}

TEST_F(GameWindow, TitleScaleAndPenMappingAtTwoScales) {
    for (const int scale : {1, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        fs::remove(trace());
        pid_t pid = 0;
        const ::Window window = startGame({"--scale", std::to_string(scale)}, pid);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(title(window), "Zandrel");
        const Geometry g = geometry(window);
        EXPECT_EQ(g.width, 240 * scale);
        EXPECT_EQ(g.height, 320 * scale);

        // The pen: every window pixel of a screen pixel maps to it; a drag
        // beyond the picture clamps to its edges.
        const int s = scale;
        xdotool(moveTo(window, 50 * s, 100 * s) + "mousedown 1 " +
                moveTo(window, 61 * s - 1, 200 * s - 1) +
                moveTo(window, 240 * s + 30, 320 * s + 30) + moveTo(window, -20, -20) +
                "mouseup 1");
        EXPECT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "up 0 0"); }));
        const std::vector<std::string> events = traceEvents(trace());
        std::vector<std::string> pen;
        std::copy_if(events.begin(), events.end(), std::back_inserter(pen), [](const auto& e) {
            return e.rfind("down", 0) == 0 || e.rfind("move", 0) == 0 || e.rfind("up", 0) == 0;
        });
        EXPECT_EQ(pen, (std::vector<std::string>{"down 50 100", "move 60 199", "move 239 319",
                                                 "move 0 0", "up 0 0"}));

        focus(window);
        xdotool("key ctrl+a");
        ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "dialog 103"); }));
        // The box is on the screen once its caption bar is.
        ASSERT_TRUE(waitFor([&] { return colourAt(window, 1, 1) == CAPTION_BLUE; }));
        expectAboutBoxAt(0, 0, scale, [&](int x, int y) { return colourAt(window, x, y); });
        // Its OK button, at the right end of the caption bar.
        tap(window, 219 * scale, 13 * scale);
        EXPECT_TRUE(waitFor([&] { return colourAt(window, 1, 1) != CAPTION_BLUE; }));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// A stroke the game reads only once it is over (pressed, dragged out of the
// window and lifted while the game was busy) leaves the pointer free: the next
// tap lands where it is made. Taking the pointer once it is outside the window
// shows as the pointer entering the window for the grab: SDL does so once, for
// the press it reads, and lets it go with the release; the pen, which reads the
// press after both, must not take it again.
TEST_F(GameWindow, AStrokeReadOnceItIsOverLeavesThePointerFree) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "2"}, pid);
    ASSERT_NE(window, 0u);
    XSelectInput(display, window, EnterWindowMask | LeaveWindowMask);
    XSync(display, False);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    xdotool(moveTo(window, 2 * 50, 2 * 100) + "mousedown 1 " +
            moveTo(window, 2 * 61 - 1, 2 * 200 - 1) + moveTo(window, 2 * 240 + 30, 2 * 320 + 30) +
            moveTo(window, -20, -20) + "mouseup 1");
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "up 0 0"); }));
    focus(window);
    xdotool("key ctrl+a");
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "dialog 103"); }));
    ASSERT_TRUE(waitFor([&] { return colourAt(window, 1, 1) == CAPTION_BLUE; }));
    tap(window, 2 * 219, 2 * 13); // the About box's OK button
    EXPECT_TRUE(waitFor([&] { return colourAt(window, 1, 1) != CAPTION_BLUE; }));
    XSync(display, False);
    int grabs = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(display, window, EnterNotify, &event)) {
        grabs += event.xcrossing.mode == NotifyGrab ? 1 : 0;
    }
    EXPECT_LE(grabs, 1) << "the pen took the pointer after it was lifted";
}

TEST_F(GameWindow, DefaultScaleAndAResizedWindowKeepTheWholeFactorCentred) {
    pid_t pid = 0;
    const ::Window window = startGame({}, pid);
    ASSERT_NE(window, 0u);
    // By default the largest whole factor that fits the 1024 pixels high desktop.
    EXPECT_EQ(geometry(window).width, 720);
    EXPECT_EQ(geometry(window).height, 960);
    xdotool("windowmove --sync " + std::to_string(window) + " 0 0 windowsize --sync " +
            std::to_string(window) + " 1000 700");
    std::this_thread::sleep_for(300ms);
    // 1000 x 700 holds the picture twice enlarged: 480 x 640 at (260, 30).
    tap(window, 260 + 2 * 50 + 1, 30 + 2 * 100 + 1);
    tap(window, 100, 350);
    EXPECT_TRUE(waitFor([&] {
        const auto events = traceEvents(trace());
        return contains(events, "up 50 100") && contains(events, "up 0 160");
    }));
    focus(window);
    xdotool("key ctrl+a");
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "dialog 103"); }));
    std::this_thread::sleep_for(200ms);
    expectAboutBoxAt(260, 30, 2, [&](int x, int y) { return colourAt(window, x, y); });
    EXPECT_EQ(colourAt(window, 999, 699), BLACK);
}

TEST_F(GameWindow, SecondStartBringsTheFirstForwardAndTouchesNoFile) {
    pid_t first = 0;
    ASSERT_NE(startGame({}, first), 0u);
    const fs::path otherData = folder / "other";
    const pid_t second = start({"--data-dir", otherData.string()});
    EXPECT_EQ(exitStatus(second, 3000ms), 0);
    EXPECT_FALSE(fs::exists(otherData));
    EXPECT_TRUE(running(first));
    EXPECT_EQ(output("stdout.txt"), "Zandrel is already running; brought it to the front.\n");
}

// A game the single-instance rule cannot reach (its socket could not be made)
// still holds the data folder: a second game leaves it alone.
TEST_F(GameWindow, AFolderAnotherGameHoldsIsLeftAlone) {
    ASSERT_TRUE(lockDataFolder((data().string() + "/").c_str(), nullptr));
    const pid_t second = start({"--data-dir", data().string(), "--trace", trace().string()});
    const int status = exitStatus(second, 5000ms);
    releaseDataFolder();
    EXPECT_EQ(status, 1);
    const std::string told = output("stderr.txt");
    EXPECT_NE(told.find("another game is using the data folder " + data().string() + " and"),
              std::string::npos)
        << told;
    EXPECT_TRUE(fs::is_empty(data()));
    EXPECT_FALSE(fs::exists(trace()));
}

// A lock that cannot be taken (a folder in its place) keeps the game from
// starting: the system's message box says why, and nothing is saved.
TEST_F(GameWindow, WithoutItsLockTheGameSaysWhyAndDoesNotStart) {
    fs::create_directory(data() / ".zdlock");
    const pid_t pid = start({"--data-dir", data().string(), "--trace", trace().string()});
    EXPECT_EQ(answerMessageBox(pid, "Zandrel: cannot save"), 1);
    const std::string told = output("stderr.txt");
    EXPECT_NE(told.find("zandrel: cannot lock the data folder " + data().string() +
                        "/ (.zdlock: Is a directory)"),
              std::string::npos)
        << told;
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(data()), {}),
              std::vector<fs::path>{data() / ".zdlock"});
    EXPECT_FALSE(fs::exists(trace()));
}

// A save that fails at the end, after the window has gone, is shown in the
// system's message box, and the game ends with status 1.
TEST_F(GameWindow, AFailedSaveAtTheEndIsShownAndEndsWithStatusOne) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    fs::remove(data() / "zdsave0.dat");
    fs::create_directory(data() / "zdsave0.dat"); // nothing can take the match file's name
    closeButton(window);

    EXPECT_EQ(answerMessageBox(pid, "Zandrel: not saved"), 1);
    const std::string told = output("stderr.txt");
    EXPECT_NE(told.find("zandrel: could not save zdsave0.dat in " + data().string() +
                        ": Not a regular file"),
              std::string::npos)
        << told;
    EXPECT_EQ(fs::file_size(data() / "zdprefs0.dat"), 52u); // the settings were still saved
}

// A game that died without tidying up leaves its socket behind; the next start
// must still open its window.
TEST_F(GameWindow, StartsAfterAGameThatDiedLeftItsSocket) {
    pid_t first = 0;
    ASSERT_NE(startGame({}, first), 0u);
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    ASSERT_TRUE(fs::exists(folder / "runtime" / "zandrel.sock"));
    fs::remove(trace());
    pid_t next = 0;
    EXPECT_NE(startGame({}, next), 0u);
}

// Each way out of the game saves the match, the high scores and the settings.
TEST_F(GameWindow, ClosingSaves) {
    struct Case {
        const char* name;
        std::function<void(GameWindow&, ::Window)> close;
    };
    const Case cases[] = {
        {"close box", [](GameWindow& t, ::Window w) { t.tap(w, 230, 10); }},
        {"window's close button", [](GameWindow& t, ::Window w) { t.closeButton(w); }},
        {"Ctrl+Q",
         [](GameWindow& t, ::Window w) {
             t.focus(w);
             xdotool("key ctrl+q");
         }},
        {"hidden with the About box up",
         [](GameWindow& t, ::Window w) {
             t.focus(w);
             xdotool("key ctrl+a");
             waitFor([&] { return contains(traceEvents(t.trace()), "dialog 103"); });
             t.hide(w);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data());
        fs::remove(trace());
        pid_t pid = 0;
        const ::Window window = startGame({"--scale", "1"}, pid);
        ASSERT_NE(window, 0u);
        fs::remove_all(data()); // start-up wrote its defaults: see that closing writes them again
        fs::create_directories(data());
        c.close(*this, window);
        // The final wait of three seconds is kept.
        EXPECT_EQ(exitStatus(pid, 8000ms), 0);
        EXPECT_TRUE(contains(traceEvents(trace()), "close"));
        expectSaved();
    }
}

// The first start (no window settings yet) shows a hint at the bottom of the
// lane for a few seconds, over the picture: the game's frames stay as they are.
// The next start shows none.
TEST_F(GameWindow, TheFirstStartShowsAHintForAFewSeconds) {
    const auto bottom = [&](::Window w) { return colourAt(w, 2 * 60, 2 * 317); };
    pid_t pid = 0;
    ::Window window = startGame({"--scale", "2"}, pid);
    ASSERT_NE(window, 0u);
    // Past "Loading...", white: the first frame is on the screen.
    ASSERT_TRUE(waitFor([&] { return bottom(window) != 0xFFFFFFu; }));
    const uint32_t hinted = bottom(window);
    const std::string frameWithHint = framesOf(traceEvents(trace())).back();
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(bottom(window), hinted) << "the hint went within two seconds";
    uint32_t plain = hinted;
    EXPECT_TRUE(waitFor([&] { return (plain = bottom(window)) != hinted; }, 8000ms));
    // Dark behind white letters: the band darkened what the frame shows.
    EXPECT_LT((hinted & 0xFF) + (hinted >> 8 & 0xFF) + (hinted >> 16 & 0xFF),
              (plain & 0xFF) + (plain >> 8 & 0xFF) + (plain >> 16 & 0xFF));
    EXPECT_EQ(framesOf(traceEvents(trace())).back(), frameWithHint);
    focus(window);
    xdotool("key ctrl+q");
    ASSERT_EQ(exitStatus(pid, 8000ms), 0);

    fs::remove(trace());
    window = startGame({"--scale", "2"}, pid);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(waitFor([&] { return bottom(window) == plain; }, 2000ms));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(bottom(window), plain);
    focus(window);
    xdotool("key ctrl+q");
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
}

// On the initials page the keyboard types: M, P and S are letters there (no
// mute, pause or statistics page), Backspace steps back, and Enter presses Ok,
// starting the game instead of ending it. Away from the page the keys are
// the window's again.
TEST_F(GameWindow, TheInitialsPageTakesTheKeyboard) {
    const fs::path opened = folder / "opened.txt";
    std::ofstream(folder / "xdg-open") << "#!/bin/sh\necho \"$1\" >>" << opened.string() << "\n";
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    changedEnvironment = {"PATH=" + folder.string() + ":" + std::string(getenv("PATH"))};
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "2"}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    // New Game, One Player: the initials page.
    for (const auto& [x, y] : {std::pair{190, 167}, {180, 163}}) {
        tap(window, 2 * x, 2 * y);
        std::this_thread::sleep_for(250ms);
    }
    xdotool("key m p s BackSpace minus Return");
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(running(pid)) << "Enter ended the game";
    std::vector<std::string> keys;
    for (const std::string& e : traceEvents(trace())) {
        if (e.rfind("key ", 0) == 0 || e == "close") {
            keys.push_back(e);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"key m", "key p", "key s", "key backspace",
                                              "key space", "key enter"}));
    EXPECT_FALSE(fs::exists(opened)) << "S opened the statistics page";
    // The game is on the lane now: S is the statistics page's key again.
    xdotool("key s");
    EXPECT_TRUE(waitFor([&] { return fs::exists(opened); }));
    focus(window);
    xdotool("key ctrl+q");
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
}

// Without a display to show it, the game says so and leaves nothing behind: no
// single-instance socket (which would keep the next start from showing
// anything), no saved file. Its line is the only one, even where no Wayland
// display can be looked for (no XDG_RUNTIME_DIR, as under su or in a service).
TEST_F(GameWindow, WithoutADisplayItSaysSoAndLeavesNothing) {
    for (const char* shown : {"DISPLAY=", "DISPLAY=127.0.0.1:75", "XDG_RUNTIME_DIR="}) {
        SCOPED_TRACE(shown);
        // A display named by `shown` is the only one there is.
        changedEnvironment = {shown, "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
        fs::remove(folder / "stderr.txt");
        const pid_t pid = start({"--data-dir", data().string()});
        EXPECT_EQ(exitStatus(pid, 5000ms), 1);
        EXPECT_EQ(output("stderr.txt"), "zandrel: no display to open a window on\n");
        EXPECT_TRUE(fs::is_empty(folder / "runtime"));
        EXPECT_TRUE(fs::is_empty(data()));
    }
}

// Without a sound device the game plays on silently and says so in one line,
// not in the sound library's own: here ALSA with a configuration that names
// no device at all.
TEST_F(GameWindow, WithoutASoundDeviceOneLineSaysItPlaysSilently) {
    std::ofstream(folder / "alsa.conf") << "# no devices\n";
    changedEnvironment = {"SDL_AUDIODRIVER=alsa",
                          "ALSA_CONFIG_PATH=" + (folder / "alsa.conf").string()};
    pid_t pid = 0;
    const ::Window window = startGame({}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    xdotool("key ctrl+q");
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    EXPECT_EQ(output("stderr.txt"), "zandrel: no sound device; playing silently\n");
}

// A data folder that cannot be one ends the start at once with one line, in
// the window and headless alike, instead of playing on with every save failing.
TEST_F(GameWindow, ADataFolderThatCannotBeOneEndsTheStart) {
    const fs::path file = folder / "file";
    std::ofstream(file) << "not a folder";
    for (const fs::path& bad : {file, file / "below"}) {
        for (const bool headless : {false, true}) {
            SCOPED_TRACE(bad.string() + (headless ? " headless" : " window"));
            fs::remove(folder / "stderr.txt");
            std::vector<std::string> arguments = {"--data-dir", bad.string()};
            if (headless) {
                arguments.insert(arguments.end(), {"--headless", "--script", "/dev/null"});
            }
            const pid_t pid = start(arguments);
            EXPECT_EQ(exitStatus(pid, 5000ms), 1);
            const std::string told = output("stderr.txt");
            EXPECT_EQ(
                told.rfind("zandrel: cannot keep the saved files in " + bad.string() + "/: ", 0),
                0u)
                << told;
            EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
            EXPECT_TRUE(fs::is_empty(folder / "runtime"));
        }
    }
    EXPECT_EQ(readText(file), "not a folder");
    // So does a recording that cannot be written, with the status of a bad option.
    fs::remove(folder / "stderr.txt");
    EXPECT_EQ(
        exitStatus(start({"--data-dir", data().string(), "--record", "/nonexistent/session.txt"}),
                   5000ms),
        2);
    EXPECT_NE(output("stderr.txt").find("cannot write the recording"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(folder / "runtime"));
}

// Where the saves go without --data-dir: an installed copy (here one copied
// out of the build tree) keeps them in the user's data folder, window and
// headless alike, even where it could write its own; a copy in a build tree, or
// with a file named portable beside it, keeps them beside itself.
TEST_F(GameWindow, AnInstalledCopyKeepsItsSavesInTheUsersDataFolder) {
    const fs::path home = folder / "home";
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "tick\nquit\n";
    const auto install = [&](const char* name) {
        const fs::path where = folder / name;
        fs::create_directories(where);
        fs::copy_file(ZANDREL_PROGRAM, where / "zandrel");
        // The window module where an installed program looks for it, outside its folder.
        const fs::path module = (where / ZANDREL_WINDOW_MODULE_FROM_PROGRAM).lexically_normal();
        fs::create_directories(module.parent_path());
        fs::copy_file(ZANDREL_WINDOW_MODULE, module, fs::copy_options::overwrite_existing);
        program = (where / "zandrel").string();
        return where;
    };
    const auto headless = [&] {
        return exitStatus(start({"--headless", "--script", script.string()}), 10000ms);
    };
    const fs::path installed = install("installed");
    changedEnvironment = {"HOME=" + home.string(), "XDG_DATA_HOME="};
    EXPECT_EQ(headless(), 0);
    EXPECT_TRUE(fs::exists(home / ".local/share/zandrel/zdprefs0.dat"));

    changedEnvironment = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (folder / "xdg").string()};
    const pid_t pid = start({"--trace", trace().string()});
    const ::Window window = findWindow(pid);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitFor([&] { return !framesOf(traceEvents(trace())).empty(); }));
    focus(window);
    xdotool("key ctrl+q");
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    EXPECT_TRUE(fs::exists(folder / "xdg/zandrel/zdsave0.dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator(installed), fs::directory_iterator()), 1)
        << "the installed copy's folder holds only the program";

    std::ofstream(installed / "portable");
    EXPECT_EQ(headless(), 0);
    EXPECT_TRUE(fs::exists(installed / "zdprefs0.dat"));

    const fs::path tree = install("tree");
    std::ofstream(tree / "CMakeCache.txt");
    EXPECT_EQ(headless(), 0);
    EXPECT_TRUE(fs::exists(tree / "zdprefs0.dat"));
}

// S writes the statistics page beside the saved files and hands it to the
// system's browser: here a stand-in that notes what it was asked to open.
TEST_F(GameWindow, TheSKeyOpensTheStatisticsPage) {
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    const fs::path opened = folder / "opened.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > " << opened.string() << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    setenv("PATH", path.c_str(), 1);
    ASSERT_NE(window, 0u);
    focus(window);
    xdotool("key s");
    const fs::path page = data() / "zdstats.html";
    EXPECT_TRUE(waitFor([&] { return fs::exists(opened); }));
    std::ifstream in(opened);
    std::string url;
    std::getline(in, url);
    EXPECT_EQ(url, "file://" + page.string());
    const std::string text = readText(page);
    EXPECT_NE(text.find("No games yet"), std::string::npos);
    EXPECT_NE(text.find("Chart.js"), std::string::npos);
    focus(window);
    xdotool("key ctrl+q");
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
}

// The tick timer's period over a second: a measurement, reported, with a loose
// bound; each frame is one tick while the game stands on its menu.
TEST_F(GameWindow, TimerPeriodAtSpeedsOneAndEight) {
    for (const int speed : {1, 8}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        const int period = 90 - 10 * speed;
        resetGameData();
        defaultSettings();
        game.settings.animationSpeed = speed;
        {
            std::ofstream out(data() / "zdprefs0.dat", std::ios::binary);
            out.write(reinterpret_cast<const char*>(&game.settings), sizeof game.settings);
        }
        fs::remove(trace());
        pid_t pid = 0;
        ASSERT_NE(startGame({"--scale", "1"}, pid), 0u);
        std::this_thread::sleep_for(1600ms);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        std::vector<long> times;
        bool periodSet = false;
        for (const std::string& line : readLines(trace())) {
            std::istringstream in(line);
            long ms = 0;
            std::string event;
            in >> ms >> event;
            if (event == "timer") {
                int p = 0;
                in >> p;
                periodSet = p == period;
                times.clear();
            } else if (event == "frame" && periodSet) {
                times.push_back(ms);
            }
        }
        ASSERT_GE(times.size(), 2u);
        // A second of ticks, leaving the first 200 ms of the run aside.
        const long from = times.front() + 200;
        std::vector<long> second;
        std::copy_if(times.begin(), times.end(), std::back_inserter(second),
                     [&](long t) { return t >= from && t <= from + 1000; });
        ASSERT_GE(second.size(), 2u);
        const double mean = static_cast<double>(second.back() - second.front()) /
                            static_cast<double>(second.size() - 1);
        long longest = 0;
        long shortest = 1000000;
        for (size_t i = 1; i < second.size(); ++i) {
            longest = std::max(longest, second[i] - second[i - 1]);
            shortest = std::min(shortest, second[i] - second[i - 1]);
        }
        std::printf("speed %d: period %d ms, measured %.3f ms over %zu ticks, %ld..%ld ms\n", speed,
                    period, mean, second.size() - 1, shortest, longest);
        RecordProperty("period_speed_" + std::to_string(speed), std::to_string(mean));
        // Loose: a busy machine may hold a tick back, but the schedule must not drift.
        EXPECT_NEAR(mean, period, 0.2 * period);
        EXPECT_LT(longest, 10 * period);
    }
}

// From the moment it is mapped the window shows "Loading..." on white, then
// the game: never a black window first.
TEST_F(GameWindow, OpensOnLoadingWithNoBlackFrameFirst) {
    const pid_t pid = start({"--scale", "1", "--data-dir", data().string()});
    const ::Window window = findWindow(pid);
    ASSERT_NE(window, 0u);
    const uint32_t first = colourAt(window, 120, 300);
    std::set<uint32_t> seen{first};
    const auto until = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < until) {
        seen.insert(colourAt(window, 120, 300));
    }
    EXPECT_EQ(seen.count(BLACK), 0u);
    // White, as near as the 16-bit frame behind "Loading..." comes.
    EXPECT_EQ(first & 0xF0F0F0, 0xF0F0F0u) << std::hex << first;
}

// Only a window that can no longer be seen means another program took the
// screen: the keyboard focus going elsewhere leaves the game running, and the
// window being hidden ends it, saving, as the handheld's game did.
TEST_F(GameWindow, FocusElsewhereKeepsPlayingHidingEndsTheGame) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    focusElsewhere();
    focus(window);
    focusElsewhere();
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(running(pid));
    EXPECT_FALSE(contains(traceEvents(trace()), "deactivate"));
    fs::remove_all(data());
    fs::create_directories(data());
    hide(window);
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    const auto events = traceEvents(trace());
    EXPECT_TRUE(contains(events, "deactivate"));
    EXPECT_TRUE(contains(events, "close"));
    expectSaved();
}

// A window manager starting takes the window into a frame of its own, which
// unmaps and maps it: the game was never out of sight, and goes on.
TEST_F(GameWindow, AWindowManagerStartingLeavesTheGameRunning) {
    pid_t pid = 0;
    ASSERT_NE(startGame({"--scale", "1"}, pid), 0u);
    std::this_thread::sleep_for(300ms);
    pid_t manager = 0;
    char name[] = "openbox";
    char quiet[] = "--sm-disable";
    char config[] = "--config-file";
    char none[] = "/dev/null";
    char* argv[] = {name, quiet, config, none, nullptr};
    ASSERT_EQ(posix_spawnp(&manager, "openbox", nullptr, nullptr, argv, environ), 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(running(pid));
    EXPECT_FALSE(contains(traceEvents(trace()), "deactivate"));
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
}

// Alt+Enter is the fullscreen key, never the game's Enter.
TEST_F(GameWindow, EnterWithAltIsNotTheActionKey) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    xdotool("key alt+Return");
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(running(pid));
    EXPECT_FALSE(contains(traceEvents(trace()), "key enter"));
    xdotool("key Return");
    EXPECT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "key enter"); }));
}

// A scale larger than the desktop holds, given or remembered, is lowered to the
// largest that fits (three times on the 1280 x 1024 desktop), saying so once.
TEST_F(GameWindow, AScaleTooLargeForTheDesktopIsLowered) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* remembered;
        const char* says;
    };
    const Case cases[] = {
        {"given",
         {"--scale", "4"},
         nullptr,
         "zandrel: --scale 4 does not fit the desktop; using 3"},
        {"remembered",
         {},
         "fullscreen=0\nscale=5\n",
         "zandrel: scale 5 does not fit the desktop; using 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config());
        fs::remove(folder / "stderr.txt");
        if (c.remembered) {
            fs::create_directories(windowSettings().parent_path());
            std::ofstream(windowSettings()) << c.remembered;
        }
        pid_t pid = 0;
        const ::Window window = startGame(c.arguments, pid);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(geometry(window).width, 720);
        EXPECT_EQ(geometry(window).height, 960);
        EXPECT_EQ(output("stderr.txt"), std::string(c.says) + "\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The window's settings: the scale is remembered for the next start, a given
// --scale wins over it, and a line the game cannot take is named in one line.
TEST_F(GameWindow, TheScaleIsRememberedAndADamagedSettingsFileIgnored) {
    {
        pid_t pid = 0;
        const ::Window window = startGame({"--scale", "2"}, pid);
        ASSERT_NE(window, 0u);
        closeButton(window);
        ASSERT_EQ(exitStatus(pid, 8000ms), 0);
    }
    const std::string remembered = readText(windowSettings());
    EXPECT_NE(remembered.find("scale=2\n"), std::string::npos) << remembered;
    EXPECT_NE(remembered.find("fullscreen=0\n"), std::string::npos) << remembered;
    for (const auto& [arguments, width] :
         {std::pair{std::vector<std::string>{}, 480}, {{"--scale", "1"}, 240}}) {
        fs::remove(trace());
        pid_t pid = 0;
        const ::Window window = startGame(arguments, pid);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(geometry(window).width, width);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // None of the game's own files holds the window's settings. (A killed game
    // leaves its folder lock behind, which is the game's own too.)
    for (const auto& entry : fs::directory_iterator(data())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("zd", 0) == 0 || name == ".zdlock") << entry.path();
    }

    std::ofstream(windowSettings(), std::ios::trunc) << "scale=banana\n";
    fs::remove(folder / "stderr.txt");
    fs::remove(trace());
    pid_t pid = 0;
    const ::Window window = startGame({}, pid);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(geometry(window).width, 720); // the default: the largest that fits
    const std::string said = output("stderr.txt");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(windowSettings().string()), std::string::npos) << said;
}

// P pauses: no expiry reaches the game, the picture is dimmed, and P or a tap
// continues where it stopped. Nothing of it reaches the trace.
TEST_F(GameWindow, PauseHoldsTheTimerAndAPressOrTapContinues) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    std::this_thread::sleep_for(300ms);
    const uint32_t before = colourAt(window, 120, 200);
    for (const char* resume : {"key p", "tap", "key Escape"}) {
        SCOPED_TRACE(resume);
        xdotool(resume == std::string("key Escape") ? "key Escape" : "key p");
        std::this_thread::sleep_for(200ms);
        const size_t held = readLines(trace()).size();
        std::this_thread::sleep_for(700ms);
        EXPECT_EQ(readLines(trace()).size(), held);
        const uint32_t dimmed = colourAt(window, 120, 200);
        EXPECT_LT(dimmed & 0xFF, before & 0xFF);
        EXPECT_LT((dimmed >> 8) & 0xFF, (before >> 8) & 0xFF);
        if (resume == std::string("tap")) {
            tap(window, 120, 200);
        } else {
            xdotool(resume);
        }
        EXPECT_TRUE(waitFor([&] { return readLines(trace()).size() > held + 5; }));
        EXPECT_TRUE(waitFor([&] { return colourAt(window, 120, 200) == before; }));
    }
    const auto events = traceEvents(trace());
    for (const std::string& e : events) {
        EXPECT_TRUE(e.rfind("frame ", 0) == 0 || e.rfind("timer ", 0) == 0) << e;
    }
    // The timer was set at start-up only: the pauses restarted nothing.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("timer ", 0) == 0; }),
              std::count_if(events.begin(), events.begin() + 5,
                            [](const std::string& e) { return e.rfind("timer ", 0) == 0; }));
}

// Ctrl+Q pressed while a dialog is up waits for the dialog to end, then quits.
TEST_F(GameWindow, CtrlQDuringADialogQuitsOnceItEnds) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    xdotool("key ctrl+a");
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "dialog 103"); }));
    xdotool("key ctrl+q");
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(running(pid));
    tap(window, 219, 13);
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    const auto events = traceEvents(trace());
    const auto dialog = std::find(events.begin(), events.end(), "dialog 103");
    EXPECT_NE(std::find(dialog, events.end(), "key ctrl+q"), events.end());
}

// The stroke shows on the window while the pen is down on the lane, over the
// game's frame, and is gone a moment after the pen is lifted.
TEST_F(GameWindow, TheStrokeShowsWhileDrawnAndFadesAfter) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "2"}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    // New Game, One Player, Ok on the initials page.
    for (const auto& [x, y] : {std::pair{190, 167}, {180, 163}, {222, 252}}) {
        tap(window, 2 * x, 2 * y);
        std::this_thread::sleep_for(250ms);
    }
    std::this_thread::sleep_for(1000ms);
    const uint32_t lane = colourAt(window, 2 * 120, 2 * 270);
    const uint32_t left = colourAt(window, 2 * 120 - 1, 2 * 270);
    const uint32_t right = colourAt(window, 2 * 120 + 2, 2 * 270);
    xdotool(moveTo(window, 2 * 120, 2 * 300) + "mousedown 1 " + moveTo(window, 2 * 120, 2 * 285) +
            "sleep 0.05 " + moveTo(window, 2 * 120, 2 * 255));
    std::this_thread::sleep_for(200ms);
    // One screen pixel wide: both window columns of the enlarged pixel, no more.
    EXPECT_EQ(colourAt(window, 2 * 120, 2 * 270), 0xDC1818u);
    EXPECT_EQ(colourAt(window, 2 * 120 + 1, 2 * 270), 0xDC1818u);
    EXPECT_EQ(colourAt(window, 2 * 120 - 1, 2 * 270), left);
    EXPECT_EQ(colourAt(window, 2 * 120 + 2, 2 * 270), right);
    xdotool("mouseup 1");
    EXPECT_TRUE(waitFor([&] { return colourAt(window, 2 * 120, 2 * 270) == lane; }, 2000ms));
}

// The CPU time of every thread of a process so far, in nanoseconds.
uint64_t processCpuNs(pid_t pid) {
    uint64_t total = 0;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        uint64_t ns = 0;
        if (in >> ns) {
            total += ns;
        }
    }
    return total;
}

uint64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// The voluntary context switches of a process's main thread so far: each is
// one sleep of its event loop.
uint64_t wakeUps(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return 0;
}

// Standing on its menu, nothing moves: the game's whole process, as a player
// runs it (no trace), measured against this thread kept busy over the same
// stretch, takes a tiny share of a core at the default speed and at the
// fastest. A ratio, so that a loaded machine slows both sides alike; and the
// best of three stretches, since a loaded machine can only add to what the
// game is charged, never take from it. At the fastest the game still composes
// a hundred frames a second, which by itself takes one to three percent (the
// more, the more other work shares the machine's memory), so the bound there
// is looser; a loop that never slept would still take the whole core. A
// sanitizer build runs the game's own code several times slower while this
// thread spins as fast as ever: the share there would measure the sanitizer,
// not the game.
TEST_F(GameWindow, StandingStillCostsAlmostNothing) {
#ifdef ZANDREL_SANITIZED
    GTEST_SKIP() << "the sanitizer, not the game, sets the share of a core in this build";
#endif
    for (const auto& [speed, bound] : {std::pair{5, 0.02}, {8, 0.05}}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        const int period = 90 - 10 * speed;
        resetGameData();
        defaultSettings();
        game.settings.animationSpeed = speed;
        {
            std::ofstream out(data() / "zdprefs0.dat", std::ios::binary);
            out.write(reinterpret_cast<const char*>(&game.settings), sizeof game.settings);
        }
        // Not a first start: the first start's hint goes after five seconds,
        // which a busy machine's second or third look would see as a change.
        fs::create_directories(windowSettings().parent_path());
        std::ofstream(windowSettings(), std::ios::trunc) << "scale=3\n";
        const pid_t pid = start({"--scale", "3", "--data-dir", data().string()});
        const ::Window window = findWindow(pid);
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(1500ms);
        auto picture = [&] {
            const Geometry g = geometry(window);
            XImage* image = XGetImage(display, DefaultRootWindow(display), g.x, g.y,
                                      static_cast<unsigned>(g.width),
                                      static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
            std::string bytes;
            if (image) {
                bytes.assign(image->data,
                             static_cast<size_t>(image->bytes_per_line * image->height));
                XDestroyImage(image);
            }
            return bytes;
        };
        const std::string first = picture();
        double best = 1.0;
        for (int stretch = 0; stretch < 3 && best >= bound; ++stretch) {
            const uint64_t wokenBefore = wakeUps(pid);
            const uint64_t gameBefore = processCpuNs(pid);
            const uint64_t busyBefore = threadCpuNs();
            const auto until = std::chrono::steady_clock::now() + 2500ms;
            volatile uint64_t spin = 0;
            while (std::chrono::steady_clock::now() < until) {
                spin = spin + 1;
            }
            const uint64_t busy = threadCpuNs() - busyBefore;
            const uint64_t used = processCpuNs(pid) - gameBefore;
            const uint64_t woken = wakeUps(pid) - wokenBefore;
            EXPECT_EQ(picture(), first); // nothing moved
            // The loop kept waking for its ticks all along.
            EXPECT_GT(woken, static_cast<uint64_t>(2500 / period / 2));
            ASSERT_GT(busy, 0u);
            const double share = static_cast<double>(used) / static_cast<double>(busy);
            std::printf("speed %d: the game used %.2f%% of a busy core, waking %llu times\n", speed,
                        100 * share, static_cast<unsigned long long>(woken));
            best = std::min(best, share);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        RecordProperty("idle_share_speed_" + std::to_string(speed), std::to_string(best));
        EXPECT_LT(best, bound);
    }
}

// A session played in the window and recorded replays headless with the same
// frames, from the saved files as they were at its start.
TEST_F(GameWindow, RecordedSessionReplaysHeadlessWithTheSameFrames) {
    // A first run leaves saved files behind, so the recording starts from them.
    {
        pid_t pid = 0;
        const ::Window window = startGame({"--scale", "1"}, pid);
        ASSERT_NE(window, 0u);
        focus(window);
        xdotool("key ctrl+q");
        ASSERT_EQ(exitStatus(pid, 8000ms), 0);
    }
    fs::remove(trace());
    const fs::path recordFile = folder / "session.txt";
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "2", "--record", recordFile.string()}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    // Screen points, the window twice enlarged: the help pages, next, exit;
    // New Game, One Player, Ok on the initials page; then a stroke up the lane.
    for (const auto& [x, y] :
         {std::pair{214, 247}, {220, 257}, {120, 257}, {190, 167}, {180, 163}, {222, 252}}) {
        tap(window, 2 * x, 2 * y);
        std::this_thread::sleep_for(250ms);
    }
    std::this_thread::sleep_for(1000ms);
    std::string stroke = moveTo(window, 2 * 120, 2 * 300) + "mousedown 1 ";
    for (int i = 1; i <= 20; ++i) {
        stroke += "sleep 0.02 " + moveTo(window, 2 * (120 + i * i / 40), 2 * (300 - 7 * i));
    }
    xdotool(stroke + "mouseup 1");
    std::this_thread::sleep_for(1000ms);
    // A pause while the ball rolls: the replay, which knows nothing of it,
    // still presents the same frames.
    xdotool("key p");
    std::this_thread::sleep_for(600ms);
    xdotool("key p");
    std::this_thread::sleep_for(1500ms);
    xdotool("key ctrl+a");
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "dialog 103"); }));
    std::this_thread::sleep_for(300ms);
    tap(window, 2 * 219, 2 * 13);
    std::this_thread::sleep_for(300ms);
    // About again, this time hidden by another program: the game ends at the
    // next expiry, and the replay must answer this dialog the same way.
    xdotool("key ctrl+a");
    ASSERT_TRUE(waitFor([&] {
        const auto events = traceEvents(trace());
        return std::count(events.begin(), events.end(), "dialog 103") == 2;
    }));
    hide(window);
    ASSERT_EQ(exitStatus(pid, 8000ms), 0);

    const fs::path copy = folder / "copy";
    fs::copy(recordFile.string() + ".d", copy);
    for (const char* name : {"zdsave0.dat", "zdhs0.dat", "zdprefs0.dat"}) {
        EXPECT_TRUE(fs::exists(copy / name)) << name;
    }
    const fs::path replayTrace = folder / "replay.txt";
    const std::string command = std::string(ZANDREL_PROGRAM) + " --headless --script " +
                                recordFile.string() + " --data-dir " + copy.string() + " --trace " +
                                replayTrace.string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::vector<std::string> played = framesOf(traceEvents(trace()));
    EXPECT_GT(played.size(), 20u);
    // The pages changed and the panel slid away (and, unless the stroke was
    // judged too fast, the ball rolled).
    EXPECT_GT(std::set<std::string>(played.begin(), played.end()).size(), 8u);
    EXPECT_EQ(framesOf(traceEvents(replayTrace)), played);
    const std::vector<std::string> script = readLines(recordFile);
    // Answered by OK (the replay's default) the first time, by losing the focus the second.
    const auto deactivate = std::find(script.begin(), script.end(), "dialog deactivate");
    ASSERT_NE(deactivate, script.end());
    EXPECT_EQ(std::count(script.begin(), deactivate, "key ctrl+a"), 1);
    EXPECT_EQ(*(deactivate + 1), "key ctrl+a");
}

} // namespace

namespace {

// The command line, before any window or file: --help, and the clear errors
// with status 2.
TEST(CommandLine, HelpAndErrors) {
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--help", 0, "--data-dir DIR"},
        {"--windowed --help", 0, "F11, Alt+Enter"},
        {"--fullscreen=1", 2, "unknown option"},
        {"--bogus", 2, "unknown option '--bogus'"},
        {"--scale 0", 2, "--scale"},
        {"--scale two", 2, "--scale"},
        {"--trace", 2, "needs a value"},
        // Every option's value may also follow an '=' in the same word.
        {"--scale=two", 2, "--scale wants a whole number"},
        {"--data-dir=/tmp --help", 0, "--data-dir DIR"},
        {"--help=yes", 2, "unknown option '--help=yes'"},
        // A live match: --play-friend's board may follow it or come from the
        // settings; without either it cannot start.
        {"--play-friend --help", 0, "--play-friend [BOARD_URL]"},
        {"--play-friend", 2, "--play-friend needs a world board: give its address"},
        {"--play-friend=", 2, "needs a board's address after the '='"},
        {"--join", 2, "option '--join' needs a value"},
        {"--play-friend http://127.0.0.1:1 --join http://127.0.0.1:1/?match=x", 2,
         "one match a start"},
        {"--join http://127.0.0.1:1/?match=x --watch f", 2, "one match a start"},
        {"--play-friend http://127.0.0.1:1 --record r", 2, "cannot be recorded"},
        {"--play-friend http://127.0.0.1:1 stray", 2, "unknown option 'stray'"},
        // A board given starts the match, here as far as the display.
        {"--play-friend http://127.0.0.1:1", 1, "no display"},
        {"--play-friend=http://127.0.0.1:1 --scale 2", 1, "no display"},
    };
    // A folder of its own, also as the runtime directory: no other game is seen.
    const fs::path folder =
        fs::temp_directory_path() / ("zandrel-command-line-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path output = folder / "output.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string command = "DISPLAY= XDG_RUNTIME_DIR=" + folder.string() +
                                    " XDG_CONFIG_HOME=" + folder.string() + " " + ZANDREL_PROGRAM +
                                    " " + c.arguments + " >" + output.string() + " 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string text = readText(output);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    fs::remove_all(folder);
}

} // namespace

namespace {

TEST_F(ManagedWindow, AnotherWindowTakingTheFocusKeepsPlayingMinimisingEnds) {
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    xdotool("windowactivate --sync " + std::to_string(window));
    focusElsewhere();
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(running(pid));
    EXPECT_FALSE(contains(traceEvents(trace()), "deactivate"));
    fs::remove_all(data());
    fs::create_directories(data());
    xdotool("windowminimize " + std::to_string(window));
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    EXPECT_TRUE(contains(traceEvents(trace()), "deactivate"));
    expectSaved();
}

// F11 and Alt+Enter switch fullscreen on and off: the picture at the largest
// whole factor of the whole screen, centred on black. The choice is remembered,
// and --windowed or --fullscreen decide for one start.
TEST_F(ManagedWindow, FullscreenByF11AndAltEnterRememberedForTheNextStart) {
    const int width = screenWidth();
    const int height = screenHeight();
    const int scale = std::min(width / 240, height / 320);
    const int left = (width - 240 * scale) / 2;
    const int top = (height - 320 * scale) / 2;
    {
        pid_t pid = 0;
        const ::Window window = startGame({"--scale", "2"}, pid);
        ASSERT_NE(window, 0u);
        xdotool("windowactivate --sync " + std::to_string(window));
        int dialogs = 0;
        for (const char* key : {"F11", "alt+Return"}) {
            SCOPED_TRACE(key);
            ++dialogs;
            // Leaving fullscreen, the window manager may hand the focus back
            // after the window has its size again: a key sent before would be lost.
            xdotool("windowactivate --sync " + std::to_string(window));
            xdotool(std::string("key ") + key);
            ASSERT_TRUE(waitFor([&] { return geometry(window).width == width; }));
            EXPECT_EQ(geometry(window).height, height);
            xdotool("key ctrl+a");
            ASSERT_TRUE(waitFor([&] {
                const auto events = traceEvents(trace());
                return std::count(events.begin(), events.end(), "dialog 103") == dialogs;
            }));
            std::this_thread::sleep_for(300ms);
            expectAboutBoxAt(left, top, scale,
                             [&](int x, int y) { return colourAt(window, x, y); });
            EXPECT_EQ(colourAt(window, width - 1, height - 1), BLACK);
            xdotool("key Return"); // the About box's default button
            ASSERT_TRUE(
                waitFor([&] { return colourAt(window, left + 1, top + 1) != CAPTION_BLUE; }));

            xdotool(std::string("key ") + key);
            ASSERT_TRUE(waitFor([&] { return geometry(window).width == 480; }));
            EXPECT_EQ(geometry(window).height, 640);
        }
        EXPECT_FALSE(contains(traceEvents(trace()), "key enter"));
        xdotool("key F11");
        ASSERT_TRUE(waitFor([&] { return geometry(window).width == width; }));
        closeButton(window);
        ASSERT_EQ(exitStatus(pid, 8000ms), 0);
    }
    for (const auto& [arguments, full] :
         {std::pair{std::vector<std::string>{}, true}, {{"--windowed"}, false}}) {
        fs::remove(trace());
        pid_t pid = 0;
        const ::Window window = startGame(arguments, pid);
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(waitFor([&] { return (geometry(window).width == width) == full; }));
        if (!full) {
            EXPECT_EQ(geometry(window).width, 480); // the remembered scale
        }
        closeButton(window);
        ASSERT_EQ(exitStatus(pid, 8000ms), 0);
    }
    // --windowed was for one start only; --fullscreen is too.
    const std::string remembered = readText(windowSettings());
    EXPECT_NE(remembered.find("fullscreen=1\n"), std::string::npos) << remembered;
}

} // namespace

namespace {

// The history of finished games and the statistics page, as the window plays
// and shows them. The data folders are prepared by the headless runner.

std::string testScript(const char* name) {
    return readText(fs::path(ZANDREL_SOURCE_DIR) / "tests" / "scripts" / name);
}

// Plays a script headless on a data folder; its exit status.
int playHeadless(const fs::path& folder, const std::string& script, const fs::path& data,
                 const std::string& clock) {
    const fs::path file = folder / "headless.txt";
    std::ofstream(file) << script;
    const std::string command = std::string(ZANDREL_PROGRAM) + " --headless --script " +
                                file.string() + " --data-dir " + data.string() + " --clock " +
                                clock + " 2>>" + (folder / "headless-stderr.txt").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lines of the history, once the last of them is whole.
std::vector<std::string> historyLines(const fs::path& data) {
    const std::string text = readText(data / HISTORY_FILE_NAME);
    if (!text.empty() && text.back() != '\n') {
        return {};
    }
    return readLines(data / HISTORY_FILE_NAME);
}

// The picture has come to rest after an event: the frames since it end in a
// run of equal frames unlike the one before the event (which the event changed).
bool settledAfter(const std::vector<std::string>& events, const std::string& event) {
    const auto at = std::find(events.rbegin(), events.rend(), event);
    if (at == events.rend()) {
        return false;
    }
    const auto before = std::find_if(
        at, events.rend(), [](const std::string& e) { return e.rfind("frame ", 0) == 0; });
    const std::vector<std::string> after =
        framesOf(std::vector<std::string>(at.base(), events.end()));
    constexpr size_t STILL = 6;
    if (after.size() < STILL || (before != events.rend() && after.back() == *before)) {
        return false;
    }
    return std::all_of(after.end() - STILL, after.end(),
                       [&](const std::string& f) { return f == after.back(); });
}

// Puts a folder first on the PATH the game is started with, for one scope.
class PathFirst {
  public:
    explicit PathFirst(const fs::path& folder) : saved(getenv("PATH") ? getenv("PATH") : "") {
        setenv("PATH", (folder.string() + ":" + saved).c_str(), 1);
    }
    ~PathFirst() { setenv("PATH", saved.c_str(), 1); }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;

  private:
    std::string saved;
};

// A game begun headless, left in its tenth frame with Enter and finished in
// the window, enters the history once, whole: the balls of both runs.
TEST_F(GameWindow, AGameFinishedInTheWindowEntersTheHistoryOnceWithEveryBall) {
    // The one-player match up to the tenth frame's first ball, then Enter.
    const std::string whole = testScript("one_player.txt");
    const size_t tenth = whole.find("# frame 10");
    ASSERT_NE(tenth, std::string::npos);
    std::istringstream rest(whole.substr(tenth));
    std::string comment;
    std::string stroke;
    std::string ticks;
    std::getline(rest, comment);
    std::getline(rest, stroke);
    std::getline(rest, ticks);
    ASSERT_EQ(stroke.rfind("stroke ", 0), 0u) << stroke;
    ASSERT_EQ(playHeadless(folder, whole.substr(0, tenth) + stroke + "\n" + ticks + "\nkey enter\n",
                           data(), "2026-03-14T09:00:00.000"),
              0)
        << readText(folder / "headless-stderr.txt");
    ASSERT_FALSE(fs::exists(data() / HISTORY_FILE_NAME));
    const nlohmann::json kept = nlohmann::json::parse(readText(data() / "zdballs0.json"));
    ASSERT_EQ(kept["seats"].size(), 1u);
    const nlohmann::json& seat = kept["seats"][0];
    ASSERT_EQ(seat["balls"].size(), 19u);
    ASSERT_EQ(seat["balls"].back()["frame"], 10);

    {
        pid_t pid = 0;
        const ::Window window = startGame({"--scale", "1"}, pid);
        ASSERT_NE(window, 0u);
        focus(window);
        // The resumed match waits behind the menu panel: its menu button brings it back.
        tap(window, 211, 105);
        ASSERT_TRUE(waitFor([&] { return settledAfter(traceEvents(trace()), "up 211 105"); }))
            << "the panel did not slide away";
        // The tenth frame's second ball, thrown as the script throws every ball.
        std::istringstream points(stroke.substr(7));
        std::vector<std::pair<int, int>> path;
        for (int x = 0, y = 0; points >> x >> y;) {
            path.emplace_back(x, y);
        }
        std::string draw = moveTo(window, path[0].first, path[0].second) + "mousedown 1 ";
        for (size_t i = 1; i < path.size(); ++i) {
            draw += "sleep 0.02 " + moveTo(window, path[i].first, path[i].second);
        }
        xdotool(draw + "mouseup 1");
        EXPECT_TRUE(waitFor([&] { return historyLines(data()).size() >= 2; }, 10000ms))
            << "no game entered the history";
        closeButton(window);
        EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    }

    const std::vector<std::string> lines = historyLines(data());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              (nlohmann::json{{"format", "zandrel-history"}, {"version", 1}}));
    const nlohmann::json game = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(game["type"], "one");
    EXPECT_EQ(game["id"], seat["id"]);
    const nlohmann::json& balls = game["balls"];
    ASSERT_EQ(balls.size(), 20u);
    // The first run's balls as it kept them, then the window's.
    for (size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(balls[i], seat["balls"][i]) << "ball " << i + 1;
    }
    // The window's ball is its stroke, the script's but for the script's move
    // to where the pen went down, which the window never hands on.
    nlohmann::json points = balls[17]["points"];
    points.erase(0);
    EXPECT_EQ(balls[19]["points"], points);
    // It was thrown at the pins the tenth frame's first ball left.
    nlohmann::json left = nlohmann::json::array();
    for (const nlohmann::json& pin : balls[18]["standing"]) {
        if (std::find(balls[18]["down"].begin(), balls[18]["down"].end(), pin) ==
            balls[18]["down"].end()) {
            left.push_back(pin);
        }
    }
    EXPECT_EQ(balls[19]["standing"], left);
    // Two balls a frame, 1 to 10, none of them a strike or a spare: the score
    // is the pins they knocked down.
    int pins = 0;
    for (size_t i = 0; i < balls.size(); ++i) {
        EXPECT_EQ(balls[i]["frame"], static_cast<int>(i / 2 + 1)) << "ball " << i + 1;
        EXPECT_EQ(balls[i]["ball"], static_cast<int>(i % 2 + 1)) << "ball " << i + 1;
        const size_t down = balls[i]["down"].size();
        if (i % 2 == 1) {
            EXPECT_LT(balls[i - 1]["down"].size() + down, 10u) << "frame " << i / 2 + 1;
        }
        pins += static_cast<int>(down);
    }
    EXPECT_EQ(game["score"], pins);
    // The reader takes the line as it is.
    HistoryGame parsed;
    std::string reason;
    EXPECT_TRUE(parseHistoryGame(lines[1], parsed, reason)) << reason;

    // The next start finds the game finished: nothing more enters the history.
    fs::remove(trace());
    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    closeButton(window);
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    EXPECT_EQ(historyLines(data()), lines);
}

// The balls a seat's game in progress keeps, as the data folder holds them now.
size_t ballsKept(const fs::path& data) {
    const nlohmann::json kept =
        nlohmann::json::parse(readText(data / "zdballs0.json"), nullptr, false);
    if (!kept.is_object() || !kept.contains("seats") || kept["seats"].empty()) {
        return 0;
    }
    return kept["seats"][0]["balls"].size();
}

// A window killed in the middle of a match (SIGKILL: no shutdown, no save)
// loses at most the ball in flight: each ball was saved as it was scored.
TEST_F(GameWindow, AKilledWindowResumesAtItsLastFinishedBall) {
    // Four frames headless, eight balls kept; then two more in the window.
    const std::string whole = testScript("one_player.txt");
    const size_t fifth = whole.find("# frame 5");
    ASSERT_NE(fifth, std::string::npos);
    ASSERT_EQ(playHeadless(folder, whole.substr(0, fifth), data(), "2026-03-14T09:00:00.000"), 0)
        << readText(folder / "headless-stderr.txt");
    ASSERT_EQ(ballsKept(data()), 8u);
    std::istringstream rest(whole.substr(fifth));
    std::string comment;
    std::string stroke;
    std::getline(rest, comment);
    std::getline(rest, stroke);
    ASSERT_EQ(stroke.rfind("stroke ", 0), 0u) << stroke;
    std::istringstream points(stroke.substr(7, stroke.find('#') - 7));
    std::vector<std::pair<int, int>> path;
    for (int x = 0, y = 0; points >> x >> y;) {
        path.emplace_back(x, y);
    }

    pid_t pid = 0;
    const ::Window window = startGame({"--scale", "1"}, pid);
    ASSERT_NE(window, 0u);
    focus(window);
    tap(window, 211, 105); // the menu button brings the resumed match back
    ASSERT_TRUE(waitFor([&] { return settledAfter(traceEvents(trace()), "up 211 105"); }))
        << "the panel did not slide away";
    const std::string up =
        "up " + std::to_string(path.back().first) + " " + std::to_string(path.back().second);
    for (size_t thrown = 1; thrown <= 2; ++thrown) {
        std::string draw = moveTo(window, path[0].first, path[0].second) + "mousedown 1 ";
        for (size_t i = 1; i < path.size(); ++i) {
            draw += "sleep 0.02 " + moveTo(window, path[i].first, path[i].second);
        }
        xdotool(draw + "mouseup 1");
        ASSERT_TRUE(waitFor([&] { return ballsKept(data()) == 8 + thrown; }, 10000ms))
            << "ball " << thrown << " was not saved";
        ASSERT_TRUE(waitFor([&] { return settledAfter(traceEvents(trace()), up); }, 10000ms));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    // The next start takes the match as the tenth ball left it, without a word.
    const std::string before = readText(data() / "zdsave0.dat");
    fs::remove(folder / "stderr.txt");
    fs::remove(trace());
    const ::Window next = startGame({"--scale", "1"}, pid);
    ASSERT_NE(next, 0u);
    closeButton(next);
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
    EXPECT_EQ(output("stderr.txt"), "");
    EXPECT_EQ(ballsKept(data()), 10u);
    MatchRecord match{};
    ASSERT_EQ(before.size(), sizeof match);
    std::memcpy(&match, before.data(), sizeof match);
    EXPECT_EQ(match.matchOver, 0);
    EXPECT_EQ(match.sheets[0].marksShown, 10); // one mark a ball: no strike in this game
}

// S writes the page of the history beside the saved files before the system
// is asked to open it (here a stand-in noting what it was given), and the game
// goes on as it was.
TEST_F(GameWindow, TheSKeyShowsTheHistoryPlayedAndTheGameGoesOn) {
    // Two whole one-player games, at two times of day, so with two ids.
    const std::string script = testScript("one_player.txt");
    for (const char* clock : {"2026-03-14T09:00:00.000", "2026-03-14T10:00:00.000"}) {
        ASSERT_EQ(playHeadless(folder, script, data(), clock), 0)
            << readText(folder / "headless-stderr.txt");
        for (const char* name : {"zdsave0.dat", "zdhs0.dat", "zdballs0.json"}) {
            fs::remove(data() / name);
        }
    }
    ASSERT_EQ(historyLines(data()).size(), 3u);

    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    const fs::path opened = folder / "opened.txt";
    // Notes its arguments, and whether the page was already written, in one move.
    const std::string note = opened.string() + ".part";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                    << "printf '%s\\n' \"$@\" > " << note << "\n"
                                    << "[ -s \"${1#file://}\" ] && echo written >> " << note << "\n"
                                    << "mv " << note << " " << opened.string() << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    pid_t pid = 0;
    ::Window window = 0;
    {
        const PathFirst stub(bin);
        window = startGame({"--scale", "1"}, pid);
    }
    ASSERT_NE(window, 0u);
    focus(window);
    xdotool("key s");
    const fs::path page = data() / "zdstats.html";
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened); })) << "nothing was opened";
    EXPECT_EQ(readLines(opened), (std::vector<std::string>{"file://" + page.string(), "written"}));
    const std::string html = readText(page);
    EXPECT_NE(html.find("<b>2</b>games"), std::string::npos);
    EXPECT_NE(html.find("\"scores\":[80,80]"), std::string::npos);

    // The game goes on: its ticks keep coming, and a tap reaches it.
    const size_t lines = readLines(trace()).size();
    EXPECT_TRUE(waitFor([&] { return readLines(trace()).size() > lines + 5; }));
    tap(window, 120, 300);
    EXPECT_TRUE(waitFor([&] { return contains(traceEvents(trace()), "up 120 300"); }));
    EXPECT_TRUE(running(pid));
    EXPECT_FALSE(contains(traceEvents(trace()), "close"));
    focus(window);
    xdotool("key ctrl+q");
    EXPECT_EQ(exitStatus(pid, 8000ms), 0);
}

} // namespace

// A stored game watched in a window of its own while a game runs: the running
// game is not brought forward and keeps its folder; the watch plays its line's
// balls, ignores the viewer's pen, pauses on Esc and stops on Backspace,
// writing nothing.
TEST_F(GameWindow, WatchingAGameOpensItsOwnWindowAndBackspaceStopsIt) {
    pid_t player = 0;
    const ::Window gameWindow = startGame({}, player);
    ASSERT_NE(gameWindow, 0u);
    const auto folderNow = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(data())) {
            files[entry.path().filename().string()] = readText(entry.path());
        }
        return files;
    };
    const auto before = folderNow();
    const fs::path line = fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player/zdhistory.jsonl";
    const fs::path watchTrace = folder / "watch.txt";
    const pid_t watch = start({"--watch", line.string() + "#1", "--trace", watchTrace.string()});
    const ::Window window = findWindow(watch);
    ASSERT_NE(window, 0u) << output("stderr.txt");
    EXPECT_TRUE(waitFor([&] {
        return title(window).find("watching ONE, 80") != std::string::npos;
    })) << title(window);
    // The first ball rolls by itself; a tap of the viewer's is not the game's.
    tap(window, 360, 600);
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(watchTrace), "effect 132"); }))
        << output("stderr.txt");
    for (const std::string& e : traceEvents(watchTrace)) {
        EXPECT_NE(e.rfind("down ", 0), 0u) << e;
    }
    focus(window);
    xdotool("key Escape");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(running(watch));
    xdotool("key Escape");
    xdotool("key BackSpace");
    EXPECT_EQ(exitStatus(watch, 8000ms), 0) << output("stderr.txt");
    EXPECT_TRUE(contains(traceEvents(watchTrace), "key backspace"));
    EXPECT_TRUE(running(player));
    EXPECT_EQ(output("stdout.txt"), "");
    // Nothing of the watch's in the game's folder or the window's settings.
    EXPECT_EQ(folderNow(), before);
    EXPECT_FALSE(fs::exists(windowSettings()));
}

// At the end of a watch the score card shows its "return to game": a tap there
// stops the watch as Backspace does, where a tap off the card leaves it up.
TEST_F(GameWindow, TheWatchsScoreCardReturnsFromTheWatch) {
    const fs::path line = fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player/zdhistory.jsonl";
    // The frame the watch ends on, as the same watch without a window shows it.
    const fs::path headlessTrace = folder / "headless-watch.txt";
    ASSERT_EQ(exitStatus(start({"--headless", "--watch", line.string(), "--trace",
                                headlessTrace.string()}),
                         20000ms),
              0)
        << output("stderr.txt");
    const std::vector<std::string> headlessFrames = framesOf(traceEvents(headlessTrace));
    ASSERT_FALSE(headlessFrames.empty());
    const std::string card = headlessFrames.back();

    const fs::path watchTrace = folder / "watch.txt";
    const pid_t watch =
        start({"--watch", line.string(), "--scale", "1", "--trace", watchTrace.string()});
    const ::Window window = findWindow(watch);
    ASSERT_NE(window, 0u) << output("stderr.txt");
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(watchTrace), card); }, 120000ms))
        << "the watch did not reach its score card";
    tap(window, 120, 300); // below the card's sheets
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(running(watch));
    tap(window, 200, 36); // "return to game", at the card's top right
    EXPECT_EQ(exitStatus(watch, 8000ms), 0) << output("stderr.txt");
    const std::vector<std::string> events = traceEvents(watchTrace);
    EXPECT_TRUE(contains(events, "return 200 36"));
    EXPECT_FALSE(contains(events, "key backspace"));
    EXPECT_FALSE(fs::exists(windowSettings()));
}

#ifdef ZANDREL_BOARD_PROGRAM
// A board's game, by the link its page gives: sent there first by --send, then
// watched from the board in a window of its own; a game the board does not
// have is told.
TEST_F(GameWindow, WatchingABoardsGameByItsLink) {
    board_test::BoardProcess board({"--db", "sqlite:" + (folder / "board.sqlite").string()});
    const std::string url = "http://127.0.0.1:" + std::to_string(board.port());
    fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/one_player/zdhistory.jsonl",
                  data() / "zdhistory.jsonl");
    const pid_t sender = start({"--send", url, "--data-dir", data().string()});
    ASSERT_EQ(exitStatus(sender, 20000ms), 0) << output("stderr.txt");
    ASSERT_EQ(output("stdout.txt"), "01d3598470d4c50a 80 accepted, rank 1\n");

    const pid_t missing = start({"--watch", url + "/?watch=ABCDEF"});
    EXPECT_EQ(exitStatus(missing, 20000ms), 1);
    EXPECT_NE(output("stderr.txt").find("no such game on the board: ABCDEF"), std::string::npos)
        << output("stderr.txt");

    // The page's own link, with the viewer's animation speed.
    const fs::path watchTrace = folder / "watch.txt";
    const pid_t watch = start(
        {"--watch", url + "/?watch=01D3598470D4C50A&speed=8", "--trace", watchTrace.string()});
    const ::Window window = findWindow(watch);
    ASSERT_NE(window, 0u) << output("stderr.txt");
    EXPECT_TRUE(waitFor([&] {
        return title(window).find("watching ONE, 80") != std::string::npos;
    })) << title(window);
    ASSERT_TRUE(waitFor([&] { return contains(traceEvents(watchTrace), "effect 132"); }));
    focus(window);
    xdotool("key BackSpace");
    EXPECT_EQ(exitStatus(watch, 8000ms), 0) << output("stderr.txt");
}

// A board named in the window's settings, as a player may write it (the line
// alone, a blank after the '=', no scheme, CRLF line ends) and by its page's
// link: the finished games of the history are sent in the background while the
// game runs, each once; the line stays in the settings file when the game
// rewrites it.
TEST_F(GameWindow, ABoardInTheSettingsIsSentToInTheBackground) {
    board_test::BoardProcess board({"--db", "sqlite:" + (folder / "board.sqlite").string()});
    const std::string address = "127.0.0.1:" + std::to_string(board.port()) + "/board";
    const std::string url = "http://" + address;
    fs::create_directories(windowSettings().parent_path());
    std::ofstream(windowSettings()) << "board= " << address << "\r\n";
    fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/versus_human/zdhistory.jsonl",
                  data() / "zdhistory.jsonl");
    pid_t pid = 0;
    const ::Window window = startGame({}, pid);
    ASSERT_NE(window, 0u);
    const auto answered = [&] { return readLines(data() / "zdsent.jsonl").size() == 3; };
    EXPECT_TRUE(waitFor(answered, 10000ms)) << board.log();
    closeButton(window);
    ASSERT_EQ(exitStatus(pid, 8000ms), 0) << output("stderr.txt");
    const std::vector<std::string> sent = readLines(data() / "zdsent.jsonl");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[1].find("\"verdict\":\"accepted\""), std::string::npos) << sent[1];
    const std::string log = board.log();
    size_t posts = 0;
    for (size_t at = 0; (at = log.find("POST /api/games", at)) != std::string::npos; ++at) {
        ++posts;
    }
    EXPECT_EQ(posts, 2u) << log;
    EXPECT_EQ(output("stderr.txt"), "");
    // The largest scale that fits the test's screen.
    EXPECT_EQ(readText(windowSettings()), "board=" + url + "\r\nfullscreen=0\r\nscale=3\r\n");
}

// An address in the settings where no board answers (405): told once, nothing
// kept, and nothing more sent in this run, so that the games go once the
// address is right.
TEST_F(GameWindow, AWrongBoardAddressInTheSettingsIsToldOnceAndKeepsNothing) {
    board_test::BoardProcess board({"--db", "sqlite:" + (folder / "board.sqlite").string()});
    const std::string url = "http://127.0.0.1:" + std::to_string(board.port()) + "/elsewhere";
    fs::create_directories(windowSettings().parent_path());
    std::ofstream(windowSettings()) << "fullscreen=0\nscale=1\nboard=" << url << "\n";
    fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "tests/golden/versus_human/zdhistory.jsonl",
                  data() / "zdhistory.jsonl");
    pid_t pid = 0;
    const ::Window window = startGame({}, pid);
    ASSERT_NE(window, 0u);
    const std::string told = "zandrel: no games are sent to the board " + url +
                             ": no board answers at this address (it answered 405)\n";
    EXPECT_TRUE(
        waitFor([&] { return output("stderr.txt").find(told) != std::string::npos; }, 10000ms))
        << output("stderr.txt");
    closeButton(window);
    ASSERT_EQ(exitStatus(pid, 8000ms), 0) << output("stderr.txt");
    const std::string stderrText = output("stderr.txt");
    EXPECT_EQ(stderrText.find(told), stderrText.rfind(told)) << stderrText;
    EXPECT_FALSE(fs::exists(data() / "zdsent.jsonl"));
    const std::string log = board.log();
    EXPECT_EQ(log.find("POST /elsewhere/api/games 405"), log.rfind("POST /elsewhere/api/games 405"))
        << log;
}
#endif // ZANDREL_BOARD_PROGRAM
