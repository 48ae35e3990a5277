#include "record/history.h"
#include "platform/checksum.h"
#include "platform/files.h"
#include "record/json_reading.h"
#include "sim/ball_log.h"
#include "sim/game_score.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_set>

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char* FORMAT_NAME = "zandrel-history";
constexpr size_t MAX_POINTS = STROKE_POINTS - 1;

int32_t pinCount(uint16_t pins) {
    return std::popcount(pins);
}

std::string idText(uint64_t id) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return text;
}

ordered_json pinArray(uint16_t pins) {
    ordered_json list = ordered_json::array();
    for (int i = 0; i < PIN_COUNT; ++i) {
        if (pins & (1u << i)) {
            list.push_back(i + 1);
        }
    }
    return list;
}

// --- reading one line ------------------------------------------------------------

struct LineReader {
    simdjson::dom::object object;
    std::string reason;

    bool fail(const std::string& why) {
        if (reason.empty()) {
            reason = why;
        }
        return false;
    }

    bool integer(const char* key, int64_t low, int64_t high, int64_t& out) {
        int64_t value = 0;
        if (object[key].get_int64().get(value) != simdjson::SUCCESS) {
            return fail(std::string("\"") + key + "\" is missing or not a whole number");
        }
        if (value < low || value > high) {
            return fail(std::string("\"") + key + "\" is out of range");
        }
        out = value;
        return true;
    }

    bool int32(const char* key, int32_t low, int32_t high, int32_t& out) {
        int64_t value = 0;
        if (!integer(key, low, high, value)) {
            return false;
        }
        out = static_cast<int32_t>(value);
        return true;
    }

    bool text(const char* key, std::string_view& out) {
        if (object[key].get_string().get(out) != simdjson::SUCCESS) {
            return fail(std::string("\"") + key + "\" is missing or not text");
        }
        return true;
    }
};

bool readPins(simdjson::dom::element element, uint16_t& out) {
    simdjson::dom::array list;
    if (element.get_array().get(list) != simdjson::SUCCESS) {
        return false;
    }
    uint16_t pins = 0;
    for (simdjson::dom::element item : list) {
        int64_t pin = 0;
        if (item.get_int64().get(pin) != simdjson::SUCCESS || pin < 1 || pin > PIN_COUNT) {
            return false;
        }
        const auto bit = static_cast<uint16_t>(1u << (pin - 1));
        if (pins & bit) {
            return false;
        }
        pins = static_cast<uint16_t>(pins | bit);
    }
    out = pins;
    return true;
}

// One [x, y] pair of whole numbers in the range of the pen points.
bool readPoint(simdjson::dom::element element, StrokePoint& out) {
    constexpr int64_t BIG = 1 << 30;
    simdjson::dom::array xy;
    if (element.get_array().get(xy) != simdjson::SUCCESS || xy.size() != 2) {
        return false;
    }
    int64_t values[2] = {};
    size_t count = 0;
    for (simdjson::dom::element v : xy) {
        if (v.get_int64().get(values[count]) != simdjson::SUCCESS || values[count] < -BIG ||
            values[count] > BIG) {
            return false;
        }
        count += 1;
    }
    out = {static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1])};
    return true;
}

// What else decided the ball, written since the board began to prove games:
// a bowler's stroke ends and difficulty, the lane's oil and hit table. A line
// written before has none of them and is read as it always was; a group given
// in part is a damaged line.
bool readDecidingFields(LineReader& r, HistoryBall& ball, std::string& reason) {
    simdjson::dom::element field;
    const bool penDown = r.object["pen_down"].get(field) == simdjson::SUCCESS;
    ball.carriesStroke = penDown;
    if (penDown) {
        simdjson::dom::element up;
        if (!readPoint(field, ball.penDown) || r.object["pen_up"].get(up) != simdjson::SUCCESS ||
            !readPoint(up, ball.penUp)) {
            reason = "a ball's \"pen_down\" or \"pen_up\" is not an [x, y] pair";
            return false;
        }
        if (!r.int32("stroke_difficulty", 1, 8, ball.strokeDifficulty)) {
            reason = "a ball's " + r.reason;
            return false;
        }
    }
    ball.carriesLane = r.object["oil"].get(field) == simdjson::SUCCESS;
    if (ball.carriesLane && !(r.int32("oil", 1, 8, ball.oil) &&
                              r.int32("table_difficulty", 0, 8, ball.tableDifficulty))) {
        reason = "a ball's " + r.reason;
        return false;
    }
    return true;
}

