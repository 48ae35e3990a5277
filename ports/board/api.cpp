/*
 * Answers the board's HTTP requests: posted games, ranked pages, single games, a health check and
 * the files of a site folder. The dispatcher splits the target at the question mark, picks a route
 * by path and method, turns a database outage into a 503 and adds the cross-origin headers to the
 * API's answers. A posted game passes the size check, the rate limit, the parser, the reduction to
 * canonical text, a look-up by id, the reader and the proof before it is inserted. The proof mutex
 * and the rate limiter are shared with the live matches, while ranked pages have a short-lived
 * cache under its own mutex.
 */
#include "ports/board/api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "line/game_id.h"
#include "line/instant.h"
#include "line/json_line.h"
#include "ports/board/board_page.h"
#include "ports/board/proof.h"
#include "record/history.h"

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;

// A ranked page may be this old when it is served, so a game just accepted can be missing from it
// for up to two seconds.
constexpr auto BOARD_CACHE_AGE = std::chrono::seconds(2);
// On reaching this many pages the cache is emptied whole before the next one is stored.
constexpr size_t BOARD_CACHE_ENTRIES = 4096;
constexpr size_t RATE_BUCKETS = 100000;
// A posted body's arrays and objects, one in another: a game line needs four.
// Bounded before the value is built, as copying a value nested deeper takes
// a stack frame a level.
constexpr int JSON_DEPTH = 64;

// The fields a game line and a ball are kept with, as the history writes them.
std::set<std::string> nameSet(std::span<const std::string_view> names) {
    // Runs while the namespace-scope sets below are initialised, so the functions that give the
    // names must not rely on another source file's dynamically initialised objects.
    std::set<std::string> set;
    for (std::string_view name : names) {
        set.emplace(name);
    }
    return set;
}
const std::set<std::string> GAME_FIELD_SET = nameSet(historyGameFieldNames());
const std::set<std::string> BALL_FIELD_SET = nameSet(historyBallFieldNames());

const char* JSON_TYPE = "application/json";

HttpResponse jsonAnswer(int status, const std::string& body) {
    return {status, JSON_TYPE, body, {}};
}

HttpResponse errorAnswer(int status, const std::string& why) {
    return jsonAnswer(status, ordered_json{{"error", why}}.dump());
}

// An empty reason leaves the field out altogether, as a conflict does, instead of sending an empty
// string.
HttpResponse verdict(int status, const std::string& id, const char* word,
                     const std::string& reason = {}) {
    ordered_json j{{"id", id}, {"verdict", word}};
    if (!reason.empty()) {
        j["reason"] = reason;
    }
    return jsonAnswer(status, j.dump());
}

// Strips spaces and tabs only. The npos test is needed because substr would throw on a blank
// string; for " a b " the first kept index is 1, the last is 3, and the length 3 - 1 + 1 gives "a
// b".
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A whole number of at most nine digits, nothing else.
std::optional<int64_t> smallNumber(const std::string& text) {
    // Nine digits reach at most 999,999,999, which fits an int32_t, so getBoard can narrow the
    // result without overflow. The digit test also shuts out the signs and leading spaces that
    // stoll accepts.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// Splits at each "&" and then at the first "=", so "a=b=c" gives the value "b=c". An empty query
// gives an empty map, a part without "=" fails the whole query, and values stay as sent, with no
// %XX decoding.
std::optional<std::map<std::string, std::string>> queryFields(const std::string& query) {
    std::map<std::string, std::string> fields;
    std::stringstream parts(query);
    std::string part;
    while (std::getline(parts, part, '&')) {
        const auto eq = part.find('=');
        if (eq == std::string::npos) {
            return std::nullopt;
        }
        if (!fields.emplace(part.substr(0, eq), part.substr(eq + 1)).second) {
            return std::nullopt; // a field given twice
        }
    }
    return fields;
}

const char* contentTypeOf(const std::filesystem::path& file) {
    static const std::map<std::string, const char*> TYPES = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
    };
    // The match is case-sensitive and looks at the last extension only: "app.js.map" is looked up
    // as ".map" and falls back to the general binary type.
    const auto found = TYPES.find(file.extension().string());
    return found != TYPES.end() ? found->second : "application/octet-stream";
}

