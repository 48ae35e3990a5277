/*
 * Plays one game from the command line to its end on virtual time. The options choose between
 * watching a stored line and playing a script. The game is opened on a table of functions that
 * answer from the virtual clock and a frame buffer in plain memory, and script commands call the
 * game's handlers directly. Both sides share one run state, which is cleared before and after a
 * run. A request to close just sets a flag that the playing loops check, so the run still goes
 * through its closing steps in order.
 */
#include "ports/headless/headless.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/frame_checksum.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "ports/headless/clock.h"
#include "ports/headless/headless_audio.h"
#include "ports/headless/script.h"
#include "ports/headless/shot.h"
#include "ports/headless/trace.h"
#include "shell/game_api.h"

namespace {

constexpr int32_t NOON = 12 * 60 * 60 * 1000;
// 86,400,000 fits an int, but the 64-bit type keeps the clock sums that are divided by it 64-bit
// too.
constexpr int64_t DAY = 24 * 60 * 60 * 1000;

constexpr DisplayProperties PACKED = PACKED_DISPLAY;
// A frame buffer stored turned by a quarter: columns run down the memory.
constexpr DisplayProperties ROTATED = {DISPLAY_WIDTH, DISPLAY_HEIGHT, -DISPLAY_HEIGHT * 2, 2, 16,
                                       kfDirect565};

const char* const USAGE =
    "usage: zandrel --headless [--script FILE] [--trace FILE] [--data-dir DIR]\n"
    "                          [--clock [YYYY-MM-DDT]HH:MM:SS.mmm]\n"
    "       zandrel --headless --watch FILE[#N] [--script FILE] [--trace FILE] [--clock ...]\n"
    "       zandrel --headless --create BOARD_URL | --join LINK [--script FILE] ...\n"
    "\n"
    "Runs the game without a window or sound, on virtual time, driven by a script.\n"
    "\n"
    "  --watch FILE[#N]       play game N (from 1; the last without #N) of a history\n"
    "                         file again, ball by ball, touching no saved file; the\n"
    "                         game as watched is written to standard output as a\n"
    "                         history line (a script, if given, only passes time and\n"
    "                         takes shots; without one the run lasts until the end)\n"
    "  --create BOARD_URL     play seat 1 of a live match on that world board: the\n"
    "                         script enters the seat's initials and plays its balls;\n"
    "                         the match's link is printed on standard output\n"
    "  --join LINK            play seat 2 of the live match of LINK\n"
    "                         (BOARD_URL/?match=ID&join=CODE; with #seat=N&token=T,\n"
    "                         continue that seat; a match already joined is watched)\n"
    "                         A run with neither plays the live match its data folder\n"
    "                         keeps (zdlive.json), at its seat, when there is one.\n"
    "  --script FILE          the input script (standard input when absent)\n"
    "  --trace FILE           write the trace of the run to FILE\n"
    "  --data-dir DIR         keep the saved files and the history in DIR (made when\n"
    "                         missing) instead of the program's directory\n"
    "  --clock [YYYY-MM-DDT]HH:MM:SS.mmm\n"
    "                         UTC date and time at which the virtual clock starts\n"
    "                         (default 2000-01-01T12:00:00.000)\n"
    "  -h, --help             show this and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "A value may also follow its option after an '=' (--clock=08:30:00.000).\n"
    "\n"
    "Test option:\n"
    "  --display packed|rotated  the frame buffer's layout (default packed;\n"
    "                         rotated steps -640 bytes across and 2 bytes down)\n";

// The parsed command line. Each has... flag tells an option that was given from one left out, as
// its text is empty in both the default and the unset case.
struct Options {
    bool help;
    bool version;
    bool hasScript;
    std::string script;
    bool hasTrace;
    std::string trace;
    bool hasDataDir;
    std::string dataDir;
    // Milliseconds since midnight, so noon is 43,200,000; the day is kept apart because a script
    // can set the time but not the date.
    int32_t clockStart;
    int32_t clockDay; // days since 1970-01-01
    bool rotated;
    bool hasWatch;
    std::string watch;
    bool live;       // --create or --join
    bool liveCreate; // --create
    std::string liveTarget;
};

// Everything the binding holds for one run.
struct HeadlessRun {
    VirtualClock clock;
    int32_t clockStart;
    int32_t clockDay;
    uint64_t gameIds; // game ids handed out so far
    // Set by requestClose and not cleared until the run state is reset; the loops that play
    // commands and ticks stop on it.
    bool closing;
    bool closeTraced;
    // The answer given to each dialog from now on, until a script command changes it.
    bool dialogOk;
    bool outputFailed;
    bool liveFailed; // the live match could not go on, or its lines are not the board's
    std::string dataDir;
    DisplayProperties display;
    // The start of the allocation and the pointer to free; pixel (0, 0) may lie further in, at
    // frameOrigin.
    uint16_t* frameBlock; // the frame buffer this binding owns
    uint16_t* frameOrigin;
};

HeadlessRun run;
// Kept outside the run state, so the reset at the start and end of a run leaves the client in
// place.
const LiveMatchClient* liveClient = nullptr;

// Both the game, through the binding, and the runner call this, and the runner does so at the end
// of each played run. The trace flag keeps that to one "close" line however often it is asked for.
void requestClose() {
    if (!run.closeTraced) {
        headlessTrace("close");
        run.closeTraced = true;
    }
    run.closing = true;
}

// Binding entries.

void setTickTimer(int32_t periodMs) {
    // The trace shows the period as the game asked for it, while restartTimer turns zero or less
    // into 1 ms.
    headlessTrace("timer " + std::to_string(periodMs));
    restartTimer(run.clock, periodMs);
}

bool opened() {
    return true;
}
void closed() {}

DisplayProperties displayProperties() {
    return run.display;
}

// Hands out the address of pixel (0, 0), from which the game steps by the display's pitches; in
// the rotated layout the steps across go backwards in memory.
uint16_t* beginDraw() {
    return run.frameOrigin;
}

void endDraw() {
    // The checksum is most of a tick's cost, and only the trace shows it.
    if (traceOpen()) {
        headlessTrace(frameEvent());
    }
}

TimeOfDay timeOfDay() {
    // The remainder wraps past midnight: a start at noon (43,200,000) with 50,000,000 ms played
    // gives 93,200,000, which leaves 6,800,000, that is 01:53:20.000.
    const int64_t ms = (run.clockStart + run.clock.now) % DAY;
    const int32_t t = static_cast<int32_t>(ms);
    return {t / 3600000, t / 60000 % 60, t / 1000 % 60, t % 1000};
}

CalendarDate calendarDate() {
    CalendarDate d{};
    // Uses the same sum as timeOfDay, so date and time roll over at the same millisecond:
    // 93,200,000 / 86,400,000 is 1, one day after the start day. The chrono conversion takes care
    // of month lengths and leap years.
    const int64_t days = (run.clockStart + run.clock.now) / DAY;
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{run.clockDay + static_cast<int32_t>(days)}}};
    d.year = static_cast<int32_t>(date.year());
    d.month = static_cast<int32_t>(static_cast<unsigned>(date.month()));
    d.day = static_cast<int32_t>(static_cast<unsigned>(date.day()));
    return d;
}

