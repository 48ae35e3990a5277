/*
 * Posts the finished games of a data folder to a world board one after another, and keeps each
 * final answer on disk so that a later pass skips that game. A pass takes the lock, checks the
 * answers file's header, reads the history and the kept answers, then posts over one curl handle;
 * each answer is judged, appended to the file if final, and told to the caller. The first game
 * that has to wait makes the rest wait too. The command line runs such a pass and turns its result
 * into messages and an exit status. Fetching a single game for watching uses neither the lock nor
 * the answers file.
 */
#include "ports/send/board_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "line/game_id.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "ports/send/board_http.h"
#include "shell/game_api.h"

namespace {

using json = nlohmann::json;

constexpr const char* SENT_FORMAT = "zandrel-sent";
constexpr const char* SEND_LOCK_NAME = ".zdsend.lock";
// A code of appendToLineFile's look: the file is not ours.
constexpr int NOT_OURS = EINVAL;

// The header is compared as text, byte for byte, by every reader and by the appender. Changing a
// key, the version or the spacing would make existing answers files count as foreign.
std::string sentHeaderLine() {
    return json{{"format", SENT_FORMAT}, {"version", 1}}.dump();
}

// The board's answer to one posted game, read from its HTTP answer.
SentAnswer answerOfBoard(const HttpAnswer& http, SentAnswer a) {
    // The last argument has two meanings: with status 0 it is the transport's error, otherwise the
    // address the board redirected to, which may be empty.
    return judgedAnswer(std::move(a), static_cast<int>(http.status), http.body, http.retryAfter,
                        http.status == 0 ? http.error : http.redirect);
}

// Whether the answer is final is not written: keptAnswers marks each line it reads as final, so
// only final answers may be passed here. An absent rank or an empty reason leaves its key out.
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

// Appends one answer as a line. The callback sees the file as it stands and decides what is added:
// an empty file gets the header and the line together, a file with another first line is refused
// with NOT_OURS and gets nothing.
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
            // When there is no newline at all, find gives npos and the whole text is compared.
            if (whole.substr(0, whole.find('\n')) != sentHeaderLine()) {
                return NOT_OURS;
            }
            bytes = line;
            return 0;
        },
        error);
}

// The sender's own lock on the data folder, held while the object lives,
// taken as the game's own lock is: never through a link, only on a regular
// file, and removed again when it is let go.
class SendLock {
  public:
    // The name is appended directly, so dataDir must end with '/': "saves/" gives
    // "saves/.zdsend.lock", while "saves" would put the lock beside the folder.
    explicit SendLock(const std::string& dataDir) : path_(dataDir + SEND_LOCK_NAME) {
        fd_ = takeFileLock(path_, &error_);
    }
    // The name is removed while the lock is still held. Closing first would let another sender
    // lock the file, and the unlink would then take away its lock file. An object that never got
    // the lock touches nothing.
    ~SendLock() {
        if (fd_ >= 0) {
            ::unlink(path_.c_str());
            ::close(fd_);
        }
    }
    // A copy would unlink and close the same descriptor a second time.
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Another sender holds it (rather than the lock file being unusable).
    bool busy() const { return fd_ < 0 && (error_ == EWOULDBLOCK || error_ == EAGAIN); }
    int error() const { return error_; }

  private:
    std::string path_;
    int fd_ = -1;
    // Has a meaning only while fd_ is negative; busy() and the caller's message read it then.
    int error_ = 0;
};

} // namespace

std::string sentGameId(uint64_t id) {
    return std::string(gameIdText(id).view());
}

// Examples: "ID 1200 accepted, rank 3", "ID 1200 rejected: REASON", and for an answer that is not
// final "ID 1200 waits: REASON".
std::string answerText(const SentAnswer& a) {
    std::string text = a.id + " " + std::to_string(a.score) + " ";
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
    return boardAddressOf(text).has_value();
}

// A missing file and one with a foreign header both give an empty map, as if no game had been
// answered. sendUnsentGames therefore checks the header itself before it relies on this.
std::map<std::string, SentAnswer> keptAnswers(const std::string& dataDir) {
    std::map<std::string, SentAnswer> kept;
    std::ifstream in(dataDir + SENT_FILE_NAME, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != sentHeaderLine()) {
        return kept;
    }
    // A last line without its newline was cut short by a crash: not an answer.
    while (std::getline(in, line) && !in.eof()) {
        // Parsing without exceptions gives a discarded value for a bad line; that is no object, so
        // the line is skipped and the rest are still read.
        const json a = json::parse(line, nullptr, false);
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
        // When an id occurs twice, the later line wins.
        kept[s.id] = s;
    }
    return kept;
}