// Flattened: the accessors it calls for every pen point are then inlined.
[[gnu::flatten]] bool readBall(simdjson::dom::element element, HistoryBall& ball,
                               std::string& reason, bool keepPoints) {
    LineReader r;
    if (element.get_object().get(r.object) != simdjson::SUCCESS) {
        reason = "a ball is not an object";
        return false;
    }
    constexpr int32_t BIG = 1 << 30;
    bool good = r.int32("frame", 1, 10, ball.frame) && r.int32("ball", 1, 3, ball.ball) &&
                r.int32("lateral", -BIG, BIG, ball.lateral) &&
                r.int32("lateral_speed", -BIG, BIG, ball.lateralSpeed) &&
                r.int32("hook", -BIG, BIG, ball.hook);
    if (!good) {
        reason = r.reason;
        return false;
    }
    simdjson::dom::element pins;
    if (r.object["standing"].get(pins) != simdjson::SUCCESS || !readPins(pins, ball.standing) ||
        r.object["down"].get(pins) != simdjson::SUCCESS || !readPins(pins, ball.down)) {
        reason = "a ball's pins are not pin numbers 1..10";
        return false;
    }
    if ((ball.down & ~ball.standing) != 0) {
        reason = "a ball knocks down a pin that was not standing";
        return false;
    }
    ball.points.clear();
    size_t pointCount = 0;
    simdjson::dom::array points;
    if (r.object["points"].get_array().get(points) != simdjson::SUCCESS) {
        reason = "a ball's \"points\" are missing";
        return false;
    }
    for (simdjson::dom::element point : points) {
        simdjson::dom::array xy;
        int64_t values[2] = {};
        size_t count = 0;
        bool numbers = point.get_array().get(xy) == simdjson::SUCCESS;
        for (auto it = numbers ? xy.begin() : simdjson::dom::array::iterator{};
             numbers && it != xy.end(); ++it) {
            numbers = count < 2 && (*it).get_int64().get(values[count]) == simdjson::SUCCESS;
            count += 1;
        }
        const int64_t x = values[0];
        const int64_t y = values[1];
        if (!numbers || count != 2 || x < -BIG || x > BIG || y < -BIG || y > BIG ||
            pointCount >= MAX_POINTS) {
            reason = "a ball's pen points are not pairs of whole numbers";
            return false;
        }
        pointCount += 1;
        if (keepPoints) {
            ball.points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        }
    }
    return readDecidingFields(r, ball, reason);
}

// A version field, when there is one, must be ours.
bool knownVersion(LineReader& r, std::string& reason) {
    int64_t version = HISTORY_VERSION;
    simdjson::dom::element versionField;
    if (r.object["version"].get(versionField) == simdjson::SUCCESS &&
        (versionField.get_int64().get(version) != simdjson::SUCCESS ||
         version != HISTORY_VERSION)) {
        reason = "unknown version";
        return false;
    }
    return true;
}

// The fields of a game line before its balls, as the line gives them.
struct GameFields {
    std::string_view id;
    std::string_view ended;
    std::string_view type;
    std::string_view initials;
    int64_t score = 0;
};

// Reads the game's fields: the numbers into out, checked against their ranges,
// the texts into fields.
bool readFields(LineReader& r, HistoryGame& out, GameFields& fields, std::string& reason) {
    const bool good = r.text("id", fields.id) && r.text("ended", fields.ended) &&
                      r.text("type", fields.type) && r.int32("seat", 1, 2, out.seat) &&
                      r.text("initials", fields.initials) && r.int32("oil", 1, 8, out.oil) &&
                      r.int32("throw_difficulty", 1, 8, out.throwDifficulty) &&
                      r.int32("opponent_difficulty", 1, 8, out.opponentDifficulty) &&
                      r.integer("score", 0, INT32_MAX, fields.score);
    if (!good) {
        reason = r.reason;
        return false;
    }
    if (fields.score > 300) {
        reason = "a score above 300";
        return false;
    }
    out.score = static_cast<int32_t>(fields.score);
    return true;
}

