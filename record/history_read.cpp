#include "record/history.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <thread>
#include <unordered_set>

#include "platform/files.h"
#include "record/history_lines.h"

// The reader of a whole history: its lines found, read in parts on several
// threads, each line by the reader of the game's own lines and, when it does
// not take it, by the portable reader; then put together in order.

namespace {

// One line of the body as a worker read it: a game, or why not.
struct LineRead {
    int line; // within the worker's part, from 0
    bool good;
    HistoryGame game;
    std::string reason;
};

bool blank(const char* line, size_t length) {
    return std::all_of(line, line + length,
                       [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Where the lines come from: copies up to count bytes at offset into out and
// gives how many, or -1 when they cannot be read. Called from several threads.
using ReadAt = std::function<long(char* out, size_t count, size_t offset)>;

constexpr const char* OVERLONG = "longer than 1 MiB, skipped";
constexpr size_t CHUNK = LINE_BOUND + 1; // a line at the bound and its newline fit
constexpr size_t WINDOW = 64u << 10;     // looking for one newline
constexpr size_t READ_STEP = 128u << 10; // read at a time, so that it is parsed while in cache

// The offset just after the first newline in [from, to), or nullopt without
// one; failed when the bytes could not be read.
std::optional<size_t> afterNewline(const ReadAt& readAt, size_t from, size_t to, bool& failed) {
    std::vector<char> window(WINDOW);
    while (from < to) {
        const long got = readAt(window.data(), std::min(WINDOW, to - from), from);
        if (got <= 0) {
            failed = true;
            return std::nullopt;
        }
        const auto n = static_cast<size_t>(got);
        if (const void* end = std::memchr(window.data(), '\n', n)) {
            return from + static_cast<size_t>(static_cast<const char*>(end) - window.data()) + 1;
        }
        from += n;
    }
    return std::nullopt;
}

// The offset just after the last newline of the first size bytes, 0 without one.
size_t afterLastNewline(const ReadAt& readAt, size_t size, bool& failed) {
    std::vector<char> window(WINDOW);
    size_t to = size;
    while (to > 0) {
        const size_t from = to > WINDOW ? to - WINDOW : 0;
        size_t held = 0;
        while (held < to - from) {
            const long got = readAt(window.data() + held, to - from - held, from + held);
            if (got <= 0) {
                failed = true;
                return 0;
            }
            held += static_cast<size_t>(got);
        }
        if (const void* end = memrchr(window.data(), '\n', held)) {
            return from + static_cast<size_t>(static_cast<const char*>(end) - window.data()) + 1;
        }
        to = from;
    }
    return 0;
}

// Reads the whole lines of [from, to), each ended by a newline, through one
// buffer that keeps the line reader's padding after its bytes; lines becomes
// their number. The buffer is the reading thread's, kept from part to part.
std::vector<LineRead> readLines(const ReadAt& readAt, size_t from, size_t to, int& lines,
                                bool& failed, bool keepPoints, std::vector<char>& buffer) {
    std::vector<LineRead> out;
    // A game's line is over a kilobyte: room for every line at once, the
    // pages never touched costing nothing.
    out.reserve((to - from) / 1024 + 1);
    buffer.resize(std::max(buffer.size(), std::min(CHUNK, to - from) + LINE_PADDING));
    size_t held = 0; // bytes of the buffer not yet taken, from its start
    int line = 0;
    bool skipping = false; // within a line past the bound, until its newline
    while (true) {
        size_t taken = 0;
        while (const char* end = static_cast<const char*>(
                   std::memchr(buffer.data() + taken, '\n', held - taken))) {
            const char* text = buffer.data() + taken;
            const size_t length = static_cast<size_t>(end - text);
            taken += length + 1;
            const int number = line++;
            if (skipping) {
                skipping = false;
                out.push_back({number, false, {}, OVERLONG});
                continue;
            }
            if (length == 0 || blank(text, length)) {
                continue;
            }
            LineRead read{number, false, {}, {}};
            const PaddedLine padded(text, length, buffer.data() + buffer.size());
            read.good = readHistoryLine(padded, read.game, read.reason, keepPoints);
            out.push_back(std::move(read));
        }
        std::memmove(buffer.data(), buffer.data() + taken, held - taken);
        held -= taken;
        if (from >= to) {
            break;
        }
        const size_t room = buffer.size() - LINE_PADDING;
        if (held == room) {
            // A line past the bound: what is held of it goes, and the rest of
            // it is read through the same buffer up to its newline.
            skipping = true;
            held = 0;
        }
        const size_t want = std::min({room - held, to - from, READ_STEP});
        const long got = readAt(buffer.data() + held, want, from);
        if (got <= 0) {
            failed = true;
            break;
        }
        held += static_cast<size_t>(got);
        from += static_cast<size_t>(got);
    }
    lines = line;
    return out;
}

HistoryRead unreadable() {
    HistoryRead result{};
    result.exists = true;
    result.problems.push_back("cannot be read");
    return result;
}

// Reads the bytes [start, start + length) whole into a buffer padded for the
// line reader.
bool readSpan(const ReadAt& readAt, size_t start, size_t length, std::vector<char>& out) {
    out.assign(length + LINE_PADDING, 0);
    for (size_t held = 0; held < length;) {
        const long got = readAt(out.data() + held, length - held, start + held);
        if (got <= 0) {
            return false;
        }
        held += static_cast<size_t>(got);
    }
    return true;
}

// Where the body starts: after the header, the first line that is not blank.
struct HeaderRead {
    size_t bodyStart;
    int lines;         // the lines up to and with the header
    bool failed;       // the bytes could not be read
    std::string fault; // "line N: why" when the first line is not our header
};

HeaderRead readHeader(const ReadAt& readAt, size_t whole) {
    HeaderRead header{0, 0, false, {}};
    std::vector<char> line;
    while (header.bodyStart < whole && !header.failed) {
        const size_t start = header.bodyStart;
        const size_t end = afterNewline(readAt, start, whole, header.failed).value_or(whole);
        const size_t length = end - start - 1;
        header.bodyStart = end;
        ++header.lines;
        if (length > LINE_BOUND) {
            // No header is that long: the file is not read, and not added to.
            header.fault = "line " + std::to_string(header.lines) + ": longer than 1 MiB, not read";
            break;
        }
        header.failed = header.failed || !readSpan(readAt, start, length, line);
        if (header.failed || length == 0 || blank(line.data(), length)) {
            continue;
        }
        std::string reason;
        if (!isHistoryHeader(std::string_view(line.data(), length), reason)) {
            header.fault = "line " + std::to_string(header.lines) + ": " + reason;
        }
        break;
    }
    return header;
}

#ifndef __EMSCRIPTEN__
// The cores this process may run on: a process pinned to two of many cores
// reads on two threads, not on as many as the machine has.
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}
#endif

// How many threads read a body of this many bytes (up to 8, one a core the
// process may use), and in how many parts: four a thread, each taken by the
// next thread free, so that a core slowed by other work reads fewer of them.
struct Split {
    size_t threads;
    size_t parts;
};

Split splitFor(size_t body) {
#ifdef __EMSCRIPTEN__
    (void)body;
    return {1, 1}; // the browser build runs on one thread
#else
    const size_t threads = body < (1u << 20) ? 1 : std::min<size_t>(8, usableCores());
    return {threads, threads == 1 ? 1 : 4 * threads};
#endif
}

// The bounds of the parts of [start, whole), each a run of whole lines.
std::vector<size_t> partBounds(const ReadAt& readAt, size_t start, size_t whole, size_t parts,
                               bool& failed) {
    const size_t body = whole - start;
    std::vector<size_t> bounds = {start};
    for (size_t k = 1; k < parts && !failed; ++k) {
        const size_t at = std::max(bounds.back(), start + body * k / parts);
        bounds.push_back(afterNewline(readAt, at, whole, failed).value_or(whole));
    }
    bounds.push_back(whole);
    return bounds;
}

// What each part's reader gave: its lines as read, and how many lines it held.
struct PartRead {
    std::vector<LineRead> reads;
    int lines = 0;
    bool failed = false;
};

// Reads every part on this thread and threads - 1 others, each taking the
// next part not yet taken.
std::vector<PartRead> readParts(const ReadAt& readAt, const std::vector<size_t>& bounds,
                                size_t threads, bool keepPoints) {
    const size_t parts = bounds.size() - 1;
    std::vector<PartRead> read(parts);
    std::atomic<size_t> next{0};
    const auto readSome = [&] {
        std::vector<char> buffer;
        for (size_t k = next++; k < parts; k = next++) {
            read[k].reads = readLines(readAt, bounds[k], bounds[k + 1], read[k].lines,
                                      read[k].failed, keepPoints, buffer);
        }
    };
    std::vector<std::thread> workers;
    for (size_t k = 1; k < std::min(threads, parts); ++k) {
        workers.emplace_back(readSome);
    }
    readSome();
    for (std::thread& worker : workers) {
        worker.join();
    }
    return read;
}

// Puts the parts' games together in order, each id once, and names every line
// that could not be used; gives the number of the line after the last.
int gatherParts(std::vector<PartRead>& parts, int firstLine, HistoryRead& result) {
    size_t lines = 0;
    for (const PartRead& part : parts) {
        lines += part.reads.size();
    }
    std::unordered_set<uint64_t> seen(lines);
    result.games.reserve(lines);
    for (PartRead& part : parts) {
        for (LineRead& read : part.reads) {
            const auto at = [&] { return "line " + std::to_string(firstLine + read.line) + ": "; };
            if (!read.good) {
                result.problems.push_back(at() + read.reason);
            } else if (!seen.insert(read.game.id).second) {
                result.problems.push_back(at() + "a game already in the history");
            } else {
                result.games.push_back(std::move(read.game));
            }
        }
        firstLine += part.lines;
    }
    return firstLine;
}

// Whether the length bytes at start are one whole game's line, given in out.
bool wholeGameLine(const ReadAt& readAt, size_t start, size_t length, HistoryGame& out,
                   bool keepPoints) {
    std::vector<char> text;
    if (length > LINE_BOUND || !readSpan(readAt, start, length, text)) {
        return false;
    }
    std::string reason;
    return readHistoryLine(PaddedLine(text.data(), length, text.data() + text.size()), out, reason,
                           keepPoints);
}

// Reads a history of size bytes. A long history is read in parts on several
// threads, then put together in order.
HistoryRead readHistory(const ReadAt& readAt, size_t size, bool keepPoints) {
    HistoryRead result{};
    result.exists = true;
    result.readable = true;
    result.appendable = true;
    bool failed = false;
    const size_t whole = afterLastNewline(readAt, size, failed);
    result.wholeBytes = whole;

    const HeaderRead header = readHeader(readAt, whole);
    failed = failed || header.failed;
    if (!header.fault.empty()) {
        result.problems.push_back(header.fault);
        result.appendable = false;
        return result;
    }
    const Split split = splitFor(whole - header.bodyStart);
    const std::vector<size_t> bounds =
        partBounds(readAt, header.bodyStart, whole, split.parts, failed);
    if (failed) {
        return unreadable();
    }
    std::vector<PartRead> read = readParts(readAt, bounds, split.threads, keepPoints);
    if (std::any_of(read.begin(), read.end(), [](const PartRead& p) { return p.failed; })) {
        return unreadable();
    }
    const int afterLast = gatherParts(read, header.lines + 1, result);
    if (whole < size) {
        // A last line without its newline: a whole game that lost only its
        // newline (an editor, a copy) is kept; anything else was cut short by a
        // crash, is ignored, and is cut away on the next append.
        HistoryGame last;
        if (wholeGameLine(readAt, whole, size - whole, last, keepPoints) &&
            std::none_of(result.games.begin(), result.games.end(),
                         [&](const HistoryGame& g) { return g.id == last.id; })) {
            result.games.push_back(std::move(last));
        } else {
            result.problems.push_back("line " + std::to_string(afterLast) + ": cut short, ignored");
        }
    }
    return result;
}

} // namespace

HistoryRead parseHistory(std::string_view text, bool keepPoints) {
    const ReadAt fromText = [text](char* out, size_t count, size_t offset) -> long {
        const size_t n = std::min(count, text.size() - std::min(offset, text.size()));
        std::memcpy(out, text.data() + offset, n);
        return static_cast<long>(n);
    };
    return readHistory(fromText, text.size(), keepPoints);
}

HistoryRead readHistoryFile(const std::string& path, bool keepPoints) {
    ReadableFile file{};
    int error = 0;
    if (!openReadableFile(path.c_str(), file, error)) {
        if (error == ENOENT) {
            HistoryRead missing{};
            missing.readable = true;
            missing.appendable = true;
            return missing;
        }
        return unreadable();
    }
    const ReadAt fromFile = [&file](char* out, size_t count, size_t offset) {
        return readFileAt(file, out, count, offset);
    };
    HistoryRead read = readHistory(fromFile, file.size, keepPoints);
    closeReadableFile(file);
    return read;
}
