/*
 * Posts the player's finished games to a world board over libcurl and remembers the board's
 * answers in a file of the data folder. sendUnsentGames takes the folder's lock, reads the kept
 * answers, and posts the games that have none, one after another on a single handle. request does
 * the HTTP, answerOfBoard decides whether an answer is final, and keepAnswer appends the final
 * ones so that later passes skip those games. The first answer that is not final stops the
 * posting, and the remaining games are reported as waiting. The same request also serves
 * fetchFromBoard and lineOfBoard, which get data from a board, and runSend is the command line
 * around a pass.
 */
#include "ports/sdl/board_sender.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/files.h"
#include "shell/game_api.h"

namespace {

using json = nlohmann::json;

constexpr const char* SENT_FORMAT = "zandrel-sent";
constexpr const char* SEND_LOCK_NAME = ".zdsend.lock";
// The timeouts are long because curl_easy_setopt takes its value through variable arguments and
// reads a long for these options.
constexpr long CONNECT_TIMEOUT_MS = 5000;
constexpr long REQUEST_TIMEOUT_MS = 15000;
constexpr size_t MAX_ANSWER = 1 << 20; // far more than any answer of the board's
// Counts the redirects followed, so one call of request makes at most four requests.
constexpr int MAX_REDIRECTS = 3;
// A code of appendToLineFile's look: the file is not ours.
constexpr int NOT_OURS = EINVAL;

// curl_global_init must not run twice at once; call_once lets callers on several threads come
// here, and the later ones return at once.
void startCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first line of the answers file. The keys of a json object are dumped in sorted order, so the
// text is the same each time and can be compared whole by the functions that read or extend the
// file.
std::string sentHeaderLine() {
    return json{{"format", SENT_FORMAT}, {"version", 1}}.dump();
}

struct HttpAnswer {
    long status = 0; // 0: none came
    std::string body;
    std::string retryAfter;
    std::string error; // why none came
    std::string redirect;
};

size_t keepBody(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<std::string*>(out);
    const size_t n = size * count;
    if (body->size() + n > MAX_ANSWER) {
        // curl takes a count other than n as a write error, so request then reports status 0
        // rather than a body cut short.
        return 0; // ends the transfer
    }
    body->append(data, n);
    return n;
}

// curl calls this once for each header line, with no null at its end, so the view's length is what
// bounds it. "Retry-After: 120\r\n" leaves "120" in retryAfter.
size_t keepHeader(char* data, size_t size, size_t count, void* out) {
    auto* answer = static_cast<HttpAnswer*>(out);
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "retry-after:";
    if (line.size() > name.size()) {
        std::string lower(line.substr(0, name.size()));
        for (char& c : lower) {
            // Header names are matched without regard to case. The cast to unsigned char is needed
            // because tolower is undefined for negative values.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower == name) {
            std::string value(line.substr(name.size()));
            const size_t start = value.find_first_not_of(" \t");
            const size_t end = value.find_last_not_of(" \t\r\n");
            answer->retryAfter =
                start == std::string::npos ? "" : value.substr(start, end - start + 1);
        }
    }
    // The full size must be returned for headers of no interest too, or curl ends the transfer.
    return size * count;
}

// The scheme, host and port of an address, or empty when it has none.
std::string originOf(const std::string& url) {
    CURLU* u = curl_url();
    std::string origin;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = std::string(scheme) + "://" + host + ":" + port;
        }
        // The three strings belong to the caller. Those never filled in are still null, which
        // curl_free accepts.
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return origin;
}

// One request on a handle of its own pass (so that a pass keeps its
// connection); a redirect is followed only within the same scheme, host and
// port, and only where it keeps the method (307 and 308 for a POST).
int cancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A result other than 0 makes curl abort the transfer, so a cancelled request ends as one with
    // no answer.
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag != nullptr && flag->load() ? 1 : 0;
}