// Checks the texts of the game's fields and keeps them.
bool keepTexts(const GameFields& fields, HistoryGame& out, std::string& reason) {
    const std::string_view id = fields.id;
    if (id.empty() || id.size() > 16 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(c) != 0; })) {
        reason = "\"id\" is not a 64-bit id";
        return false;
    }
    out.id = std::stoull(std::string(id), nullptr, 16);
    if (!isIsoInstant(fields.ended)) {
        reason = "\"ended\" is not an ISO 8601 UTC time";
        return false;
    }
    out.ended = fields.ended;
    const std::string_view type = fields.type;
    if (type != "one" && type != "two" && type != "computer") {
        reason = "unknown game type";
        return false;
    }
    out.type = type;
    const std::string_view initials = fields.initials;
    if (initials.size() != 3 || !std::all_of(initials.begin(), initials.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || c == '-';
        })) {
        reason = "\"initials\" are not three letters";
        return false;
    }
    out.initials = initials;
    return true;
}

// Reads the game's balls, at most one whole game's worth.
bool readBalls(LineReader& r, HistoryGame& out, std::string& reason, bool keepPoints) {
    simdjson::dom::array balls;
    if (r.object["balls"].get_array().get(balls) != simdjson::SUCCESS) {
        reason = "\"balls\" are missing";
        return false;
    }
    out.balls.clear();
    for (simdjson::dom::element element : balls) {
        if (out.balls.size() >= 21) {
            reason = "more balls than one game holds";
            return false;
        }
        out.balls.emplace_back();
        if (!readBall(element, out.balls.back(), reason, keepPoints)) {
            return false;
        }
    }
    return true;
}

// The balls must make one whole game whose total is the score the line gives.
bool scoreMatchesBalls(const HistoryGame& out, std::string& reason) {
    const std::optional<int32_t> total = scoreOfBalls(out.balls);
    if (!total) {
        reason = "the balls are not one whole game";
        return false;
    }
    if (*total != out.score) {
        reason = "the score does not match its balls";
        return false;
    }
    return true;
}

bool readGame(simdjson::dom::element doc, HistoryGame& out, std::string& reason, bool keepPoints,
              bool wholeGame) {
    LineReader r;
    if (doc.get_object().get(r.object) != simdjson::SUCCESS) {
        reason = "not an object";
        return false;
    }
    GameFields fields;
    if (!knownVersion(r, reason) || !readFields(r, out, fields, reason) ||
        !keepTexts(fields, out, reason)) {
        return false;
    }
    if (r.object["computer"].get_bool().get(out.computer) != simdjson::SUCCESS) {
        reason = "\"computer\" is missing or not true or false";
        return false;
    }
    return readBalls(r, out, reason, keepPoints) && (!wholeGame || scoreMatchesBalls(out, reason));
}

bool isHeader(simdjson::dom::element doc, std::string& reason) {
    simdjson::dom::object object;
    std::string_view format;
    int64_t version = 0;
    if (doc.get_object().get(object) != simdjson::SUCCESS ||
        object["format"].get_string().get(format) != simdjson::SUCCESS || format != FORMAT_NAME) {
        reason = "not the header of a zandrel history";
        return false;
    }
    if (object["version"].get_int64().get(version) != simdjson::SUCCESS ||
        version != HISTORY_VERSION) {
        reason = "unknown version";
        return false;
    }
    return true;
}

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

// The longest line read: a real game is a few tens of KB. A longer line is
// skipped without being held, so that memory stays bounded by a sane line.
constexpr size_t LINE_BOUND = 1u << 20;
constexpr const char* OVERLONG = "longer than 1 MiB, skipped";
constexpr size_t CHUNK = LINE_BOUND + 1; // a line at the bound and its newline fit
constexpr size_t WINDOW = 64u << 10;     // looking for one newline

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
// buffer that keeps simdjson's padding after its bytes; lines becomes their
// number.
std::vector<LineRead> readLines(const ReadAt& readAt, size_t from, size_t to, int& lines,
                                bool& failed, bool keepPoints) {
    std::vector<LineRead> out;
    simdjson::dom::parser parser;
    std::vector<char> buffer(std::min(CHUNK, to - from) + simdjson::SIMDJSON_PADDING);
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
            simdjson::dom::element doc;
            if (parser.parse(text, length, false).get(doc) != simdjson::SUCCESS) {
                read.reason = "not valid JSON";
            } else {
                read.good = readGame(doc, read.game, read.reason, keepPoints, true);
            }
            out.push_back(std::move(read));
        }
        std::memmove(buffer.data(), buffer.data() + taken, held - taken);
        held -= taken;
        if (from >= to) {
            break;
        }
        const size_t room = buffer.size() - simdjson::SIMDJSON_PADDING;
        if (held == room) {
            // A line past the bound: what is held of it goes, and the rest of
            // it is read through the same buffer up to its newline.
            skipping = true;
            held = 0;
        }
        const size_t want = std::min(room - held, to - from);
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

