// The headless script: one command a line, read and checked whole before the
// game starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class CommandKind : uint8_t {
    Down,
    Move,
    Up,
    Tap,
    Stroke,
    Tick,
    Wait,
    Key,
    Deactivate,
    Dialog,
    Shot,
    Save,
    Quit,
    Clock,
    WaitOther, // wait other [MS]: real time, for the other seat's next ball
};

// Typed: a key of the initials page's keyboard, the character in typed.
enum class KeyName : uint8_t { Enter, CtrlA, CtrlQ, Typed };

// One command, kept small: a script may hold millions of them. Its numbers
// and its file name live in the Script.
struct ScriptCommand {
    CommandKind kind;
    KeyName key;
    char typed;    // 'A'..'Z', ' ' or '\b', for KeyName::Typed
    bool dialogOk; // dialog ok (true) or dialog deactivate (false)
    int line;
    uint32_t first; // its first number in Script::numbers, or its name in Script::files
    uint32_t count; // how many numbers it has
};

struct Script {
    std::deque<ScriptCommand> commands; // grows without copying what it holds
    // Points as x, y pairs; the count of tick; the ms of wait and of wait other;
    // the time of clock.
    std::vector<int32_t> numbers;
    std::vector<std::string> files; // of shot
    bool setsClock = false;         // the first command was clock
    bool waitsForOther = false;     // a wait other: the script plays one seat of a live match
    int32_t clockStart = 0;         // its time of day in ms

    std::span<const int32_t> numbersOf(const ScriptCommand& c) const {
        return {numbers.data() + c.first, c.count};
    }
    const std::string& fileOf(const ScriptCommand& c) const { return files[c.first]; }
};

// How long wait other waits for the other seat's ball when no time is given.
constexpr int32_t WAIT_OTHER_DEFAULT_MS = 30000;

// The largest script read: a longer one is refused before the game starts.
constexpr size_t MAX_SCRIPT_BYTES = 16 * 1024 * 1024;

// Reads the whole script. On a fault: false, and error names the line.
bool parseScript(std::istream& in, Script& script, std::string& error);

// "HH:MM:SS.mmm" (the milliseconds may be left off) as ms since midnight.
bool parseTimeOfDay(const std::string& text, int32_t& ms);

// The headless clock's start: a time of day as above, or a date and time
// "YYYY-MM-DDTHH:MM:SS.mmm". day is the days since 1970-01-01 (2000-01-01
// when only a time is given).
bool parseClockStart(const std::string& text, int32_t& ms, int32_t& day);

// The days from 1970-01-01 to a date, as the virtual clock counts its days.
inline int32_t daysSince1970(std::chrono::year_month_day date) {
    return static_cast<int32_t>(std::chrono::sys_days{date}.time_since_epoch().count());
}