// Ids follow from the virtual clock, so a script plays the same history every time.
uint64_t newGameId() {
    // Counted up before use, so two ids asked for in the same millisecond still start from
    // different numbers. With the default clock the first id at time 0 starts from 946,728,000,000
    // * 1000 + 1.
    run.gameIds += 1;
    uint64_t z = (static_cast<uint64_t>(run.clockDay) * DAY +
                  static_cast<uint64_t>(run.clockStart) + static_cast<uint64_t>(run.clock.now)) *
                     1000 +
                 run.gameIds;
    // The SplitMix64 mixing steps. Each one can be reversed, so different starting numbers stay
    // different ids while neighbouring ones end up far apart. Changing a constant or a shift
    // changes the ids of every replayed script.
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The pointer belongs to run.dataDir and holds until that string is changed or the run state is
// reset.
const char* dataDirectory() {
    return run.dataDir.c_str();
}

// Nothing is shown and no time passes: the dialog ends at once with the answer the script chose
// beforehand, so a Dialog command has to come before the action that opens the dialog.
DialogEnd runDialog(const DialogTemplate& dialog) {
    headlessTrace("dialog " + std::to_string(dialog.id));
    return run.dialogOk ? DialogEnd::Ok : DialogEnd::Deactivated;
}

// The game's sleep is bound to the virtual clock, so a pause costs no real time, yet the timer can
// fall due during it.
const PlatformBinding binding = {
    .setTickTimer = setTickTimer,
    .postClose = requestClose,
    .openDisplay = opened,
    .closeDisplay = closed,
    .openInput = opened,
    .closeInput = closed,
    .displayProperties = displayProperties,
    .beginDraw = beginDraw,
    .endDraw = endDraw,
    .timeOfDay = timeOfDay,
    .dataDirectory = dataDirectory,
    .sleep = headlessBlockFor,
    .runDialog = runDialog,
    .audioDeviceCount = headlessAudioDeviceCount,
    .audioStartVoice = headlessAudioStartVoice,
    .audioPlayTone = headlessAudioPlayTone,
    .audioSetDeviceVolume = headlessAudioSetDeviceVolume,
    .calendarDate = calendarDate,
    .newGameId = newGameId,
};

// The command line.

const OptionName HEADLESS_OPTIONS[] = {
    {"--headless", false}, {"--help", false}, {"-h", false},        {"--version", false},
    {"--script", true},    {"--trace", true}, {"--data-dir", true}, {"--clock", true},
    {"--display", true},   {"--watch", true}, {"--create", true},   {"--join", true},
};

// 0 when the options are good, else the exit status.
int parseOptions(int argc, char** argv, Options& o) {
    o = Options{};
    o.clockStart = NOON;
    o.clockDay = daysSince1970(std::chrono::year{2000} / 1 / 1);
    // Starts at 1, past the program's own name.
    CommandLine line{argc, argv, 1};
    Argument a;
    while (nextArgument(line, HEADLESS_OPTIONS, a)) {
        if (a.kind != ArgumentKind::Option) {
            return optionError(argumentProblem(a));
        }
        const std::string& arg = a.name;
        const std::string& value = a.value;
        // Accepted and passed over, since the choice of this runner needs nothing more from it.
        if (arg == "--headless") {
            continue;
        }
        // Help and version end the parsing here, so what follows them is not checked, while a bad
        // argument before them is still refused.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return 0;
        }
        if (arg == "--version") {
            o.version = true;
            return 0;
        }
        // The options that take no value have been dealt with above, so an empty one here means
        // something like "--script=".
        if (value.empty()) {
            return optionError("option " + quotedWord(arg, '\'') + " needs a value");
        }
        if (arg == "--script") {
            o.hasScript = true;
            o.script = value;
        } else if (arg == "--trace") {
            o.hasTrace = true;
            o.trace = value;
        } else if (arg == "--data-dir") {
            o.hasDataDir = true;
            o.dataDir = value;
        } else if (arg == "--watch") {
            o.hasWatch = true;
            o.watch = value;
        } else if (arg == "--create" || arg == "--join") {
            // Catches a repeated option as well as the two together. Of the other options with a
            // value, a repeated one simply replaces the earlier value.
            if (o.live) {
                return optionError("one live match a run: --create or --join, once");
            }
            o.live = true;
            o.liveCreate = arg == "--create";
            o.liveTarget = value;
        } else if (arg == "--clock") {
            if (!parseClockStart(value, o.clockStart, o.clockDay)) {
                return optionError("--clock needs a time HH:MM:SS.mmm or YYYY-MM-DDTHH:MM:SS.mmm, "
                                   "not " +
                                   quotedWord(value));
            }
        } else if (value == "packed" || value == "rotated") {
            // --display is the one name of the option table left at this point, so the value alone
            // decides; a new option with a value needs its own branch before this one.
            o.rotated = value == "rotated";
        } else {
            return optionError("--display needs packed or rotated, not " + quotedWord(value));
        }
    }
    // Conflicts are judged after the loop, so the order of the options on the command line makes
    // no difference.
    if (o.hasWatch && o.hasDataDir) {
        return optionError("--watch plays no saved files: --data-dir does not go with it");
    }
    if (o.hasWatch && o.live) {
        return optionError(
            "--watch plays a stored game: " + std::string(o.liveCreate ? "--create" : "--join") +
            " does not go with it");
    }
    // runHeadless calls through liveClient without a null check whenever options.live is set, and
    // relies on this refusal.
    if (o.live && liveClient == nullptr) {
        return optionError("this runner plays no live match: --create and --join are the "
                           "native runner's");
    }
    return 0;
}