// The bytes a request path spells: %XX decoded; nullopt for a bad escape.
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "%2F" the index i + 2 is 2 and the size 3,
        // while "%2" stops here. They are tested before stoi, which would take a sign or a space,
        // and cast first because isxdigit is undefined for negative values.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        // Steps over the two digits, so the text is decoded exactly once: "%252F" becomes "%2F"
        // and is not turned into a slash.
        i += 2;
    }
    return out;
}

} // namespace

std::optional<std::filesystem::path> siteFile(const std::string& siteDir, const std::string& path) {
    namespace fs = std::filesystem;
    // Decoding comes before the checks so that they judge the bytes the file system would get:
    // "/%2e%2e/x" is seen as "/../x" and fails on the leading dot.
    const auto decoded = percentDecoded(path);
    if (!decoded || decoded->empty() || decoded->front() != '/') {
        return std::nullopt;
    }
    // Only the bare "/" stands for index.html. A path such as "/docs/" ends in an empty segment
    // and finds nothing.
    const std::string relative = *decoded == "/" ? "index.html" : decoded->substr(1);
    // Plain names only, one per segment: no empty segment (which "//" would
    // make absolute), no way up, no hidden file, nothing the system reads
    // otherwise.
    fs::path joined;
    size_t from = 0;
    for (;;) {
        const size_t slash = relative.find('/', from);
        // For the last segment slash is npos; the count is then larger than what remains, and
        // substr cuts it to the end of the text.
        const std::string name = relative.substr(from, slash - from);
        if (name.empty() || name.front() == '.' || name.find('\\') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        joined /= name;
        if (slash == std::string::npos) {
            break;
        }
        from = slash + 1;
    }
    // The file, every link followed, must lie under the folder itself, also
    // every link followed: a link in the site to elsewhere leads nowhere.
    std::error_code ec;
    const fs::path root = fs::canonical(siteDir, ec);
    if (ec) {
        return std::nullopt;
    }
    // A missing file makes canonical set the error, so it ends in the same nullopt as a refused
    // name.
    const fs::path real = fs::canonical(root / joined, ec);
    if (ec || !fs::is_regular_file(real, ec)) {
        return std::nullopt;
    }
    // Compares whole path components, not characters, so a folder "site2" does not count as lying
    // under "site". The root must be used up completely, and the file must have at least one
    // component more.
    const auto [inRoot, inReal] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (inRoot != root.end() || inReal == real.end()) {
        return std::nullopt;
    }
    return real;
}

namespace {

// Served for "/" only while no site folder is configured.
constexpr const char* HOME_PAGE =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1\"><title>Zandrel</title></head><body>"
    "<h1>Zandrel</h1><p><a href=\"/board\">The world board</a></p></body></html>";

} // namespace

// A token bucket per address: 0 means the request may go on, otherwise the result is the whole
// seconds until a token is there. A limit of zero or less switches the limiter off. At 30 a minute
// half a token returns each second, so with 0.25 left the wait is 0.75 / 0.5 = 1.5, rounded up to
// 2.
int64_t RateLimit::take(const std::string& address, SteadyClock::time_point now) {
    if (perMinute_ <= 0) {
        return 0;
    }
    const double perSecond = perMinute_ / 60.0;
    std::lock_guard lock(mutex_);
    if (buckets_.size() >= RATE_BUCKETS) {
        // Forget the clients whose buckets are full again: they lose nothing.
        std::erase_if(buckets_, [&](const auto& entry) {
            // The stored tokens date from the client's last call, so what has come back since then
            // is added before the bucket is compared with a full one.
            const double seconds = std::chrono::duration<double>(now - entry.second.at).count();
            return entry.second.tokens + seconds * perSecond >= perMinute_;
        });
    }
    // A new address starts with a full bucket; an existing one is left as it is and topped up
    // below.
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{double(perMinute_), now});
    Bucket& b = it->second;
    if (!fresh) {
        const double seconds = std::chrono::duration<double>(now - b.at).count();
        // The cap keeps a long silence from saving up more than one minute's allowance.
        b.tokens = std::min<double>(perMinute_, b.tokens + seconds * perSecond);
        // Moves on with every top-up, also when the request is then refused; otherwise the same
        // seconds would be credited again at the next call.
        b.at = now;
    }
    if (b.tokens >= 1.0) {
        b.tokens -= 1.0;
        return 0;
    }
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil((1.0 - b.tokens) / perSecond)));
}

