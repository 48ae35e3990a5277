// What the window's tests share: the real program started as the player
// would start it, under a virtual X server, driven with synthetic pen and key
// input (xdotool, through XTest) and inspected through Xlib, the game through
// its trace.
#pragma once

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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The events of a trace without their times.
inline std::vector<std::string> traceEvents(const fs::path& file) {
    std::vector<std::string> events;
    for (const std::string& line : readLines(file)) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) {
            events.push_back(line.substr(blank + 1));
        }
    }
    return events;
}

inline std::vector<std::string> framesOf(const std::vector<std::string>& events) {
    std::vector<std::string> frames;
    std::copy_if(events.begin(), events.end(), std::back_inserter(frames),
                 [](const std::string& e) { return e.rfind("frame ", 0) == 0; });
    return frames;
}

inline bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

inline void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A failed request shows up in the checks; it must not end the test program.
inline int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

class GameWindow : public ::testing::Test {
  public:
    void SetUp() override {
        XSetErrorHandler(ignoreXErrors);
        // A busy server may turn a connection away for a moment.
        waitFor([&] { return (display = XOpenDisplay(nullptr)) != nullptr; });
        ASSERT_NE(display, nullptr) << "no X display: run under xvfb-run";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 ("zandrel-window-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "runtime");
        fs::create_directories(data());
    }

    void TearDown() override {
        for (pid_t pid : started) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (helper) {
            XDestroyWindow(display, helper);
        }
        if (display) {
            XCloseDisplay(display);
        }
        fs::remove_all(folder);
    }

    fs::path data() const { return folder / "data"; }
    fs::path trace() const { return folder / "trace.txt"; }
    fs::path config() const { return folder / "config"; }
    fs::path windowSettings() const { return config() / "zandrel" / "window.conf"; }
    std::string output(const char* name) const { return readText(folder / name); }

    // Starts the program with the test's own runtime directory (so that the
    // single-instance rule sees only this test's games).
    pid_t start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        std::string sanitizer = "ASAN_OPTIONS=";
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
                sanitizer = entry + ":";
            } else if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                       entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                       std::none_of(changedEnvironment.begin(), changedEnvironment.end(),
                                    [&](const std::string& changed) {
                                        return entry.rfind(changed.substr(0, changed.find('=') + 1),
                                                           0) == 0;
                                    })) {
                environment.push_back(entry);
            }
        }
        for (const std::string& changed : changedEnvironment) {
            if (changed.back() != '=') { // "NAME=" leaves NAME out
                environment.push_back(changed);
            }
        }
        // In a sanitizer build: the X, D-Bus and GL libraries keep a few blocks
        // to the end of the process, which are none of the game's.
        environment.push_back(sanitizer + "detect_leaks=0");
        // "XDG_RUNTIME_DIR=" among the changes leaves it out too.
        if (std::find(changedEnvironment.begin(), changedEnvironment.end(), "XDG_RUNTIME_DIR=") ==
            changedEnvironment.end()) {
            environment.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
        }
        environment.push_back("XDG_CONFIG_HOME=" + config().string());
        environment.push_back("SDL_AUDIODRIVER=dummy");
        std::vector<char*> envp;
        for (std::string& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (folder / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        const std::string out = (folder / "stdout.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0);
        started.push_back(pid);
        return pid;
    }

    // The exit status, or -1 when the program is still running after the limit.
    int exitStatus(pid_t pid, std::chrono::milliseconds limit) {
        int status = 0;
        pid_t done = 0;
        waitFor([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, limit);
        if (done != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    bool running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    // The program's mapped top-level window, framed by a window manager or not.
    ::Window findWindow(pid_t pid) {
        ::Window found = 0;
        waitFor([&] {
            found = findIn(DefaultRootWindow(display), pid, 0);
            return found != 0;
        });
        return found;
    }

    ::Window findIn(::Window parentWindow, pid_t pid, int depth) {
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        XQueryTree(display, parentWindow, &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &value) == Success &&
                value) {
                XWindowAttributes attributes;
                if (items == 1 &&
                    *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid) &&
                    XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(value);
            } else if (depth < 3) {
                found = findIn(children[i], pid, depth + 1);
            }
        }
        if (children) {
            XFree(children);
        }
        return found;
    }

    // Starts the game and waits until it presents frames.
    ::Window startGame(std::vector<std::string> arguments, pid_t& pid) {
        arguments.push_back("--trace");
        arguments.push_back(trace().string());
        if (std::find(arguments.begin(), arguments.end(), "--data-dir") == arguments.end()) {
            arguments.push_back("--data-dir");
            arguments.push_back(data().string());
        }
        pid = start(arguments);
        const ::Window window = findWindow(pid);
        EXPECT_NE(window, 0u) << "no window";
        EXPECT_TRUE(waitFor([&] { return !framesOf(traceEvents(trace())).empty(); }))
            << "no frame presented";
        return window;
    }

    void focus(::Window window) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(100ms);
    }

    // Takes the focus away, as another program would.
    void focusElsewhere() {
        if (!helper) {
            helper =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(display, helper);
            XSync(display, False);
            waitFor([&] {
                XWindowAttributes attributes;
                XGetWindowAttributes(display, helper, &attributes);
                return attributes.map_state == IsViewable;
            });
        }
        focus(helper);
    }

    // Hides the window, as another program taking the whole screen would.
    void hide(::Window window) {
        XUnmapWindow(display, window);
        XSync(display, False);
    }

    struct Geometry {
        int x, y, width, height; // on the root window
    };
    // A window that is gone fails the test here and says what became of the
    // game: read through the root window, its pixels would be the root's.
    Geometry geometry(::Window window) {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        ::Window child = 0;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y,
                                   &child)) {
            ADD_FAILURE() << "the window " << window << " is gone; " << whatTheGameDid();
            return {-100000, -100000, 0, 0};
        }
        return {x, y, attributes.width, attributes.height};
    }

    // The games started: running or how they ended (left to be waited for),
    // the last events of the trace and the last words on the standard error.
    std::string whatTheGameDid() {
        std::string text;
        for (pid_t pid : started) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
                text += "game " + std::to_string(pid) + " already waited for; ";
            } else if (info.si_pid == 0) {
                text += "game " + std::to_string(pid) + " running; ";
            } else {
                text += "game " + std::to_string(pid) +
                        (info.si_code == CLD_EXITED ? " exited " : " killed by signal ") +
                        std::to_string(info.si_status) + "; ";
            }
        }
        const std::vector<std::string> events = traceEvents(trace());
        text += "the trace ends:";
        for (size_t i = events.size() > 6 ? events.size() - 6 : 0; i < events.size(); ++i) {
            text += " [" + events[i].substr(0, 60) + "]";
        }
        const std::string said = output("stderr.txt");
        text +=
            "; its standard error ends: " + said.substr(said.size() > 400 ? said.size() - 400 : 0);
        return text;
    }

    // The colour (0xRRGGBB) at a point of the window, as the screen shows it;
    // a window not on the screen fails the test.
    uint32_t colourAt(::Window window, int x, int y) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state != IsViewable) {
            ADD_FAILURE() << "the window " << window << " is not on the screen; "
                          << whatTheGameDid();
            return 0xFFFFFFFF;
        }
        const Geometry g = geometry(window);
        if (g.width == 0) {
            return 0xFFFFFFFF;
        }
        XImage* image = XGetImage(display, DefaultRootWindow(display), g.x + x, g.y + y, 1, 1,
                                  AllPlanes, ZPixmap);
        if (!image) {
            return 0xFFFFFFFF;
        }
        const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    std::string title(::Window window) {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display, window, &name) && name) {
            text = name;
            XFree(name);
        }
        return text;
    }

    // "mousemove X Y" to a point given in the window's coordinates, which may
    // lie outside it.
    std::string moveTo(::Window window, int x, int y) {
        const Geometry g = geometry(window);
        return "mousemove " + std::to_string(g.x + x) + " " + std::to_string(g.y + y) + " ";
    }

    void tap(::Window window, int x, int y) { xdotool(moveTo(window, x, y) + "click 1"); }

    void closeButton(::Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }

    // The system's message box with this title, a top-level window of its own;
    // 0 when none shows within ten seconds.
    ::Window messageBox(const std::string& wanted) {
        ::Window box = 0;
        waitFor(
            [&] {
                ::Window root = 0;
                ::Window parent = 0;
                ::Window* children = nullptr;
                unsigned count = 0;
                XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
                for (unsigned i = 0; i < count && box == 0; ++i) {
                    XWindowAttributes attributes;
                    // Its title is UTF-8, which XFetchName does not read.
                    XTextProperty name{};
                    if (XGetWindowAttributes(display, children[i], &attributes) &&
                        attributes.map_state == IsViewable &&
                        XGetWMName(display, children[i], &name)) {
                        if (name.value != nullptr &&
                            std::string(reinterpret_cast<char*>(name.value), name.nitems) ==
                                wanted) {
                            box = children[i];
                        }
                        XFree(name.value);
                    }
                }
                if (children) {
                    XFree(children);
                }
                return box != 0;
            },
            10000ms);
        return box;
    }

    // The game waits with the message box up until the player answers it with
    // Enter; then its exit status.
    int answerMessageBox(pid_t pid, const std::string& title) {
        const ::Window box = messageBox(title);
        EXPECT_NE(box, 0u) << "no message box";
        EXPECT_TRUE(running(pid)) << "the game waits for the player to read it";
        if (box != 0) {
            focus(box);
            xdotool("key Return");
        }
        return exitStatus(pid, 5000ms);
    }

    void expectSaved() {
        for (const auto& [name, size] :
             {std::pair{"zdsave0.dat", 712}, {"zdhs0.dat", 4996}, {"zdprefs0.dat", 52}}) {
            ASSERT_TRUE(fs::exists(data() / name)) << name;
            EXPECT_EQ(fs::file_size(data() / name), static_cast<uintmax_t>(size)) << name;
        }
    }

    Display* display = nullptr;
    ::Window helper = 0;
    fs::path folder;
    std::vector<pid_t> started;
    // What start() runs, and "NAME=VALUE" (or "NAME=" for none) in place of
    // what this process has.
    std::string program = ZANDREL_PROGRAM;
    std::vector<std::string> changedEnvironment;
};
// Under a window manager (a run of its own, with openbox).
class ManagedWindow : public GameWindow {
  protected:
    int screenWidth() { return DisplayWidth(display, DefaultScreen(display)); }
    int screenHeight() { return DisplayHeight(display, DefaultScreen(display)); }
};

} // namespace window_test