// Playing the script.

void handleExpiry() {
    // Voices started earlier get their completion before the tick, so the game sees them as ended
    // when its handler runs. The pen, key and deactivate commands keep the same order.
    headlessAudioPump();
    onTickTimer();
}

// Plays count expiries however far apart they are. One already waiting is taken without moving
// time; otherwise the clock jumps to the next due moment.
void tickTimes(int32_t count) {
    for (int32_t i = 0; i < count && !run.closing; ++i) {
        // With no time limit this fails just when the timer is not running and nothing waits;
        // going on would never bring a tick.
        if (!takeExpiry(run.clock, INT64_MAX)) {
            break;
        }
        handleExpiry();
    }
}

// Handles what falls due up to and including the end moment. With a period of 50 started at 0, a
// wait of 120 ticks at 50 and 100, then sets the clock to 120; the tick due at 150 stays for
// later.
void waitFor(int32_t ms) {
    const int64_t end = run.clock.now + ms;
    while (!run.closing && takeExpiry(run.clock, end)) {
        handleExpiry();
    }
    // A handler that blocks, for instance on a tone, may have carried time past the end already,
    // and the clock must not go back.
    if (!run.closing && run.clock.now < end) {
        run.clock.now = end;
    }
}

void pen(const char* what, void (*handler)(int32_t, int32_t), int32_t x, int32_t y) {
    // The pen of a watched game is its line's, and in a live match the other
    // seat's turn is the other device's.
    if (run.closing || watching() || liveOthersTurn()) {
        return;
    }
    // As in the window, a point outside the picture reaches the game at the
    // picture's nearest edge; the trace shows the point the game was given.
    x = std::clamp(x, 0, static_cast<int32_t>(run.display.cxWidth) - 1);
    // The picture is 320 high, so a y of 400 becomes 319 and one of -5 becomes 0.
    y = std::clamp(y, 0, static_cast<int32_t>(run.display.cyHeight) - 1);
    headlessAudioPump();
    headlessTrace(std::string(what) + " " + std::to_string(x) + " " + std::to_string(y));
    handler(x, y);
}