bool keepAnsweredByMatch(const std::string& dataDir, const std::string& id, int32_t score) {
    // An answer already kept stays as it is and counts as success, so a repeated call adds no
    // second line.
    if (keptAnswers(dataDir).count(id) != 0) {
        return true;
    }
    SentAnswer a;
    a.id = id;
    a.score = score;
    a.final = true;
    a.verdict = MATCH_VERDICT;
    a.reason = "answered by the match";
    int error = 0;
    const std::string path = dataDir + SENT_FILE_NAME;
    if (!keepAnswer(path, a, error)) {
        reportFailedSave(path, error);
        return false;
    }
    return true;
}

void keepLiveGameAnswered(const std::string& dataDir, const std::string& id, int32_t score) {
    // The result can be dropped here because a failed write has already been reported.
    keepAnsweredByMatch(dataDir, id, score);
}

SendPass sendUnsentGames(const std::string& boardUrl, const std::string& dataDir,
                         const std::function<void(const SentAnswer&)>& onAnswer,
                         const std::atomic<bool>* cancel) {
    SendPass pass;
    // Taken before the kept answers are read and held until the function returns. Otherwise two
    // senders could both find the same game unanswered and post it twice.
    SendLock lock(dataDir);
    if (lock.busy()) {
        pass.busy = true;
        return pass;
    }
    if (!lock.held()) {
        const int error = lock.error();
        pass.problem = "cannot send from " + dataDir + ": " +
                       (error == NOT_A_REGULAR_FILE
                            ? std::string("its lock ") + SEND_LOCK_NAME + " is not a regular file"
                        : error == ENOENT || error == ENOTDIR
                            ? std::string("there is no such folder")
                            : std::string("the folder cannot be written (") + SEND_LOCK_NAME +
                                  ": " + fileErrorText(error) + ")");
        return pass;
    }
    const std::string sentPath = dataDir + SENT_FILE_NAME;
    {
        // A missing or empty file passes, since the first append writes the header. A foreign one
        // must stop the pass here: keptAnswers would give nothing for it, so every game would be
        // posted and no answer could be kept.
        std::ifstream in(sentPath, std::ios::binary);
        std::string first;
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
    // Counts the answered games too: with ten games and eight kept answers, games is 10 and at
    // most two are posted.
    pass.games = static_cast<int>(games.size());
    startCurl();
    CURL* curl = curl_easy_init();
    const std::string target = boardAddressOf(boardUrl).value_or(boardUrl) + "/api/games";
    std::string waitReason;
    for (const PlayersGame& g : games) {
        if (kept.count(sentGameId(g.id)) != 0) {
            continue;
        }
        SentAnswer a;
        a.id = sentGameId(g.id);
        a.score = g.score;
        // A non-empty waitReason is also the flag that stops posting. If the second of five unsent
        // games has to wait, the other three are told the same reason without a request: answered
        // 1, waiting 4.
        if (!waitReason.empty() || curl == nullptr) {
            // The board could not take the game before: the rest wait with it.
            a.reason = curl == nullptr ? std::string("no connection can be made") : waitReason;
            ++pass.waiting;
            onAnswer(a);
            continue;
        }
        const std::string& body = g.line;
        // Games not reached after a cancel are counted neither as answered nor as waiting.
        if (cancel != nullptr && cancel->load()) {
            break;
        }
        a = answerOfBoard(boardRequest(curl, target, &body, cancel), a);
        if (a.wrongAddress) {
            // Not the game's fault: no game is kept as answered, none is
            // sent, and it is told once.
            pass.wrongAddress = a;
            break;
        }
        // The answer is written before onAnswer hears of it. A failed write does not stop the
        // pass: the game still counts as answered, and problem holds the latest failure.
        if (a.final) {
            int error = 0;
            if (!keepAnswer(sentPath, a, error)) {
                // Sent again next time; the board answers the same game the same.
                pass.problem = "could not keep the board's answer in " + sentPath + ": " +
                               fileErrorText(error);
            }
            ++pass.answered;
        } else {
            waitReason = a.reason;
            pass.retryAfterSeconds = a.retryAfterSeconds;
            ++pass.waiting;
        }
        onAnswer(a);
    }
    // Both breaks of the loop end up here; the earlier returns leave before the handle exists.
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
    const HttpAnswer answer = boardRequest(curl, url, nullptr);
    curl_easy_cleanup(curl);
    if (answer.status == 200) {
        return answer.body;
    }
    // lineOfBoard compares this text with "the board answered 404", so the two must change
    // together.
    reason = answer.status == 0 ? "the board cannot be reached (" + answer.error + ")"
                                : "the board answered " + std::to_string(answer.status);
    return std::nullopt;
}

bool lineOfBoard(const std::string& url, std::string& line, int32_t& speed, std::string& reason) {
    const BoardGameLink game = boardGameOf(url);
    // An empty id means the link names no game. line and speed are written only on success.
    if (game.id.empty()) {
        reason = game.reason;
        return false;
    }
    const std::string address = game.board + "/api/games/" + game.id;
    const std::optional<std::string> body = fetchFromBoard(address, reason);
    if (!body) {
        if (reason == "the board answered 404") {
            reason = "no such game on the board: " + game.id + " (" + game.board + ")";
        }
        return false;
    }
    line = *body;
    speed = game.speed;
    return true;
}

namespace {

const char* const SEND_USAGE =
    "usage: zandrel --send URL [--data-dir DIR]\n"
    "\n"
    "Sends every finished game of yours in the history that the world board at URL\n"
    "has not answered yet, and prints one line a game: its id, its score, and the\n"
    "board's verdict and rank or the reason. URL is the board's address or any of\n"
    "its links (http://HOST:PORT, .../board, the page's .../?watch=ID). Exit status\n"
    "0 when every game has a final answer, 1 when some must wait (the board\n"
    "unreachable or busy) or cannot be sent (no board at URL, a folder that cannot\n"
    "be written), 2 for bad usage.\n"
    "\n"
    "  --data-dir DIR   the data folder, as for playing\n";

const OptionName SEND_OPTIONS[] = {
    {"--send", true}, {"--data-dir", true}, {"--help", false}, {"-h", false}};

} // namespace

int runSend(int argc, char** argv) {
    // --help anywhere on the line shows the help, even where a value was due.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << SEND_USAGE;
            return 0;
        }
    }
    CommandLine line{argc, argv, 1};
    Argument a;
    std::string board;
    std::string dataDir;
    // The scan above has already returned for a help option, so an option that is not --send can
    // be taken as --data-dir. An option given twice keeps its last value.
    while (nextArgument(line, SEND_OPTIONS, a)) {
        if (a.kind != ArgumentKind::Option) {
            return optionError(argumentProblem(a));
        }
        if (a.value.empty()) {
            return optionError("option " + quotedWord(a.name, '\'') + " needs a value");
        }
        (a.name == "--send" ? board : dataDir) = a.value;
    }
    // This is the only check that --send was given at all; without it board is still empty here.
    if (!usableBoardUrl(board)) {
        return optionError("--send needs the board's address, http:// or https://, a host and "
                           "any port from 1 to 65535, not " +
                           quotedWord(board, '\''));
    }
    if (dataDir.empty()) {
        dataDir = defaultSavesFolder();
    }
    // The lock's and the answers file's names are appended without a separator.
    if (dataDir.back() != '/') {
        dataDir += '/';
    }
    const SendPass pass = sendUnsentGames(
        board, dataDir, [](const SentAnswer& answer) { std::cout << answerText(answer) << "\n"; });
    if (pass.busy) {
        std::cerr << "zandrel: another sending to the board is under way for " << dataDir << "\n";
        return 1;
    }
    // Also reached after games were sent, when an answer could not be kept; the status is then 1
    // even if no game waits.
    if (!pass.problem.empty()) {
        std::cerr << "zandrel: " << pass.problem << "\n";
        return 1;
    }
    if (pass.wrongAddress) {
        std::cerr << "zandrel: nothing sent to " << board << ": " << pass.wrongAddress->reason
                  << "\n";
        return 1;
    }
    // Having nothing to send is told on standard error but still ends with status 0.
    if (pass.answered == 0 && pass.waiting == 0) {
        std::cerr << "zandrel: nothing to send: "
                  << (pass.games == 0 ? "no finished game of yours in " + dataDir
                                      : std::string("every game has its answer"))
                  << "\n";
    }
    return pass.waiting > 0 ? 1 : 0;
}
