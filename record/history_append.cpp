#include "record/history.h"

#include <algorithm>
#include <cstring>

#include "line/game_id.h"
#include "line/line_writer.h"
#include "platform/checksum.h"
#include "platform/files.h"
#include "record/history_lines.h"

// Adding a game to the history: once, after its whole lines, with the ids of
// the lines already there found in the file or in the index kept beside it.

namespace {

// Whether the file's lines already hold a line of this id, as this game writes it.
bool holdsId(std::string_view lines, uint64_t id) {
    std::string needle(GAME_LINE_OPENING);
    needle += gameIdText(id).view();
    needle += '"';
    return lines.find(needle) != std::string_view::npos;
}

// Whether the first line of a history's whole lines is our header.
bool headerIsOurs(std::string_view lines) {
    const std::string_view first = lines.substr(0, lines.find('\n'));
    std::string reason;
    return isHistoryHeader(first, reason);
}

// --- the index of the ids ---------------------------------------------------------

// Every id the history's lines hold, as holdsId finds them: each opening of
// a line followed by sixteen lowercase hex digits and a quote, anywhere in the
// lines.
std::vector<uint64_t> idsIn(std::string_view lines) {
    std::vector<uint64_t> ids;
    for (size_t at = lines.find(GAME_LINE_OPENING); at != std::string_view::npos;
         at = lines.find(GAME_LINE_OPENING, at + 1)) {
        const std::string_view digits = lines.substr(at + GAME_LINE_OPENING.size(), 17);
        if (digits.size() == 17 && digits[16] == '"' &&
            std::all_of(digits.begin(), digits.end() - 1,
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            ids.push_back(parseGameId(digits.substr(0, 16)).value_or(0));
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
    // What to add after the whole lines, and whether the last line without its
    // newline stays.
    const auto planAppend = [&](std::string_view lines, std::string_view last,
                                const FileStamp& stamp, std::string& bytes, bool& lastLineStays) {
        if (!lines.empty() && !headerIsOurs(lines)) {
            return NOT_A_HISTORY;
        }
        // A last line that lost only its newline is a whole game: it stays.
        std::string reason;
        lastLineStays = !lines.empty() && !last.empty() && last.size() <= LINE_BOUND &&
                        parseHistoryGame(last, kept, reason);
        keptLast = lastLineStays;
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
        if (known || (lastLineStays && kept.id == entry.id)) {
            return 0; // already there: nothing to add
        }
        bytes = lines.empty() ? historyHeaderLine() + "\n" : std::string();
        bytes += historyGameLine(entry);
        bytes += '\n';
        return 0;
    };
    FileStamp written{};
    if (!appendToLineFile(path.c_str(), planAppend, error, &written)) {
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