// The trace line is written before the handler runs, so the effects, timers and frames it causes
// follow the key in the trace.
template <typename Handler> void key(const std::string& name, Handler handler) {
    headlessAudioPump();
    headlessTrace("key " + name);
    handler();
}

// The live match could not go on: the script stops, the game closes.
void liveFails(const std::string& problem, int line = 0) {
    std::cerr << "zandrel: " << (line > 0 ? "line " + std::to_string(line) + ": " : "") << problem
              << "\n";
    // Makes the exit status 1 and keeps playScript and runHeadless from asking the client for more
    // than its closing.
    run.liveFailed = true;
    requestClose();
}

void waitForOtherSeat(const ScriptCommand& c, int32_t ms) {
    std::string problem;
    // With no client the call is skipped and problem stays empty, so the message below is chosen
    // by the same null test.
    if (liveClient == nullptr || !liveClient->waitForOther(ms, problem)) {
        liveFails(liveClient == nullptr ? "wait other needs a live match" : problem, c.line);
    }
}

void perform(const Script& script, const ScriptCommand& c) {
    // The numbers are read without a length check, so the parser must give each kind as many as
    // its case uses.
    const std::span<const int32_t> n = script.numbersOf(c);
    switch (c.kind) {
    case CommandKind::Down:
        pen("down", penDown, n[0], n[1]);
        break;
    case CommandKind::Move:
        pen("move", penMove, n[0], n[1]);
        break;
    case CommandKind::Up:
        pen("up", penUp, n[0], n[1]);
        break;
    case CommandKind::Tap:
        // Both halves go through pen, so if the game closes on the down, the up is dropped.
        pen("down", penDown, n[0], n[1]);
        pen("up", penUp, n[0], n[1]);
        break;
    case CommandKind::Stroke: {
        // Index of the last point's x. For 10 20 30 40 50 60 it is 4: down at 10 20, moves to 30
        // 40 and 50 60, up at 50 60. The last point gets a move and an up. Fewer than two numbers
        // would wrap this unsigned difference.
        const size_t last = n.size() - 2;
        pen("down", penDown, n[0], n[1]);
        for (size_t i = 2; i <= last; i += 2) {
            pen("move", penMove, n[i], n[i + 1]);
        }
        pen("up", penUp, n[last], n[last + 1]);
        break;
    }
    case CommandKind::Tick:
        tickTimes(n[0]);
        break;
    case CommandKind::Wait:
        waitFor(n[0]);
        break;
    case CommandKind::Key:
        if (c.key == KeyName::Enter) {
            key("enter", onEnterKey);
        } else if (c.key == KeyName::CtrlA) {
            key("ctrl+a", onAboutCommand);
        } else if (c.key == KeyName::Typed) {
            // Capturing c by reference is fine because key calls the handler before it returns.
            key(typedKeyName(c.typed), [&c] { onTypedKey(c.typed); });
        } else {
            key("ctrl+q", onQuitCommand);
        }
        break;
    case CommandKind::Deactivate:
        headlessAudioPump();
        headlessTrace("deactivate");
        onFocusLost();
        break;
    case CommandKind::Dialog:
        run.dialogOk = c.dialogOk;
        break;
    case CommandKind::Shot:
        // A shot that cannot be written does not stop the script; the run plays on and reports it
        // through its exit status.
        if (!writeShot(script.fileOf(c), run.frameOrigin, run.display)) {
            std::cerr << "zandrel: line " << c.line << ": could not write "
                      << quotedWord(script.fileOf(c)) << "\n";
            run.outputFailed = true;
        }
        break;
    case CommandKind::Save:
        saveGameFiles();
        saveSettings();
        break;
    case CommandKind::Quit:
        // The remaining commands are skipped, but in a live match afterCommand is still called for
        // this one.
        requestClose();
        break;
    case CommandKind::Clock: // set before the game started
        break;
    case CommandKind::WaitOther:
        waitForOtherSeat(c, n[0]);
        break;
    }
}

