// The headless script: one command a line, read and checked whole before the
// game starts.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

enum class CommandKind {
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
};

enum class KeyName { Enter, CtrlA, CtrlQ };

struct ScriptCommand {
    CommandKind kind;
    int line;
    std::vector<int32_t> numbers; // points as x, y pairs; the count of tick; the ms of wait
    std::string file;             // shot
    KeyName key;
    bool dialogOk; // dialog ok (true) or dialog deactivate (false)
};

struct Script {
    std::vector<ScriptCommand> commands;
    bool setsClock;     // the first command was clock
    int32_t clockStart; // its time of day in ms
};

// Reads the whole script. On a fault: false, and error names the line.
bool parseScript(std::istream& in, Script& script, std::string& error);

// "HH:MM:SS.mmm" (the milliseconds may be left off) as ms since midnight.
bool parseTimeOfDay(const std::string& text, int32_t& ms);

// The headless clock's start: a time of day as above, or a date and time
// "YYYY-MM-DDTHH:MM:SS.mmm". day is the days since 1970-01-01 (2000-01-01
// when only a time is given).
bool parseClockStart(const std::string& text, int32_t& ms, int32_t& day);

// Days since 1970-01-01 of a date, and back.
int32_t daysFromDate(int32_t year, int32_t month, int32_t day);
void dateFromDays(int32_t days, int32_t& year, int32_t& month, int32_t& day);