// Goes through the number and back, so that different spellings of one id end as the same text and
// find the same stored game.
std::optional<std::string> normalisedId(const std::string& id) {
    const std::optional<uint64_t> number = parseGameId(id);
    if (!number) {
        return std::nullopt;
    }
    return std::string(gameIdText(*number).view());
}

// Reduces a posted game to the known fields under the normalised id. Two posts that differ only in
// unknown fields, key order or spacing therefore give the same text, which is what postGame
// compares to tell a repeat from a conflict.
json canonicalValue(const std::string& id, const json& posted) {
    json out = json::object();
    for (const auto& [key, value] : posted.items()) {
        if (!GAME_FIELD_SET.count(key)) {
            continue;
        }
        if (key == "balls" && value.is_array()) {
            json balls = json::array();
            for (const json& ball : value) {
                if (!ball.is_object()) {
                    // An entry that is not an object stays in its place, so the number and order
                    // of the balls are unchanged when the reader judges them.
                    balls.push_back(ball);
                    continue;
                }
                json kept = json::object();
                for (const auto& [field, v] : ball.items()) {
                    if (BALL_FIELD_SET.count(field)) {
                        kept[field] = v;
                    }
                }
                balls.push_back(kept);
            }
            out[key] = balls;
        } else {
            out[key] = value;
        }
    }
    // Set after the loop, so it replaces the spelling of the id that was copied from the post.
    out["id"] = id;
    // The time as the game writes it, to the millisecond, whatever fraction
    // it was posted with: the board keeps and serves what the game reads.
    const auto ended = out.find(GAME_FIELD_NAMES[ENDED]);
    if (ended != out.end() && ended->is_string()) {
        // A time that cannot be read is left as posted, for the reader to judge.
        if (const auto time = normalisedInstant(ended->get_ref<const std::string&>())) {
            *ended = std::string(time->view());
        }
    }
    return out;
}

std::string canonicalGame(const std::string& id, const json& posted) {
    return canonicalValue(id, posted).dump(); // an object's keys come sorted; no spaces
}