// Reads the bytes [start, start + length) whole into a buffer padded for simdjson.
bool readSpan(const ReadAt& readAt, size_t start, size_t length, std::vector<char>& out) {
    out.assign(length + simdjson::SIMDJSON_PADDING, 0);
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
        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        std::string reason = "not valid JSON";
        if (parser.parse(line.data(), length, false).get(doc) != simdjson::SUCCESS ||
            !isHeader(doc, reason)) {
            header.fault = "line " + std::to_string(header.lines) + ": " + reason;
        }
        break;
    }
    return header;
}

// How many parts a body of this many bytes is read in, one a thread.
size_t partsFor(size_t body) {
#ifdef __EMSCRIPTEN__
    (void)body;
    return 1; // the browser build runs on one thread
#else
    const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    return body < (1u << 20) ? 1 : std::min<size_t>(8, hardware);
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

// Reads every part, the first on this thread and each other on a thread of its own.
std::vector<PartRead> readParts(const ReadAt& readAt, const std::vector<size_t>& bounds,
                                bool keepPoints) {
    const size_t parts = bounds.size() - 1;
    std::vector<PartRead> read(parts);
    const auto readPart = [&](size_t k) {
        read[k].reads =
            readLines(readAt, bounds[k], bounds[k + 1], read[k].lines, read[k].failed, keepPoints);
    };
    std::vector<std::thread> workers;
    for (size_t k = 1; k < parts; ++k) {
        workers.emplace_back(readPart, k);
    }
    readPart(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return read;
}

// Puts the parts' games together in order, each id once, and names every line
// that could not be used; gives the number of the line after the last.
int gatherParts(std::vector<PartRead>& parts, int firstLine, HistoryRead& result) {
    std::unordered_set<uint64_t> seen;
    for (PartRead& part : parts) {
        for (LineRead& read : part.reads) {
            const std::string at = "line " + std::to_string(firstLine + read.line) + ": ";
            if (!read.good) {
                result.problems.push_back(at + read.reason);
            } else if (!seen.insert(read.game.id).second) {
                result.problems.push_back(at + "a game already in the history");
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
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    std::string reason;
    return parser.parse(text.data(), length, false).get(doc) == simdjson::SUCCESS &&
           readGame(doc, out, reason, keepPoints, true);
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
    const size_t parts = partsFor(whole - header.bodyStart);
    const std::vector<size_t> bounds = partBounds(readAt, header.bodyStart, whole, parts, failed);
    if (failed) {
        return unreadable();
    }
    std::vector<PartRead> read = readParts(readAt, bounds, keepPoints);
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

std::string historyHeaderLine() {
    return ordered_json{{"format", FORMAT_NAME}, {"version", HISTORY_VERSION}}.dump();
}

std::string historyGameLine(const HistoryGame& g) {
    ordered_json j;
    j["id"] = idText(g.id);
    j["ended"] = g.ended;
    j["type"] = g.type;
    j["seat"] = g.seat;
    j["initials"] = g.initials;
    j["computer"] = g.computer;
    j["oil"] = g.oil;
    j["throw_difficulty"] = g.throwDifficulty;
    j["opponent_difficulty"] = g.opponentDifficulty;
    j["score"] = g.score;
    ordered_json balls = ordered_json::array();
    for (const HistoryBall& b : g.balls) {
        ordered_json points = ordered_json::array();
        for (const StrokePoint& p : b.points) {
            points.push_back({p.x, p.y});
        }
        ordered_json ball = {
            {"frame", b.frame},         {"ball", b.ball},       {"standing", pinArray(b.standing)},
            {"down", pinArray(b.down)}, {"lateral", b.lateral}, {"lateral_speed", b.lateralSpeed},
            {"hook", b.hook},           {"points", points}};
        if (b.carriesStroke) {
            ball["pen_down"] = {b.penDown.x, b.penDown.y};
            ball["pen_up"] = {b.penUp.x, b.penUp.y};
        }
        if (b.carriesLane) {
            ball["oil"] = b.oil;
        }
        if (b.carriesStroke) {
            ball["stroke_difficulty"] = b.strokeDifficulty;
        }
        if (b.carriesLane) {
            ball["table_difficulty"] = b.tableDifficulty;
        }
        balls.push_back(std::move(ball));
    }
    j["balls"] = balls;
    return j.dump();
}

bool parseHistoryGame(std::string_view line, HistoryGame& out, std::string& reason,
                      bool wholeGame) {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(line.data(), line.size()).get(doc) != simdjson::SUCCESS) {
        reason = "not valid JSON";
        return false;
    }
    return readGame(doc, out, reason, true, wholeGame);
}

bool parseHistoryBalls(std::string_view list, std::vector<HistoryBall>& out, std::string& reason) {
    simdjson::dom::parser parser;
    simdjson::dom::array balls;
    if (parser.parse(list.data(), list.size()).get_array().get(balls) != simdjson::SUCCESS) {
        reason = "not a list of balls";
        return false;
    }
    out.clear();
    for (simdjson::dom::element element : balls) {
        out.emplace_back();
        if (!readBall(element, out.back(), reason, true)) {
            return false;
        }
    }
    return true;
}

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

namespace {

// Whether the file's lines already hold a line of this id, as this game writes it.
bool holdsId(std::string_view lines, uint64_t id) {
    const std::string needle = "{\"id\":\"" + idText(id) + "\"";
    return lines.find(needle) != std::string_view::npos;
}

// Whether the first line of a history's whole lines is our header.
bool headerIsOurs(std::string_view lines) {
    const std::string_view first = lines.substr(0, lines.find('\n'));
    const simdjson::padded_string header(first.data(), first.size());
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    std::string reason;
    return parser.parse(header).get(doc) == simdjson::SUCCESS && isHeader(doc, reason);
}

// --- the index of the ids ---------------------------------------------------------

// Every id the history's lines hold, as holdsId finds them: each "{"id":"
// followed by sixteen hex digits and a quote, anywhere in the lines.
std::vector<uint64_t> idsIn(std::string_view lines) {
    static constexpr std::string_view OPENING = "{\"id\":\"";
    std::vector<uint64_t> ids;
    for (size_t at = lines.find(OPENING); at != std::string_view::npos;
         at = lines.find(OPENING, at + 1)) {
        const std::string_view digits = lines.substr(at + OPENING.size(), 17);
        if (digits.size() == 17 && digits[16] == '"' &&
            std::all_of(digits.begin(), digits.end() - 1,
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            ids.push_back(std::stoull(std::string(digits.substr(0, 16)), nullptr, 16));
        }
    }
    return ids;
}

// The index beside the history: the ids of its lines and the stamp of the
// history they were read from, so that adding a game need not scan the whole
// file for its id. It is only a cache: missing, damaged or made for another
// state of the file, it is made again from the file.
struct IdIndexHeader {
    uint64_t magic;
    FileStamp stamp;
    uint64_t count;
    uint32_t checksum; // of the ids
    uint32_t unused;
};
constexpr uint64_t ID_INDEX_MAGIC = 0x3130534449445a5a; // "ZZDIDS01"

// Below this many bytes of lines a scan for an id costs less than the index,
// and none is kept.
constexpr size_t INDEXED_FROM = 1u << 20;

std::string idIndexPath(const std::string& history) {
    return history + ".ids";
}

// The index's ids when it was made for exactly this state of the history.
std::optional<std::vector<uint64_t>> readIdIndex(const std::string& path, const FileStamp& stamp) {
    ReadableFile file{};
    int error = 0;
    if (!openReadableFile(path.c_str(), file, error)) {
        return std::nullopt;
    }
    std::vector<char> bytes(file.size);
    size_t held = 0;
    while (held < bytes.size()) {
        const long got = readFileAt(file, bytes.data() + held, bytes.size() - held, held);
        if (got <= 0) {
            break;
        }
        held += static_cast<size_t>(got);
    }
    closeReadableFile(file);
    IdIndexHeader header{};
    if (held != bytes.size() || held < sizeof header) {
        return std::nullopt;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.magic != ID_INDEX_MAGIC || !(header.stamp == stamp) ||
        header.count != (held - sizeof header) / sizeof(uint64_t) ||
        (held - sizeof header) % sizeof(uint64_t) != 0 ||
        header.checksum != crc32Update(0, bytes.data() + sizeof header, held - sizeof header)) {
        return std::nullopt;
    }
    std::vector<uint64_t> ids((held - sizeof header) / sizeof(uint64_t));
    std::memcpy(ids.data(), bytes.data() + sizeof header, held - sizeof header);
    return ids;
}

void writeIdIndex(const std::string& path, const FileStamp& stamp,
                  const std::vector<uint64_t>& ids) {
    IdIndexHeader header{ID_INDEX_MAGIC, stamp, static_cast<uint64_t>(ids.size()), 0, 0};
    header.checksum = crc32Update(0, ids.data(), ids.size() * sizeof(uint64_t));
    std::vector<char> bytes(sizeof header + ids.size() * sizeof(uint64_t));
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, ids.data(), ids.size() * sizeof(uint64_t));
    replaceCacheFile(path.c_str(), bytes.data(), bytes.size());
}

} // namespace

bool appendHistoryGame(const std::string& path, const HistoryGame& entry, int& error) {
    const std::string indexPath = idIndexPath(path);
    std::vector<uint64_t> ids;
    bool indexing = false; // the history is long enough to keep the index of its ids
    HistoryGame kept;      // a last line that lost only its newline
    bool keptLast = false;
    const auto look = [&](std::string_view lines, std::string_view last, const FileStamp& stamp,
                          std::string& bytes, bool& keepLast) {
        if (!lines.empty() && !headerIsOurs(lines)) {
            return NOT_A_HISTORY;
        }
        // A last line that lost only its newline is a whole game: it stays.
        std::string reason;
        keepLast = !lines.empty() && !last.empty() && last.size() <= LINE_BOUND &&
                   parseHistoryGame(last, kept, reason);
        keptLast = keepLast;
        indexing = lines.size() >= INDEXED_FROM;
        bool known = false;
        if (!indexing) {
            known = holdsId(lines, entry.id);
        } else {
            // The index covers the whole lines; the last line is read above.
            std::optional<std::vector<uint64_t>> indexed = readIdIndex(indexPath, stamp);
            ids = indexed ? std::move(*indexed) : idsIn(lines);
            if (!indexed) {
                writeIdIndex(indexPath, stamp, ids);
            }
            // The index is believed only when it says the id is new: a game it
            // names is looked for in the file itself before it is left out.
            known = std::find(ids.begin(), ids.end(), entry.id) != ids.end() &&
                    (!indexed || holdsId(lines, entry.id));
        }
        if (known || (keepLast && kept.id == entry.id)) {
            return 0; // already there: nothing to add
        }
        bytes = lines.empty() ? historyHeaderLine() + "\n" : std::string();
        bytes += historyGameLine(entry);
        bytes += '\n';
        return 0;
    };
    FileStamp written{};
    if (!appendToLineFile(path.c_str(), look, error, &written)) {
        return false;
    }
    if (indexing && written.size != 0) {
        // The kept last line is a whole line now, and the new game's after it.
        if (keptLast && std::find(ids.begin(), ids.end(), kept.id) == ids.end()) {
            ids.push_back(kept.id);
        }
        if (std::find(ids.begin(), ids.end(), entry.id) == ids.end()) {
            ids.push_back(entry.id);
        }
        writeIdIndex(indexPath, written, ids);
    }
    return true;
}

std::optional<int32_t> scoreOfBalls(const std::vector<HistoryBall>& balls) {
    size_t i = 0;
    std::vector<int32_t> rolls;
    // Takes the next ball if it is ball b of frame f thrown at the pins expected.
    const auto take = [&](int32_t f, int32_t b, uint16_t standing) -> const HistoryBall* {
        if (i >= balls.size() || balls[i].frame != f || balls[i].ball != b ||
            balls[i].standing != standing) {
            return nullptr;
        }
        rolls.push_back(pinCount(balls[i].down));
        return &balls[i++];
    };
    const auto rest = [](const HistoryBall& b) {
        const auto left = static_cast<uint16_t>(b.standing & ~b.down);
        return left == 0 ? ALL_PINS : left; // a cleared rack is stood again
    };
    for (int32_t f = 1; f <= 10; ++f) {
        const HistoryBall* first = take(f, 1, ALL_PINS);
        if (!first) {
            return std::nullopt;
        }
        const bool strike = isStrike(pinCount(first->down));
        if (f < 10 && strike) {
            continue;
        }
        const HistoryBall* second = take(f, 2, rest(*first));
        if (!second) {
            return std::nullopt;
        }
        if (f == 10 && (strike || second->down == second->standing)) {
            if (!take(f, 3, rest(*second))) {
                return std::nullopt;
            }
        }
    }
    if (i != balls.size()) {
        return std::nullopt;
    }
    return gameScore(rolls.data(), static_cast<int32_t>(rolls.size()));
}