// Prints its own error, so callers just turn false into exit status 2. The whole script is parsed
// before the game opens, so a mistake in its last line means that none of it is played.
bool readScript(const Options& o, Script& script) {
    std::string error;
    const std::string name = o.hasScript ? o.script : "standard input";
    bool good = false;
    if (o.hasScript) {
        std::ifstream in(o.script);
        if (!in) {
            std::cerr << "zandrel: cannot read the script " << o.script << "\n";
            return false;
        }
        good = parseScript(in, script, error);
    } else {
        good = parseScript(std::cin, script, error);
    }
    if (!good) {
        std::cerr << "zandrel: " << name << ": " << error << "\n";
    }
    return good;
}

} // namespace

// Must come before runHeadless, whose option check already looks at it. The pointer is kept, not
// the object, so the client has to outlive the runs.
void useLiveMatchClient(const LiveMatchClient* client) {
    liveClient = client;
}

void headlessTrace(const std::string& event) {
    writeTraceLine(run.clock.now, event);
}

void headlessBlockFor(int32_t ms) {
    blockFor(run.clock, ms);
}

namespace {

// The frame buffer of the chosen layout (and, for a trace, the frame copy its
// checksums reuse); false when there is no memory.
bool makeFrameBuffer(bool rotated, bool traced) {
    run.display = rotated ? ROTATED : PACKED;
    // Pitches are in bytes and the pointers step in 16-bit pixels, hence the halving; rotated
    // gives -320 across and 1 down.
    const int32_t xPitch = run.display.cbxPitch >> 1;
    const int32_t yPitch = run.display.cbyPitch >> 1;
    const int32_t across = static_cast<int32_t>(run.display.cxWidth - 1) * xPitch;
    const int32_t down = static_cast<int32_t>(run.display.cyHeight - 1) * yPitch;
    // Offsets of the lowest and highest pixel as seen from pixel (0, 0). Rotated with width W,
    // across is -(W - 1) * 320 and down is 319, so low is across and high is 319.
    const int32_t low = (across < 0 ? across : 0) + (down < 0 ? down : 0);
    const int32_t high = (across > 0 ? across : 0) + (down > 0 ? down : 0);
    // Both end pixels count, hence the + 1: the rotated case comes to W * 320 pixels. calloc
    // clears them, so the picture starts out black.
    run.frameBlock =
        static_cast<uint16_t*>(std::calloc(static_cast<size_t>(high - low) + 1, sizeof(uint16_t)));
    if (run.frameBlock == nullptr) {
        std::cerr << "zandrel: out of memory\n";
        return false;
    }
    // low is zero or negative, so this moves forward into the block and every pixel reached by the
    // pitches lies inside it.
    run.frameOrigin = run.frameBlock - low;
    if (traced) {
        reserveFrameCopy((static_cast<size_t>(high - low) + 1) * sizeof(uint16_t));
    }
    return true;
}

void freeFrameBuffer() {
    std::free(run.frameBlock);
    run.frameBlock = nullptr;
    run.frameOrigin = nullptr;
}

void startClock(const Options& options, const Script& script) {
    // A clock command in the script wins over --clock for the time of day; the date still comes
    // from the options.
    run.clockStart = script.setsClock ? script.clockStart : options.clockStart;
    run.clockDay = options.clockDay;
    run.dialogOk = true;
}

void playScript(const Script& script, bool live) {
    for (const ScriptCommand& c : script.commands) {
        if (run.closing) {
            break;
        }
        perform(script, c);
        std::string problem;
        // live implies a client: it is set by an option that parseOptions refuses without one, or
        // after a successful resume. A command that has already failed the match is not reported a
        // second time.
        if (live && !run.liveFailed && !liveClient->afterCommand(problem)) {
            liveFails(problem, c.line);
        }
    }
}

// Expiries enough for any game watched to its end: 21 balls of a few hundred
// ticks each.
constexpr int32_t WATCH_EXPIRY_BOUND = 100000;

// Watching a game line: no data folder, no lock, nothing saved. The script,
// when given, passes the time; without one the game is played to its end.
int runWatch(const Options& options) {
    Script script;
    // Without --script the script stays empty and standard input is left alone, unlike in a played
    // run.
    if (options.hasScript && !readScript(options, script)) {
        return 2;
    }
    std::string line;
    std::string title;
    std::string reason;
    if (!watchLineOfFile(options.watch, line, reason)) {
        std::cerr << "zandrel: " << reason << "\n";
        return 1;
    }
    if (!watchableLine(line, title, reason)) {
        std::cerr << "zandrel: " << options.watch << " cannot be watched: " << reason << "\n";
        return 1;
    }
    if (options.hasTrace && !openTrace(options.trace)) {
        std::cerr << "zandrel: cannot write the trace " << options.trace << "\n";
        return 2;
    }
    startClock(options, script);
    if (!makeFrameBuffer(options.rotated, options.hasTrace)) {
        closeTrace();
        return 1;
    }
    openGameWithoutFiles(binding);
    startWatchingLine(line, reason);
    if (options.hasScript) {
        playScript(script, false);
    } else {
        // One expiry at a time, so progress is looked at after each. The bound ends the loop even
        // if the timer never runs.
        for (int32_t i = 0;
             i < WATCH_EXPIRY_BOUND && !run.closing && watchProgress() == WatchProgress::Playing;
             ++i) {
            tickTimes(1);
        }
    }
    headlessAudioPump();
    requestClose();
    // Progress, line and divergence are read while the game is still being watched; stopWatching
    // and closeGame come after.
    const WatchProgress progress = watchProgress();
    const std::string watched =
        progress == WatchProgress::Finished ? watchedGameLine() : std::string();
    const std::string divergence = watchDivergence();
    stopWatching();
    closeGame(headlessAudioPump);
    freeFrameBuffer();
    if (!closeTrace()) {
        std::cerr << "zandrel: the trace " << options.trace << " could not be written\n";
        run.outputFailed = true;
    }
    bool failed = run.outputFailed;
    if (progress == WatchProgress::Finished) {
        std::cout << watched << "\n";
    } else if (progress == WatchProgress::Diverged) {
        std::cerr << "zandrel: the watched game left its line at " << divergence << "\n";
        failed = true;
    } else if (!options.hasScript) {
        // A script may rightly stop in mid-game, so an unfinished game is a failure just for a run
        // without one.
        std::cerr << "zandrel: the watched game did not come to its end\n";
        failed = true;
    }
    run = HeadlessRun{};
    return failed ? 1 : 0;
}

} // namespace