// Members are initialised in the order the class declares them, so the options, the clock and the
// proof mutex must be declared ahead of the members that use them here. The live service gets a
// lambda that looks up now_ at each call, not a copy, and so sees the default clock set in the
// body below; it must not ask for the time while it is being constructed.
BoardService::BoardService(Store& store, BoardOptions options, Now now)
    : store_(store), options_(std::move(options)), now_(std::move(now)),
      rate_(options_.ratePerMinute),
      live_(store_, proofMutex_, options_.live, [this] { return now_(); }) {
    // Without a clock from the caller, time is the system clock in milliseconds since its epoch.
    if (!now_) {
        now_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

std::string BoardService::clientAddress(const HttpRequest& request) const {
    // The forwarded header counts only with the option on and a peer on this machine. Its last
    // entry is the one added by the nearest proxy, while earlier ones can come from the client
    // itself: "a, b" gives "b". If that entry is blank, the peer's own address is used.
    if (options_.trustProxy && isLoopbackAddress(request.peer) && !request.forwardedFor.empty()) {
        const auto comma = request.forwardedFor.rfind(',');
        const std::string last =
            trim(comma == std::string::npos ? request.forwardedFor
                                            : request.forwardedFor.substr(comma + 1));
        if (!last.empty()) {
            return last;
        }
    }
    return request.peer;
}

// The order of the tests is part of the routing: preflights, live matches and the posting of games
// come before the general method check, after which only GET is left.
HttpResponse BoardService::handle(const HttpRequest& request) {
    const std::string& target = request.target;
    const auto question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    const bool api = path.rfind("/api/", 0) == 0;
    HttpResponse answer;
    try {
        // Every API path gets the same preflight answer, whether or not a resource exists there.
        if (api && request.method == "OPTIONS") {
            answer = {
                204,
                "",
                "",
                {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                 {"Access-Control-Allow-Headers", "Content-Type, Authorization, Last-Event-ID"},
                 {"Access-Control-Max-Age", "86400"}}};
        } else if (path == "/api/matches" || path.rfind("/api/matches/", 0) == 0) {
            // The result is dereferenced unchecked, so the live service must return an answer for
            // every path that this condition lets through.
            answer = *live_.handle(request, path, query, clientAddress(request), rate_);
        } else if (path == "/api/games" && request.method == "POST") {
            answer = postGame(request);
        } else if (request.method != "GET") {
            answer = errorAnswer(405, "method not allowed");
        } else if (path == "/api/board") {
            answer = getBoard(query);
        } else if (path.rfind("/api/games/", 0) == 0) {
            // 11 is the length of "/api/games/", so what remains is the id as the client wrote it.
            answer = getGame(path.substr(11));
        } else if (path == "/healthz") {
            answer = store_.ping() ? HttpResponse{200, "text/plain", "ok", {}}
                                   : HttpResponse{503, "text/plain", "unavailable", {}};
        } else if (path == "/board") {
            answer = {200, "text/html; charset=utf-8", std::string(boardPage, boardPageSize), {}};
        } else if (api) {
            // Ends unknown API paths here with a JSON error, so they are not looked up in the site
            // folder.
            answer = errorAnswer(404, "no such resource");
        } else {
            answer = getSite(path);
        }
    } catch (const StoreDown& e) {
        // The detail goes to the log only; the client gets a general message. Exceptions of other
        // types pass through to the caller.
        std::fprintf(stderr, "zandrel-board: the database does not answer: %s\n", e.what());
        answer = errorAnswer(503, "the database does not answer");
    }
    // Done after the try block, so that error answers, the 503 included, carry the headers as well
    // and a page of another origin can read them.
    if (api) {
        answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
        // A page of another origin reads a 429's pause too.
        answer.headers.emplace_back("Access-Control-Expose-Headers", "Retry-After");
    }
    return answer;
}

HttpResponse BoardService::postGame(const HttpRequest& request) {
    if (request.bodyTooLarge || request.body.size() > options_.bodyBytes) {
        // An oversized post still uses up a token, but the result is ignored: the answer is 413
        // whether or not the address is over its limit.
        rate_.take(clientAddress(request), SteadyClock::now());
        return errorAnswer(413, "a game is at most " + std::to_string(options_.bodyBytes / 1024) +
                                    " KiB");
    }
    // Comes before parsing, so that a refused request costs neither the parse nor the proof.
    if (const int64_t wait = rate_.take(clientAddress(request), SteadyClock::now())) {
        HttpResponse answer = errorAnswer(429, "too many submissions from this address");
        answer.headers.emplace_back("Retry-After", std::to_string(wait));
        return answer;
    }
    bool tooDeep = false;
    // The final false makes a syntax error come back as a discarded value instead of an exception.
    const json body = json::parse(
        request.body,
        [&](int depth, json::parse_event_t event, json&) {
            const bool opens = event == json::parse_event_t::object_start ||
                               event == json::parse_event_t::array_start;
            // The outermost value opens at depth 0, so 64 levels pass and the 65th, opening at
            // depth 64, sets the flag. It stays set for the rest of the parse.
            tooDeep = tooDeep || (opens && depth >= JSON_DEPTH);
            return !tooDeep; // once too deep, nothing more is kept
        },
        false);
    // Tested ahead of the discarded check, since the callback's refusals also affect what parse
    // returns and the client would be told the wrong reason.
    if (tooDeep) {
        return errorAnswer(400, "the body nests more than " + std::to_string(JSON_DEPTH) +
                                    " arrays and objects");
    }
    if (body.is_discarded()) {
        return errorAnswer(400, "the body is not JSON");
    }
    if (!body.is_object()) {
        return errorAnswer(400, "the body is not a JSON object");
    }
    const auto idField = body.find("id");
    const auto id = idField != body.end() && idField->is_string()
                        ? normalisedId(idField->get<std::string>())
                        : std::nullopt;
    if (!id) {
        return errorAnswer(400, "\"id\" is not 1 to 16 hex digits");
    }
    const json canonicalJson = canonicalValue(*id, body);
    const std::string canonical = canonicalJson.dump(); // keys sorted, no spaces
    // Difficulty, score and rank are taken from the store's record, not from the post; the status
    // tells a new game (201) from a known one (200).
    const auto accepted = [&](int status, const StoredGame& stored) {
        return jsonAnswer(status, ordered_json{{"id", *id},
                                               {"verdict", "accepted"},
                                               {"throw_difficulty", stored.throwDifficulty},
                                               {"score", stored.score},
                                               {"rank", stored.rank}}
                                      .dump());
    };
    // Makes a retry harmless: the same game sent again is accepted with 200, while different
    // content under the same id is a 409.
    const auto answerKnown = [&](const StoredGame& known) {
        return known.canonical == canonical ? accepted(200, known) : verdict(409, *id, "conflict");
    };
    // Looking first spares a repeated post the proof.
    if (auto known = store_.find(*id)) {
        return answerKnown(*known);
    }

    // Read before waiting for the proof mutex, so that time spent queueing behind other proofs
    // does not shift the moment the game is judged by.
    const int64_t received = now_();
    HistoryGame g;
    std::string reason;
    // The order of the balls and the score are the proof's, which names the
    // first ball that goes wrong.
    // Read from the value already parsed: the text would read the same.
    if (!readGameValue(canonicalJson, g, reason, true)) {
        return verdict(422, *id, "rejected", reason);
    }
    {
        // The live service holds a reference to this same mutex. The block ends before the insert,
        // so the lock is not held while the database is written.
        std::lock_guard lock(proofMutex_);
        if (auto problem = rejectionOf(g, received)) {
            return verdict(422, *id, "rejected", *problem);
        }
    }
    // The clock again once the proof is done; the store keeps it unless a
    // game of the board was received later, so a game is received last.
    const NewGame entry{*id,
                        canonical,
                        g.throwDifficulty,
                        g.score,
                        g.initials,
                        g.ended,
                        std::string(instantText(now_()).view()),
                        g.oil};
    // No lock spans the look-up above and this call, so two posts of one id can both get here; the
    // insertion's result decides which of them was first.
    const Insertion done = store_.insert(entry);
    if (!done.inserted) {
        return answerKnown(done.stored); // posted by another request meanwhile
    }
    return accepted(201, done.stored);
}

HttpResponse BoardService::getBoard(const std::string& query) {
    const auto fields = queryFields(query);
    if (!fields) {
        return errorAnswer(400, "the query is not name=value pairs");
    }
    // 0 stands for "not given" and is refused after the loop, as the accepted values start at 1.
    int64_t difficulty = 0;
    std::string since;
    int64_t limit = 50;
    int64_t offset = 0;
    for (const auto& [name, value] : *fields) {
        // Parsed for every field, though "since" is no number and is matched by its own branch. A
        // known name with a value out of range falls through to the same 400 as an unknown name.
        const auto number = smallNumber(value);
        if (name == "throw_difficulty" && number && *number >= 1 && *number <= 8) {
            difficulty = *number;
        } else if (name == "limit" && number && *number >= 1 && *number <= 100) {
            limit = *number;
        } else if (name == "offset" && number) {
            offset = *number;
        } else if (name == "since" && value.size() == 10 && parseInstant(value + "T00:00:00Z")) {
            since = value;
        } else {
            return errorAnswer(400, "\"" + name + "\" is not a board's choice");
        }
    }
    if (difficulty == 0) {
        return errorAnswer(400, "\"throw_difficulty\" 1..8 is needed");
    }
    // Built from the parsed values, defaults included, so "limit=050", "limit=50" and no limit at
    // all share one cached page.
    const std::string key = std::to_string(difficulty) + "|" + since + "|" + std::to_string(limit) +
                            "|" + std::to_string(offset);
    const auto now = SteadyClock::now();
    {
        // Held for the look-up only, not during the query; requests that miss at the same moment
        // each ask the store.
        std::lock_guard lock(cacheMutex_);
        const auto hit = cache_.find(key);
        if (hit != cache_.end() && now - hit->second.at < BOARD_CACHE_AGE) {
            return jsonAnswer(200, hit->second.body);
        }
    }
    const BoardPage page = store_.board(static_cast<int32_t>(difficulty), since,
                                        static_cast<int32_t>(limit), static_cast<int32_t>(offset));
    ordered_json entries = ordered_json::array();
    // Ranks continue from the offset: with an offset of 50 the first entry is raised to 51 before
    // it is written.
    int64_t rank = offset;
    for (const BoardEntry& e : page.entries) {
        entries.push_back({{"rank", ++rank},
                           {"id", e.id},
                           {"initials", e.initials},
                           {"score", e.score},
                           {"ended", e.ended},
                           {"received", e.received},
                           {"oil", e.oil}});
    }
    const std::string body = ordered_json{
        {"throw_difficulty", difficulty},
        {"total", page.total},
        {"entries", entries}}.dump();
    {
        std::lock_guard lock(cacheMutex_);
        if (cache_.size() >= BOARD_CACHE_ENTRIES) {
            cache_.clear();
        }
        // Replaces a stale page under the same key. The time was taken before the store was asked,
        // so the page's age includes the query.
        cache_[key] = {now, body};
    }
    return jsonAnswer(200, body);
}

// A malformed id gets the same 404 as an unknown game. The canonical text is sent just as it was
// stored, without being parsed again.
HttpResponse BoardService::getGame(const std::string& text) {
    const auto id = normalisedId(text);
    if (!id) {
        return errorAnswer(404, "no such game");
    }
    const auto known = store_.published(*id);
    if (!known) {
        return errorAnswer(404, "no such game");
    }
    return jsonAnswer(200, known->canonical);
}

HttpResponse BoardService::getSite(const std::string& path) {
    if (options_.siteDir.empty()) {
        if (path == "/") {
            return {200, "text/html; charset=utf-8", HOME_PAGE, {}};
        }
        return {404, "text/plain", "not found", {}};
    }
    const auto file = siteFile(options_.siteDir, path);
    if (!file) {
        return {404, "text/plain", "not found", {}};
    }
    // Binary mode keeps the bytes as they are on disk, without any line-end translation, which
    // images and wasm need.
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        return {404, "text/plain", "not found", {}};
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Asked again each time, so that a new build of the page is seen at once.
    return {200, contentTypeOf(*file), std::move(content), {{"Cache-Control", "no-cache"}}};
}
