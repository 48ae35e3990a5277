/*
 * Turns the text of a headless script into a list of commands, refusing the whole script at its
 * first fault. parseScript gathers characters into lines without their comments, takeLine numbers
 * each line, and parseLine looks up the command's name and calls its reader. The readers fill one
 * ScriptCommand and push numbers and file names onto the Script's shared lists, where the command
 * keeps just an index and a count. Words and LineReading only refer to the line and the script, so
 * they must not outlive the call that made them. A false return travels up unchanged while
 * takeLine puts the line number before the complaint.
 */
#include "ports/headless/script.h"

#include <charconv>
#include <cstdio>

#include "platform/command_line.h"
#include "shell/game_api.h"

namespace {

// '\r' counts as space, so lines that end in CR LF read like the others.
bool isSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The words of a line, read one after another without copying them.
class Words {
  public:
    explicit Words(std::string_view line) : line_(line) {
        // Counts on a copy, so at_ of this object stays at the start. The copy is made by the copy
        // constructor and does not come back here.
        for (Words w = *this; !w.next().empty();) {
            ++count_;
        }
    }
    size_t count() const { return count_; }
    // The next word, or an empty one after the last.
    std::string_view next() {
        while (at_ < line_.size() && isSpace(line_[at_])) {
            ++at_;
        }
        const size_t start = at_;
        while (at_ < line_.size() && !isSpace(line_[at_])) {
            ++at_;
        }
        // Past the last word start equals the line's size and the result is empty. No real word is
        // empty, so that marks the end.
        return line_.substr(start, at_ - start);
    }