// Makes a GET when postBody is null, else a POST, and goes round again for each redirect it
// accepts. The caller keeps the handle, and *postBody and *cancel must stay alive until the call
// returns.
HttpAnswer request(CURL* curl, std::string url, const std::string* postBody,
                   const std::atomic<bool>* cancel = nullptr) {
    HttpAnswer answer;
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        // Each hop starts empty, so a redirect's body or Retry-After does not mix with the next
        // answer. The object stays in place, which keeps the pointers given to curl below valid.
        answer = HttpAnswer{};
        // Clears the options of the hop or game before, such as its POST body, but keeps the
        // handle's open connections.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed by the loop instead, where the origin and the method can be
        // checked first.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its timeouts, which do not go with several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, REQUEST_TIMEOUT_MS);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "zandrel");
        if (cancel != nullptr) {
            // curl calls the progress function only when NOPROGRESS is off.
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancelled);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
        }
        curl_slist* headers = nullptr;
        if (postBody != nullptr) {
            headers = curl_slist_append(headers, "Content-Type: application/json");
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            // curl keeps this pointer and does not copy the bytes; setting it also turns the
            // request into a POST.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(postBody->size()));
        }
        char error[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        const CURLcode done = curl_easy_perform(curl);
        // The list must live until the transfer is over, so it is freed here, before either way
        // out. With no list it is null, which is allowed.
        curl_slist_free_all(headers);
        if (done != CURLE_OK) {
            // Status 0 tells the callers that no whole answer came, even if a status line or part
            // of a body had arrived.
            answer.status = 0;
            // The buffer has the finer text but may be left empty, and then the code's general
            // text is used.
            answer.error = error[0] != '\0' ? error : curl_easy_strerror(done);
            return answer;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        char* location = nullptr;
        // The absolute address curl would have gone to. The string belongs to the handle, so it is
        // copied before the next reset.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        answer.redirect = location != nullptr ? location : "";
        const bool redirect = answer.status >= 300 && answer.status < 400;
        const bool keepsMethod = answer.status == 307 || answer.status == 308;
        // What is not followed is returned as it stands, with its 3xx status. A step from http to
        // https counts as another origin, since scheme and port differ, and so does another host.
        if (!redirect || answer.redirect.empty() || (postBody != nullptr && !keepsMethod) ||
            originOf(answer.redirect) != originOf(url)) {
            return answer;
        }
        url = answer.redirect;
    }
    // Reached when the last allowed hop was redirected again: the caller gets that redirect as the
    // answer.
    return answer;
}