// Returns 0 for a good run, 1 when playing, saving or writing failed, and 2 when the script or
// trace file is unusable; bad options return the status of parseOptions. From the lock onwards
// each early return must give back what was taken before it.
int runHeadless(int argc, char** argv) {
    run = HeadlessRun{};
    Options options;
    if (const int status = parseOptions(argc, argv, options); status != 0) {
        return status;
    }
    if (options.help) {
        std::cout << USAGE;
        return 0;
    }
    if (options.version) {
        std::cout << versionLine() << "\n";
        return 0;
    }
    if (options.hasWatch) {
        return runWatch(options);
    }
    Script script;
    if (!readScript(options, script)) {
        return 2;
    }
    run.dataDir = options.hasDataDir ? options.dataDir : defaultSavesFolder();
    // back() needs a non-empty string: parseOptions refuses an empty --data-dir, and
    // defaultSavesFolder has to return a name.
    if (run.dataDir.back() != '/') {
        run.dataDir += '/';
    }
    if (!prepareDataFolder(run.dataDir)) {
        return 1;
    }
    if (script.waitsForOther && !options.live && !liveMatchKeptIn(run.dataDir)) {
        std::cerr << "zandrel: wait other plays against a live match's other seat: it needs "
                     "--create or --join, or a live match kept in the data folder\n";
        return 2;
    }
    int lockError = 0;
    if (!lockDataFolder(run.dataDir.c_str(), &lockError)) {
        // Without the lock another run could save into the same folder, and the
        // two would mix their files: no lock, no save, so nothing is played.
        if (lockError == EWOULDBLOCK) {
            std::cerr << "zandrel: another game is using the data folder " << run.dataDir << "\n";
        } else {
            // Drops the slash added above, so "/tmp/zd/" is shown as "/tmp/zd", while the root "/"
            // keeps its single character.
            std::cerr << "zandrel: cannot lock the data folder "
                      << run.dataDir.substr(0, std::max<size_t>(run.dataDir.size() - 1, 1))
                      << " (.zdlock: " << fileErrorText(lockError)
                      << "), so nothing is played and nothing saved\n";
        }
        return 1;
    }
    if (options.hasTrace && !openTrace(options.trace)) {
        std::cerr << "zandrel: cannot write the trace " << options.trace << "\n";
        releaseDataFolder();
        return 2;
    }
    // The count of failed saves decides the exit status below, so failures from an earlier run in
    // the same process must not carry over.
    forgetFailedSaves();

    startClock(options, script);
    if (!makeFrameBuffer(options.rotated, options.hasTrace)) {
        closeTrace();
        releaseDataFolder();
        return 1;
    }

    openGame(binding);
    std::string problem;
    bool live = options.live;
    // If the match cannot begin, liveFails sets the closing flag, and playScript below then plays
    // nothing.
    if (options.live && !liveClient->begin(options.liveCreate, options.liveTarget, problem)) {
        liveFails(problem);
    } else if (!options.live && liveClient != nullptr && liveClient->resume(problem)) {
        // The data folder keeps a live match: the run plays its seat.
        live = true;
        // A match is kept but cannot go on: live stays true so that the client is still closed
        // below.
        if (!problem.empty()) {
            liveFails(problem);
        }
    }
    playScript(script, live);
    if (live && !run.liveFailed && !liveClient->end(problem)) {
        liveFails(problem);
    }
    if (live) {
        // Done after a failure too, as the client may hold connections from before it.
        liveClient->close();
    }
    headlessAudioPump();
    requestClose();

    closeGame(headlessAudioPump);
    freeFrameBuffer();
    // Closed after the game, so that events traced while it shuts down still reach the file.
    if (!closeTrace()) {
        std::cerr << "zandrel: the trace " << options.trace << " could not be written\n";
        run.outputFailed = true;
    }
    // Every save is done: another game may have the folder now.
    releaseDataFolder();
    // Must be worked out before the reset on the next line clears the flags.
    const bool failed = run.outputFailed || run.liveFailed || failedSaveCount() > 0;
    run = HeadlessRun{};
    return failed ? 1 : 0;
}