  private:
    std::string_view line_;
    size_t at_ = 0;
    size_t count_ = 0;
};

// The whole word must be a number that fits: "12x" stops short of last, and 3000000000 overflows
// int32_t and sets ec. A minus sign is taken, a plus sign is not.
bool parseInt(std::string_view text, int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

// Reads the rest of the words as numbers; false names the first that is not one.
bool parseNumbers(Words& words, Script& script, ScriptCommand& c, std::string& error) {
    // The command's numbers are pushed in one run from here on, so first and count are enough to
    // find them again.
    c.first = static_cast<uint32_t>(script.numbers.size());
    for (std::string_view word = words.next(); !word.empty(); word = words.next()) {
        int32_t v = 0;
        if (!parseInt(word, v)) {
            error = quotedWord(word) + " is not a number";
            return false;
        }
        script.numbers.push_back(v);
        ++c.count;
    }
    return true;
}

// Stores a value that is not a plain number in the script, such as a default or a converted time,
// so that whoever runs the command finds it like a typed one.
void addNumber(Script& script, ScriptCommand& c, int32_t value) {
    c.first = static_cast<uint32_t>(script.numbers.size());
    c.count = 1;
    script.numbers.push_back(value);
}

// One line being read: its command's name and the number of its arguments,
// the rest of its words, and where the command, its numbers and a complaint go.
struct LineReading {
    Words& words;
    const std::string name;
    // Counts the words after the name as the line was written; reading words does not lower it.
    const size_t args;
    Script& script;
    ScriptCommand& c;
    std::string& error;

    // Returns false so that a reader can refuse with a single return, or after || in a test.
    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }
    // Exactly count numbers follow the name.
    bool wantNumbers(size_t count) {
        // The count is checked before the words are read, so a wrong count is reported ahead of a
        // word that is no number.
        if (args < count) {
            return fail(name + " needs " + std::to_string(count) + " numbers");
        }
        if (args > count) {
            return fail("too many arguments for " + name);
        }
        return parseNumbers(words, script, c, error);
    }
    bool wantNothing() { return args == 0 || fail(name + " takes no arguments"); }
    // The one word after the name, or an empty one when there is not exactly one.
    std::string onlyWord() { return args == 1 ? std::string(words.next()) : std::string(); }
};

// down, move, up and tap: one screen point.
bool readPenPoint(LineReading& l) {
    l.c.kind = l.name == "down"   ? CommandKind::Down
               : l.name == "move" ? CommandKind::Move
               : l.name == "up"   ? CommandKind::Up
                                  : CommandKind::Tap;
    return l.wantNumbers(2);
}

bool readStroke(LineReading& l) {
    l.c.kind = CommandKind::Stroke;
    // Two points make four numbers: "stroke 1 2 3 4" passes, while five numbers leave an X without
    // its Y.
    if (l.args < 4 || l.args % 2 != 0) {
        return l.fail("stroke needs at least two points, each X Y");
    }
    return parseNumbers(l.words, l.script, l.c, l.error);
}

// tick [N]: one tick unless a count is given.
bool readTick(LineReading& l) {
    l.c.kind = CommandKind::Tick;
    if (l.args == 0) {
        addNumber(l.script, l.c, 1);
    } else if (!l.wantNumbers(1)) {
        return false;
    }
    // Either branch above has stored exactly one number, so first is a valid index here.
    return l.script.numbers[l.c.first] >= 0 || l.fail("tick needs a count of 0 or more");
}

// wait MS on the virtual clock; wait other [MS] in real time, for the other
// seat of a live match (the virtual clock stands still meanwhile).
bool readWait(LineReading& l) {
    l.c.kind = CommandKind::Wait;
    // Looks at the next word on a copy; l.words moves past it only when it is "other", so that a
    // plain wait still finds its number.
    Words ahead = l.words;
    if (ahead.next() == "other") {
        l.words.next();
        l.c.kind = CommandKind::WaitOther;
        l.script.waitsForOther = true;
        // args counts the word "other" too: 1 means that no time was given, 2 that one was.
        if (l.args == 1) {
            addNumber(l.script, l.c, WAIT_OTHER_DEFAULT_MS);
        } else if (l.args > 2) {
            return l.fail("too many arguments for wait other");
        } else if (!parseNumbers(l.words, l.script, l.c, l.error)) {
            return false;
        }
        return l.script.numbers[l.c.first] >= 0 ||
               l.fail("wait other needs 0 or more milliseconds");
    }
    if (!l.wantNumbers(1)) {
        return false;
    }
    return l.script.numbers[l.c.first] >= 0 || l.fail("wait needs 0 or more milliseconds");
}

bool readKey(LineReading& l) {
    l.c.kind = CommandKind::Key;
    // Empty when there is no word or more than one, so "key enter enter" does not pass as enter.
    const std::string which = l.onlyWord();
    if (which == "enter") {
        l.c.key = KeyName::Enter;
    } else if (which == "ctrl+a") {
        l.c.key = KeyName::CtrlA;
    } else if (which == "ctrl+q") {
        l.c.key = KeyName::CtrlQ;
    } else if (typedKeyFromName(which, l.c.typed)) {
        l.c.key = KeyName::Typed;
    } else {
        return l.fail("key needs one of enter, ctrl+a, ctrl+q, a..z, space, backspace");
    }
    return true;
}

bool readDialog(LineReading& l) {
    l.c.kind = CommandKind::Dialog;
    const std::string how = l.onlyWord();
    if (how != "ok" && how != "deactivate") {
        return l.fail("dialog needs ok or deactivate");
    }
    // how is one of two words by now, so false stands for deactivate.
    l.c.dialogOk = how == "ok";
    return true;
}

bool readShot(LineReading& l) {
    l.c.kind = CommandKind::Shot;
    if (l.args != 1) {
        return l.fail("shot needs one file name");
    }
    // For a shot first is an index into files, not into numbers, and count stays 0.
    l.c.first = static_cast<uint32_t>(l.script.files.size());
    l.script.files.push_back(l.onlyWord());
    return true;
}

bool readClock(LineReading& l) {
    l.c.kind = CommandKind::Clock;
    int32_t ms = 0;
    // The number of arguments is tested first; onlyWord takes the word from the line, so it is
    // called once.
    if (l.args != 1 || !parseTimeOfDay(l.onlyWord(), ms)) {
        return l.fail("clock needs a time HH:MM:SS.mmm");
    }
    addNumber(l.script, l.c, ms);
    return true;
}

// deactivate, save and quit: the name alone.
bool readBare(LineReading& l) {
    l.c.kind = l.name == "deactivate" ? CommandKind::Deactivate
               : l.name == "save"     ? CommandKind::Save
                                      : CommandKind::Quit;
    return l.wantNothing();
}

struct CommandReader {
    const char* name;
    bool (*read)(LineReading& line);
};
// Readers shared by several names choose the kind by name and let the last case catch the rest. A
// name added for readPenPoint or readBare needs a case there too, or it would become Tap or Quit.
constexpr CommandReader READERS[] = {
    {"down", readPenPoint}, {"move", readPenPoint}, {"up", readPenPoint}, {"tap", readPenPoint},
    {"stroke", readStroke}, {"tick", readTick},     {"wait", readWait},   {"key", readKey},
    {"dialog", readDialog}, {"shot", readShot},     {"clock", readClock}, {"deactivate", readBare},
    {"save", readBare},     {"quit", readBare},
};

bool parseLine(std::string_view line, Script& script, ScriptCommand& c, std::string& error) {
    Words words(line);
    // Braces evaluate from left to right: the name is taken off first, so the reader starts at the
    // first argument. The line must hold a word, or count() - 1 would wrap around; takeLine sees
    // to that.
    LineReading reading{words, std::string(words.next()), words.count() - 1, script, c, error};
    for (const CommandReader& reader : READERS) {
        if (reading.name == reader.name) {
            return reader.read(reading);
        }
    }
    error = "unknown command " + quotedWord(reading.name);
    return false;
}

// Digits are tested one by one because parseInt would let a minus sign through. The length is
// bounded on both sides, so "5" is no valid minute where two digits are asked for.
bool parseField(const std::string& text, size_t minDigits, size_t maxDigits, int32_t limit,
                int32_t& value) {
    if (text.size() < minDigits || text.size() > maxDigits) {
        return false;
    }
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
    }
    return parseInt(text, value) && value <= limit;
}