std::string boardBase(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// The board's answer to one posted game, read from its HTTP answer.
SentAnswer answerOfBoard(const HttpAnswer& http, SentAnswer a) {
    // a comes in with the game's id and score. This fills in the rest, and leaves final as it came
    // unless the status settles the game.
    a.status = static_cast<int>(http.status);
    // Parses without exceptions. A body that is not JSON gives a value that is no object, so
    // text() returns an empty string for each key and the status alone decides.
    const json body = json::parse(http.body, nullptr, false);
    const auto text = [&](const char* key) {
        return body.is_object() && body.contains(key) && body[key].is_string()
                   ? body[key].get<std::string>()
                   : std::string();
    };
    // The status decides whether the game is done with: after a final answer it is kept and not
    // sent again, otherwise it waits for a later pass. Each case that is not final must set a
    // reason, because sendUnsentGames uses a reason that is not empty as its sign to stop posting.
    switch (http.status) {
    case 201:
    case 200:
    case 409:
    case 422:
        a.final = true;
        a.verdict = text("verdict");
        // The board's own word goes first; the status gives one only when the body has none.
        if (a.verdict.empty()) {
            a.verdict = http.status == 409   ? "conflict"
                        : http.status == 422 ? "rejected"
                                             : "accepted";
        }
        a.reason = text("reason");
        if (body.is_object() && body.contains("rank") && body["rank"].is_number_integer()) {
            a.rank = body["rank"].get<int64_t>();
        }
        break;
    case 400:
    case 413:
        a.final = true;
        a.verdict = "refused";
        a.reason = text("error");
        if (a.reason.empty()) {
            a.reason = http.status == 413 ? "too large" : "a bad request";
        }
        break;
    case 429: {
        a.reason = "the board takes no more games from here for now";
        char* end = nullptr;
        const long long seconds = std::strtoll(http.retryAfter.c_str(), &end, 10);
        // The whole text must be a number above 0: "120" sets 120 seconds. Retry-After may also be
        // a date, which leaves *end at a letter, and then no time is given.
        if (!http.retryAfter.empty() && *end == '\0' && seconds > 0) {
            a.retryAfterSeconds = seconds;
            a.reason += " (again in " + std::to_string(seconds) + " s)";
        }
        break;
    }
    case 503:
        a.reason = "the board's database does not answer";
        break;
    case 0:
        a.reason = "the board cannot be reached (" + http.error + ")";
        break;
    default:
        a.reason = "the board answered " + std::to_string(http.status);
        if (http.status >= 300 && http.status < 400) {
            a.reason += ", sending it elsewhere (" + http.redirect + ")";
        }
        break;
    }
    return a;
}

// Rank and reason are left out when there are none. final is not written, since only final answers
// are kept and keptAnswers sets it again.
json answerJson(const SentAnswer& a) {
    json line = {{"id", a.id}, {"score", a.score}, {"status", a.status}, {"verdict", a.verdict}};
    if (a.rank) {
        line["rank"] = *a.rank;
    }
    if (!a.reason.empty()) {
        line["reason"] = a.reason;
    }
    return line;
}

// Appends one answer as one line. The function passed in looks at the file's content first: an
// empty file gets the header line before the answer, and one with another first line is refused
// with NOT_OURS and no bytes.
bool keepAnswer(const std::string& path, const SentAnswer& a, int& error) {
    const std::string line = answerJson(a).dump() + "\n";
    return appendToLineFile(
        path.c_str(),
        [&](std::string_view whole, std::string_view, const FileStamp&, std::string& bytes,
            bool& keepLast) {
            keepLast = false; // a torn last line is no answer: it goes
            if (whole.empty()) {
                bytes = sentHeaderLine() + "\n" + line;
                return 0;
            }
            if (whole.substr(0, whole.find('\n')) != sentHeaderLine()) {
                return NOT_OURS;
            }
            bytes = line;
            return 0;
        },
        error);
}

// The sender's own lock on the data folder, held while the object lives.
class SendLock {
  public:
    explicit SendLock(const std::string& dataDir) {
        const std::string path = dataDir + SEND_LOCK_NAME;
        // The file itself means nothing and stays behind; the lock on it counts. O_CLOEXEC keeps a
        // program started meanwhile from inheriting the descriptor, and the lock with it.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        // LOCK_NB fails at once instead of waiting for the other sender. The system drops the lock
        // when its holder ends, so a crash leaves none behind.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SendLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;
    // False when the file could not be opened as well as when another holds the lock.
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace

// Always 16 digits with leading zeros, so 255 becomes "00000000000000ff"; the buffer has one more
// place for the ending null. The answers file uses this text as its key, so another form would
// make answered games look unsent.
std::string gameIdText(uint64_t id) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return text;
}

std::string answerText(const SentAnswer& a) {
    std::string text = a.id + " " + std::to_string(a.score) + " ";
    // An answer that is not final has no verdict yet, so its line reads "ID SCORE waits: REASON".
    // A final one reads like "ID 4200 accepted, rank 3".
    if (!a.final) {
        return text + "waits: " + a.reason;
    }
    text += a.verdict;
    if (a.rank) {
        text += ", rank " + std::to_string(*a.rank);
    }
    if (!a.reason.empty()) {
        text += ": " + a.reason;
    }
    return text;
}

bool usableBoardUrl(const std::string& text) {
    startCurl();
    const std::string origin = originOf(text);
    // rfind from position 0 is a test of the beginning. The scheme must be written in lower case,
    // and curl must find a host in the address.
    return (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0) && !origin.empty();
}

std::map<std::string, SentAnswer> keptAnswers(const std::string& dataDir) {
    std::map<std::string, SentAnswer> kept;
    std::ifstream in(dataDir + SENT_FILE_NAME, std::ios::binary);
    std::string line;
    // A file that is not there or has another first line gives no answers; sendUnsentGames tells
    // the two apart before it comes to this.
    if (!std::getline(in, line) || line != sentHeaderLine()) {
        return kept;
    }
    // A last line without its newline was cut short by a crash: not an answer.
    while (std::getline(in, line) && !in.eof()) {
        const json a = json::parse(line, nullptr, false);
        // A damaged line is passed over, so its game counts as unsent.
        if (!a.is_object() || !a.contains("id") || !a["id"].is_string()) {
            continue;
        }
        SentAnswer s;
        s.id = a["id"].get<std::string>();
        s.final = true;
        s.score = a.value("score", 0);
        s.status = a.value("status", 0);
        s.verdict = a.value("verdict", "");
        s.reason = a.value("reason", "");
        if (a.contains("rank") && a["rank"].is_number_integer()) {
            s.rank = a["rank"].get<int64_t>();
        }
        // If an id comes twice, the later line wins.
        kept[s.id] = s;
    }
    return kept;
}

SendPass sendUnsentGames(const std::string& boardUrl, const std::string& dataDir,
                         const std::function<void(const SentAnswer&)>& onAnswer,
                         const std::atomic<bool>* cancel) {
    SendPass pass;
    // Held until the function returns. The answers are read and added to under it, so two passes
    // on one folder do not post the same games side by side.
    SendLock lock(dataDir);
    if (!lock.held()) {
        pass.busy = true;
        return pass;
    }
    const std::string sentPath = dataDir + SENT_FILE_NAME;
    {
        std::ifstream in(sentPath, std::ios::binary);
        std::string first;
        // Checked before anything is posted, since the answers could not be kept in such a file. A
        // missing or empty one passes, and keepAnswer gives it its header.
        if (in && std::getline(in, first) && first != sentHeaderLine()) {
            pass.problem = sentPath + " is not a file of the board's answers; nothing is sent";
            return pass;
        }
    }
    std::vector<PlayersGame> games;
    if (!playersGamesOfFolder(dataDir, games)) {
        pass.problem = "cannot read the history in " + dataDir;
        return pass;
    }
    const std::map<std::string, SentAnswer> kept = keptAnswers(dataDir);
    startCurl();
    // One handle serves the whole pass, so the games can share a connection. It may be null, and
    // then the loop reports each unsent game as waiting.
    CURL* curl = curl_easy_init();
    const std::string target = boardBase(boardUrl) + "/api/games";
    std::string waitReason;
    for (const PlayersGame& g : games) {
        if (kept.count(gameIdText(g.id)) != 0) {
            continue;
        }
        SentAnswer a;
        a.id = gameIdText(g.id);
        a.score = g.score;
        if (!waitReason.empty() || curl == nullptr) {
            // The board could not take the game before: the rest wait with it.
            a.reason = curl == nullptr ? std::string("no connection can be made") : waitReason;
            ++pass.waiting;
            onAnswer(a);
            continue;
        }
        const std::string& body = g.line;
        // Looked at before each post. The games left at this point are neither counted nor
        // reported.
        if (cancel != nullptr && cancel->load()) {
            break;
        }
        a = answerOfBoard(request(curl, target, &body, cancel), a);
        if (a.final) {
            int error = 0;
            if (!keepAnswer(sentPath, a, error)) {
                // Sent again next time; the board answers the same game the same.
                pass.problem = "could not keep the board's answer in " + sentPath + ": " +
                               fileErrorText(error);
            }
            // Counts as answered even if keeping it failed: the board has decided, and
            // pass.problem tells of the rest.
            ++pass.answered;
        } else {
            // From here on the loop posts nothing more and gives this reason for each unsent game
            // left.
            waitReason = a.reason;
            pass.retryAfterSeconds = a.retryAfterSeconds;
            ++pass.waiting;
        }
        onAnswer(a);
    }
    if (curl != nullptr) {
        curl_easy_cleanup(curl);
    }
    return pass;
}

std::optional<std::string> fetchFromBoard(const std::string& url, std::string& reason) {
    startCurl();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        reason = "no connection can be made";
        return std::nullopt;
    }
    // No body makes this a GET. Any status but 200 is a failure, a redirect that was not followed
    // included.
    const HttpAnswer answer = request(curl, url, nullptr);
    curl_easy_cleanup(curl);
    if (answer.status == 200) {
        return answer.body;
    }
    reason = answer.status == 0 ? "the board cannot be reached (" + answer.error + ")"
                                : "the board answered " + std::to_string(answer.status);
    return std::nullopt;
}

// Takes either the address of a page with ?watch=ID, which is turned into the address of that
// game's data, or any other address, which is fetched as it is. line is written only on success.
bool lineOfBoard(const std::string& url, std::string& line, std::string& reason) {
    std::string address = url;
    const size_t watch = url.find("?watch=");
    if (watch != std::string::npos) {
        // Skips the 7 characters of "?watch=". All that follows must be the id, so a further
        // parameter or a '#' makes the address fail the test below.
        const std::string id = url.substr(watch + 7);
        if (id.empty() || id.size() > 16 ||
            id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            reason = "the address names no game: " + url;
            return false;
        }
        const std::string origin = originOf(url);
        if (origin.empty()) {
            reason = "not a board's address: " + url;
            return false;
        }
        address = origin + "/api/games/" + id;
    }
    const std::optional<std::string> body = fetchFromBoard(address, reason);
    if (!body) {
        return false;
    }
    line = *body;
    return true;
}

namespace {

const char* const SEND_USAGE =
    "usage: zandrel --send URL [--data-dir DIR]\n"
    "\n"
    "Sends every finished game of yours in the history that the world board at URL\n"
    "has not answered yet, and prints one line a game: its id, its score, and the\n"
    "board's verdict and rank or the reason. Exit status 0 when every game has a\n"
    "final answer, 1 when some must wait (the board unreachable or busy), 2 for bad\n"
    "usage.\n"
    "\n"
    "  --data-dir DIR   the data folder, as for playing\n";

const OptionName SEND_OPTIONS[] = {
    {"--send", true}, {"--data-dir", true}, {"--help", false}, {"-h", false}};

} // namespace

int runSend(int argc, char** argv) {
    CommandLine line{argc, argv, 1};
    Argument a;
    std::string board;
    std::string dataDir;
    while (nextArgument(line, SEND_OPTIONS, a)) {
        if (a.kind != ArgumentKind::Option) {
            return optionError(argumentProblem(a));
        }
        // An empty value is refused here, so an empty dataDir further down can only mean that the
        // option was not given.
        if (a.name != "--help" && a.name != "-h" && a.value.empty()) {
            return optionError("option " + quotedWord(a.name, '\'') + " needs a value");
        }
        if (a.name == "--help" || a.name == "-h") {
            std::cout << SEND_USAGE;
            return 0;
        }
        (a.name == "--send" ? board : dataDir) = a.value;
    }
    // Also catches a missing --send, which leaves board empty.
    if (!usableBoardUrl(board)) {
        return optionError("--send needs the board's address, http:// or https://, not " +
                           quotedWord(board, '\''));
    }
    if (dataDir.empty()) {
        dataDir = defaultSavesFolder();
    }
    // File names are joined straight onto the folder, so it must end in '/'.
    if (dataDir.back() != '/') {
        dataDir += '/';
    }
    const SendPass pass = sendUnsentGames(
        board, dataDir, [](const SentAnswer& answer) { std::cout << answerText(answer) << "\n"; });
    if (pass.busy) {
        std::cerr << "zandrel: another sending to the board is under way for " << dataDir << "\n";
        return 1;
    }
    // Comes before the count of waiting games: a pass with a problem ends with 1 even if every
    // game was answered.
    if (!pass.problem.empty()) {
        std::cerr << "zandrel: " << pass.problem << "\n";
        return 1;
    }
    return pass.waiting > 0 ? 1 : 0;
}