// One line of the script, its comment already cut off.
bool takeLine(std::string_view line, int number, Script& script, std::string& error) {
    // A blank line, or one with nothing but a comment, gives no command but has used up its
    // number, so later complaints still name the right line.
    if (Words(line).count() == 0) {
        return true;
    }
    ScriptCommand c{};
    c.line = number;
    std::string why;
    if (!parseLine(line, script, c, why)) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    }
    if (c.kind == CommandKind::Clock) {
        // The command itself is pushed only below, so the list is still empty for a clock that
        // comes first; a second clock is refused as well.
        if (!script.commands.empty()) {
            error = "line " + std::to_string(number) + ": clock must be the first command";
            return false;
        }
        script.setsClock = true;
        script.clockStart = script.numbers[c.first];
    }
    script.commands.push_back(c);
    return true;
}

} // namespace

bool parseTimeOfDay(const std::string& text, int32_t& ms) {
    const size_t c1 = text.find(':');
    // Without a first colon c2 takes over npos, and the one test below covers both.
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    if (c2 == std::string::npos) {
        return false;
    }
    const size_t dot = text.find('.', c2 + 1);
    const std::string seconds =
        text.substr(c2 + 1, dot == std::string::npos ? std::string::npos : dot - c2 - 1);
    int32_t h = 0, m = 0, s = 0, milli = 0;
    // The hour may have one digit, the minutes and seconds need two.
    if (!parseField(text.substr(0, c1), 1, 2, 23, h) ||
        !parseField(text.substr(c1 + 1, c2 - c1 - 1), 2, 2, 59, m) ||
        !parseField(seconds, 2, 2, 59, s)) {
        return false;
    }
    if (dot != std::string::npos && !parseField(text.substr(dot + 1), 3, 3, 999, milli)) {
        return false;
    }
    // "9:05:07.250" gives ((9 * 60 + 5) * 60 + 7) * 1000 + 250 = 32707250. ms is written only
    // here, so a refused text leaves it as it was.
    ms = ((h * 60 + m) * 60 + s) * 1000 + milli;
    return true;
}

bool parseClockStart(const std::string& text, int32_t& ms, int32_t& day) {
    const size_t t = text.find('T');
    if (t == std::string::npos) {
        day = daysSince1970(std::chrono::year{2000} / 1 / 1);
        return parseTimeOfDay(text, ms);
    }
    int32_t y = 0, m = 0, d = 0;
    // t is tested first: with 'T' at index 10 the text has at least 11 characters, so indexes 4
    // and 7 and the three cuts lie inside it.
    if (t != 10 || text[4] != '-' || text[7] != '-' ||
        !parseField(text.substr(0, 4), 4, 4, 9999, y) ||
        !parseField(text.substr(5, 2), 2, 2, 12, m) ||
        !parseField(text.substr(8, 2), 2, 2, 31, d) || m < 1 || d < 1) {
        return false;
    }
    const std::chrono::year_month_day date{std::chrono::year{y} /
                                           std::chrono::month{static_cast<unsigned>(m)} /
                                           std::chrono::day{static_cast<unsigned>(d)}};
    if (!date.ok()) {
        return false; // no such day, as 2001-02-29
    }
    day = daysSince1970(date);
    return parseTimeOfDay(text.substr(t + 1), ms);
}

bool parseScript(std::istream& in, Script& script, std::string& error) {
    // Drops whatever the caller's Script held. After a failure it may hold the commands read up to
    // the fault.
    script = Script{};
    // Read in blocks, never more than the largest script allows, so that no
    // input can make a line or the whole grow without bound.
    std::string line;
    int number = 0;
    size_t total = 0;
    bool inComment = false;
    char block[65536];
    while (true) {
        in.read(block, sizeof block);
        // A last, short block sets the stream's fail bit but still has its bytes counted; the read
        // after it gets 0 and ends the loop.
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        total += got;
        // Tested before the block is used, so line never grows past the limit.
        if (total > MAX_SCRIPT_BYTES) {
            error = "the script is longer than " + std::to_string(MAX_SCRIPT_BYTES >> 20) + " MB";
            return false;
        }
        // line and inComment live outside the loop, so a line or a comment may run across two
        // blocks.
        for (size_t i = 0; i < got; ++i) {
            const char ch = block[i];
            if (ch == '\n') {
                if (!takeLine(line, ++number, script, error)) {
                    return false;
                }
                line.clear();
                inComment = false;
            } else if (ch == '#') {
                // A '#' begins a comment even inside a word: "tap 3 4#x" is read as "tap 3 4".
                inComment = true;
            } else if (!inComment) {
                line += ch;
            }
        }
    }
    // The end of the input sets the eof and fail bits but not bad, which means a real read error.
    if (in.bad()) {
        error = "the script could not be read";
        return false;
    }
    // Takes a last line that has no newline. After a final newline line is empty and inComment
    // false, so no extra line is counted.
    if (total > 0 && (!line.empty() || inComment) && !takeLine(line, ++number, script, error)) {
        return false;
    }
    return true;
}
