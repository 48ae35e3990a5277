/*
 * Runs two-person matches over HTTP: create and join hand out secrets, ball proves a stroke by
 * replaying the match, and events streams what happened. The database holds the match, so a ball
 * or a join reads it, works on that copy and commits with an UPDATE whose WHERE clause finds no
 * row if the match has moved on. Such commits add numbered events, which deliver sends to the open
 * streams, called by the committing request or by the listener thread. A sweep thread marks seats
 * away and abandons stale matches. Where both are held, a match's sending lock is taken before
 * hubMutex_.
 */
#include "ports/board/live.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "data/game_data.h"
#include "line/game_id.h"
#include "line/instant.h"
#include "line/json_line.h"
#include "line/line_writer.h"
#include "ports/board/api.h"
#include "sim/match.h"
#include "sim/replay.h"

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

constexpr const char* JSON_TYPE = "application/json";
constexpr size_t KEPT_POINTS = STROKE_POINTS - 1; // the stroke's points past its sentinel
constexpr int32_t LARGEST_COORDINATE = 1 << 20;   // far off any screen, and no overflow
constexpr int SWEEP_BATCH = 200;

HttpResponse jsonAnswer(int status, const std::string& body) {
    return {status, JSON_TYPE, body, {}};
}

HttpResponse errorAnswer(int status, const std::string& why) {
    return jsonAnswer(status, ordered_json{{"error", why}}.dump());
}

// Random bytes from the system's source; throws when it has none to give.
std::string randomBytes(size_t count) {
    std::string out(count, '\0');
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from what it has.
    size_t have = 0;
    while (have < count) {
        const ssize_t n = getrandom(out.data() + have, count - have, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            throw std::runtime_error("no random bytes from the system");
        }
        have += static_cast<size_t>(n);
    }
    return out;
}

// Base64 in the URL alphabet without padding, since tokens may also travel in a query string. Six
// bits at a time are taken from the top of what is pending; older bits may shift out of the 32-bit
// word, because at most 12 are pending. 32 bytes give 42 letters and 4 bits over, which make the
// 43rd; 16 bytes give 22.
std::string base64url(const std::string& bytes) {
    static const char* const ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += ALPHABET[(bits >> count) & 63];
        }
    }
    if (count > 0) {
        out += ALPHABET[(bits << (6 - count)) & 63];
    }
    return out;
}

// A seat's token: 256 random bits. A join code: 128. An id: 64, never 0.
std::string newToken() {
    return base64url(randomBytes(32));
}
std::string newJoinCode() {
    return base64url(randomBytes(16));
}
std::string newId() {
    for (;;) {
        const std::string bytes = randomBytes(8);
        uint64_t id = 0;
        for (unsigned char c : bytes) {
            id = id << 8 | c;
        }
        if (id != 0) {
            return std::string(gameIdText(id).view());
        }
    }
}

// What the database keeps of a token or a join code: its SHA-256, in hex, so
// that whoever reads the database (a backup, a replica) cannot take a seat.
// The secrets are random and long, so one plain hash is enough.
std::string secretDigest(const std::string& secret) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(secret.data(), secret.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    return text;
}

// Whether a secret given is the one whose digest is kept, in a time that does
// not depend on where they differ.
bool sameSecret(const std::string& given, const std::string& kept) {
    // The given secret is hashed before anything is compared, and the loop runs to the end
    // whatever differs; volatile keeps the compiler from cutting it short. An empty kept digest
    // matches nothing, so a seat with no digest stored fits no token.
    const std::string digest = secretDigest(given);
    if (kept.empty() || digest.size() != kept.size()) {
        return false;
    }
    volatile unsigned char differ = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        differ = static_cast<unsigned char>(differ | (digest[i] ^ kept[i]));
    }
    return differ == 0;
}

// The scheme is matched in any case. Anything else, or "Bearer " with nothing after it, gives an
// empty string, which events takes as no token at all and ball answers with a 401.
std::string bearerOf(const std::string& authorization) {
    const std::string prefix = "Bearer ";
    if (authorization.size() <= prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), authorization.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return {};
    }
    return authorization.substr(prefix.size());
}

// A missing field arrives here as null, through body.value's default, and is refused like a wrong
// type. "A-B" and "---" pass; "ab" and "AB1" do not.
bool validInitials(const json& v) {
    if (!v.is_string()) {
        return false;
    }
    const std::string s = v.get<std::string>();
    return s.size() == 3 && std::all_of(s.begin(), s.end(),
                                        [](char c) { return (c >= 'A' && c <= 'Z') || c == '-'; });
}

bool setting(const json& v) {
    return v.is_number_integer() && v.get<int64_t>() >= 1 && v.get<int64_t>() <= 8;
}

int64_t number(const std::string& text) {
    return text.empty() ? 0 : std::stoll(text);
}

// A match as its row keeps it.
struct MatchRow {
    std::string id;
    int64_t created;
    std::string state;
    int32_t oil;
    int32_t throwDifficulty;
    std::string joinCode;
    std::string initials[2];
    bool board[2];
    std::string game[2];
    std::string token[2];
    int64_t seen[2];
    bool away[2];
    bool seated2;
    int32_t balls;
    int32_t nextSeat;
    int64_t lastEvent;
    int64_t waitedSince; // since when the join, or the seat to bowl, is waited for
};

// The order is a contract with rowOf, which reads by position: a column added in the middle moves
// the indexes after it. The last one is an expression, not a column: whether seat 2 has been
// taken.
constexpr const char* MATCH_COLUMNS =
    "id, created, state, oil, throw_difficulty, join_code, initials1, board1, game1, token1,"
    " seen1, away1, initials2, board2, game2, token2, seen2, away2, balls, next_seat,"
    " last_event, waited_since, initials2 IS NOT NULL";

MatchRow rowOf(const SqlRow& r) {
    MatchRow m{};
    m.id = r[0];
    m.created = number(r[1]);
    m.state = r[2];
    m.oil = static_cast<int32_t>(number(r[3]));
    m.throwDifficulty = static_cast<int32_t>(number(r[4]));
    m.joinCode = r[5];
    // Six columns a seat: seat 1's are r[6] to r[11], seat 2's r[12] to r[17]; the columns common
    // to both go on from r[18].
    for (int s = 0; s < 2; ++s) {
        m.initials[s] = r[6 + 6 * s];
        m.board[s] = number(r[7 + 6 * s]) != 0;
        m.game[s] = r[8 + 6 * s];
        m.token[s] = r[9 + 6 * s];
        m.seen[s] = number(r[10 + 6 * s]);
        m.away[s] = number(r[11 + 6 * s]) != 0;
    }
    m.balls = static_cast<int32_t>(number(r[18]));
    m.nextSeat = static_cast<int32_t>(number(r[19]));
    m.lastEvent = number(r[20]);
    m.waitedSince = number(r[21]);
    // PostgreSQL spells a boolean t or f, SQLite 1 or 0.
    m.seated2 = r[22] == "t" || r[22] == "1";
    return m;
}

std::optional<MatchRow> findMatch(StoreTransaction& t, const std::string& id) {
    const auto rows = t.run(
        (std::string("SELECT ") + MATCH_COLUMNS + " FROM matches WHERE id = ?1").c_str(), {id});
    if (rows.empty()) {
        return std::nullopt;
    }
    return rowOf(rows.front());
}

// A ball's row. The stroke is kept to recognise a retry, the ball to replay the match, and the
// answer to give a retry the same bytes again. The answer also carries `ended` for the ball that
// finished its seat's game, where finishedGame reads it.
struct StoredBall {
    int32_t n;
    int32_t seat;
    std::string stroke; // the stroke as posted, in its canonical form
    std::string ball;   // the ball as a history line keeps it
    std::string answer; // the first answer's body
};

std::vector<StoredBall> ballsOf(StoreTransaction& t, const std::string& id) {
    std::vector<StoredBall> balls;
    for (const SqlRow& r : t.run("SELECT n, seat, stroke, ball, answer FROM match_balls"
                                 " WHERE match_id = ?1 ORDER BY n",
                                 {id})) {
        balls.push_back({static_cast<int32_t>(number(r[0])), static_cast<int32_t>(number(r[1])),
                         r[2], r[3], r[4]});
    }
    return balls;
}

// A match and its balls as one transaction saw them; no match when there is
// none of that id.
struct MatchAndBalls {
    std::optional<MatchRow> match;
    std::vector<StoredBall> balls;
};
MatchAndBalls readMatch(Store& store, const std::string& id) {
    MatchAndBalls read;
    // Row and balls must come from one transaction: ball relies on the row's count agreeing with
    // the list it replays. The last argument is false here and in the other transactions that only
    // read, true in those that write.
    store.transact(
        [&](StoreTransaction& t) {
            read.match = findMatch(t, id);
            if (read.match) {
                read.balls = ballsOf(t, id);
            }
        },
        false);
    return read;
}

// Adds an event, numbered after the match's last: the row's last_event must
// have been raised in the same transaction to `k`.
void addEvent(StoreTransaction& t, const std::string& id, int64_t k, const char* kind,
              const std::string& data) {
    t.run("INSERT INTO match_events (match_id, k, kind, data) VALUES (?1, ?2, ?3, ?4)",
          {id, k, kind, data});
}

ordered_json seatsOf(const MatchRow& m) {
    return ordered_json::array(
        {{{"seat", 1}, {"initials", m.initials[0]}},
         {{"seat", 2}, {"initials", m.seated2 ? ordered_json(m.initials[1]) : ordered_json()}}});
}

// Null unless the match is being played. With 4 balls stored the next is n 5: n counts the balls
// of both seats together.
ordered_json nextOf(const MatchRow& m) {
    if (m.state != "playing") {
        return nullptr;
    }
    return {{"seat", m.nextSeat}, {"n", m.balls + 1}};
}

ordered_json apiBall(const StoredBall& b) {
    // n and seat are added after parsing, so the stored text stays as a history line has it and
    // can go into a game unchanged.
    ordered_json j = ordered_json::parse(b.ball);
    j["n"] = b.n;
    j["seat"] = b.seat;
    return j;
}

// The ball as a game line writes it: the line writer's own bytes.
std::string ballText(const HistoryBall& b) {
    std::string text;
    LineText out(text);
    writeBall(out, ballView(b), BallOrder::IN_LINE);
    return text;
}

// A list of stored balls, read as a game line's balls are.
bool readBalls(const std::string& list, std::vector<HistoryBall>& out, std::string& reason) {
    const json value = json::parse(list, nullptr, false);
    if (value.is_discarded()) {
        reason = "not valid JSON";
        return false;
    }
    return readBallList(value, out, reason);
}

// A seat's game as the game's own history writes it, from its stored balls.
std::optional<HistoryGame> seatGame(const MatchRow& m, int seat,
                                    const std::vector<StoredBall>& balls, const std::string& ended,
                                    int32_t score) {
    std::string list = "[";
    for (const StoredBall& b : balls) {
        if (b.seat == seat) {
            list += (list.size() > 1 ? "," : "") + b.ball;
        }
    }
    list += "]";
    HistoryGame g{};
    std::string reason;
    if (!readBalls(list, g.balls, reason)) {
        return std::nullopt;
    }
    // parseGameId's result is used unchecked. finishedGame comes here after finding a ball of this
    // seat, and a seat's game id is written by create or join before that seat can bowl.
    g.id = *parseGameId(m.game[seat - 1]);
    g.ended = ended;
    g.type = "two";
    g.seat = seat;
    g.initials = m.initials[seat - 1];
    g.computer = false;
    g.oil = m.oil;
    g.throwDifficulty = m.throwDifficulty;
    g.opponentDifficulty = 1;
    g.score = score;
    return g;
}

// The seat's finished game, from its last ball's answer: its ended and score.
std::optional<HistoryGame> finishedGame(const MatchRow& m, int seat,
                                        const std::vector<StoredBall>& balls) {
    // From the back, so the first ball met of this seat is its last. `ended` is put in an answer
    // when the seat's sheet is finished; without it the game was broken off, and nullopt keeps it
    // off the board. A seat with no ball ends the same way.
    for (auto b = balls.rbegin(); b != balls.rend(); ++b) {
        if (b->seat != seat) {
            continue;
        }
        const json answer = json::parse(b->answer);
        if (!answer.contains("ended")) {
            return std::nullopt;
        }
        return seatGame(m, seat, balls, answer["ended"].get<std::string>(),
                        answer["score"].get<int32_t>());
    }
    return std::nullopt;
}

// Puts a finished game whose seat chose the board on the board, in t.
void boardGame(StoreTransaction& t, const std::string& id, const HistoryGame& g, int64_t now) {
    const std::string line = gameLineText(g);
    t.insertGame({id, canonicalGame(id, json::parse(line)), g.throwDifficulty, g.score, g.initials,
                  g.ended, std::string(instantText(now).view()), g.oil});
}

// Walks back from the tenth total to the last one already known: totals 8, 17 and then unknown
// give 17. Before any is settled the score is 0.
int32_t settledTotal(const ScoreSheet& sheet) {
    for (int j = 9; j >= 0; --j) {
        if (sheet.totals[j] != TOTAL_UNKNOWN) {
            return sheet.totals[j];
        }
    }
    return 0;
}

// A posted stroke: its pen-down, kept points and pen-up.
struct PostedStroke {
    int64_t n;
    StrokePoint penDown;
    std::vector<StrokePoint> points;
    StrokePoint penUp;
    std::string canonical;
};

// Two cases differ here: a malformed point gives nullopt and a 400, a far one is kept as a point
// off the screen for the replay to judge. Both coordinates are replaced together: [5, 2000000]
// becomes [1048576, 1048576]. The range test is made in 64 bits, before narrowing to int32_t.
std::optional<StrokePoint> pointOf(const json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer()) {
        return std::nullopt;
    }
    const auto x = v[0].get<int64_t>();
    const auto y = v[1].get<int64_t>();
    if (std::abs(x) > LARGEST_COORDINATE || std::abs(y) > LARGEST_COORDINATE) {
        return StrokePoint{LARGEST_COORDINATE, LARGEST_COORDINATE}; // off the screen
    }
    return StrokePoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

// The stroke of a body, or why it is not one (a 400).
std::optional<PostedStroke> strokeOf(const std::string& body, std::string& why) {
    const json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "the body is not a JSON object";
        return std::nullopt;
    }
    PostedStroke s{};
    const auto n = j.find("n");
    if (n == j.end() || !n->is_number_integer() || n->get<int64_t>() < 1) {
        why = "\"n\" is not a ball's number";
        return std::nullopt;
    }
    s.n = n->get<int64_t>();
    for (const char* field : {"pen_down", "pen_up"}) {
        const auto f = j.find(field);
        const auto p = f == j.end() ? std::nullopt : pointOf(*f);
        if (!p) {
            why = std::string("\"") + field + "\" is not a point [x, y]";
            return std::nullopt;
        }
        (std::string(field) == "pen_down" ? s.penDown : s.penUp) = *p;
    }
    const auto points = j.find("points");
    if (points == j.end() || !points->is_array()) {
        why = "\"points\" is not a list of points";
        return std::nullopt;
    }
    ordered_json list = ordered_json::array();
    for (const json& v : *points) {
        const auto p = pointOf(v);
        if (!p) {
            why = "\"points\" is not a list of points";
            return std::nullopt;
        }
        s.points.push_back(*p);
        list.push_back({p->x, p->y});
    }
    // Built from the parsed points, so the text does not depend on the spacing, key order or extra
    // fields of the body, and a retry written differently still matches. n is left out, being kept
    // in its own column.
    s.canonical = ordered_json{{"pen_down", {s.penDown.x, s.penDown.y}},
                               {"points", list},
                               {"pen_up", {s.penUp.x, s.penUp.y}}}
                      .dump();
    return s;
}

// The match as its stored balls leave it, in the one game-data area: a
// two-player match of two people at the match's settings, every ball
// replayed in order. The caller holds the proof's lock.
std::optional<std::string> rebuild(const MatchRow& m, const std::vector<StoredBall>& balls) {
    // Returns nullopt on success, otherwise the reason. On success the global `game` holds this
    // match with its stored balls played, and the caller throws the new ball from there.
    game.shell.menuOpen = false;
    game.settings.throwDifficulty = m.throwDifficulty;
    game.settings.laneOil = m.oil;
    startNewGame(3);
    // Counts each seat's balls so far, as the replay is given the ball's place among its seat's
    // own balls, from 0, not its number in the match.
    size_t ofSeat[2] = {0, 0};
    for (const StoredBall& b : balls) {
        std::vector<HistoryBall> parsed;
        std::string reason;
        if (!readBalls("[" + b.ball + "]", parsed, reason) || parsed.size() != 1) {
            return "ball " + std::to_string(b.n) + " is kept unreadably: " + reason;
        }
        if (game.match.currentPlayer + 1 != b.seat) {
            return "ball " + std::to_string(b.n) + " is kept for the wrong seat";
        }
        BallReplay replayed;
        ReplayAnswer answer = replay::begin(replayed, parsed.front(), ofSeat[b.seat - 1]++);
        if (answer.progress != ReplayProgress::Refused) {
            answer = replay::rollToPins(replayed);
        }
        if (answer.progress != ReplayProgress::Fell) {
            return answer.reason;
        }
        // Moves the match on by the rules before the next ball's seat is compared with
        // currentPlayer.
        replay::continueMatch();
    }
    return std::nullopt;
}

// One server-sent event; the empty line ends it. The data must stay on one line, which dump()
// without indentation ensures by escaping newlines. Event 7 may read "id: 7", "event: away",
// "data: {"seat":1}", and a browser sends that id back as Last-Event-ID when it reconnects.
std::string eventText(int64_t k, const std::string& kind, const std::string& data) {
    return "id: " + std::to_string(k) + "\nevent: " + kind + "\ndata: " + data + "\n\n";
}

// Column names cannot be bound as parameters, so they are spliced into the SQL from this fixed
// table, indexed by seat - 1.
const char* const SEAT_COLUMNS[2][3] = {{"seen1", "away1", "token1"}, {"seen2", "away2", "token2"}};

} // namespace

// One open stream. `last` starts at the number the client says it has, so a client coming back is
// sent just what it missed. `done` is atomic because the stream's end sets it without needing the
// sending lock.
struct LiveMatches::Watcher {
    Watcher(std::shared_ptr<EventStream> o, int64_t after) : out(std::move(o)), last(after) {}
    std::shared_ptr<EventStream> out;
    int64_t last; // the last event it has been sent, under its match's sending lock
    std::atomic<bool> done{false};
};

struct LiveMatches::MatchStreams {
    std::mutex sending; // one delivery at a time, so that each stream's events keep their order
    std::vector<std::shared_ptr<Watcher>> watchers;
};

LiveMatches::LiveMatches(Store& store, std::mutex& proofMutex, LiveOptions options, Now now)
    : store_(store), proofMutex_(proofMutex), options_(options), now_(std::move(now)) {}

// stop_ is set before the wake, so the sweeper sees it when it looks again. Both threads use
// `this`, so they are joined before the members go; a sweep under way is finished first.
LiveMatches::~LiveMatches() {
    stop_ = true;
    sweepWake_.notify_all();
    if (sweeper_.joinable()) {
        sweeper_.join();
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

void LiveMatches::start() {
    sweeper_ = std::thread([this] {
        std::unique_lock lock(sweepMutex_);
        while (!stop_.load()) {
            sweepWake_.wait_for(lock, std::chrono::milliseconds(options_.sweepMs));
            if (stop_.load()) {
                break;
            }
            lock.unlock();
            // An exception leaving the thread's function would end the process; a failed sweep is
            // logged and tried again after the next wait.
            try {
                sweep();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "zandrel-board: the sweep of live matches: %s\n", e.what());
            }
            lock.lock();
        }
    });
    // On a database that announces, this process's own events reach its
    // streams the same way as the others' do, once its listener has connected;
    // until then (and always on SQLite) each commit sends them itself.
    listener_ = std::thread([this] {
        store_.listen(
            [this](const std::string& match) {
                // An empty name is not a match but the sign that listening has begun. From then on
                // requests leave deliveries to this thread, and deliverAll sends what was
                // committed before the announcements could be heard.
                if (match.empty()) {
                    listening_ = true;
                    deliverAll();
                } else {
                    deliverQuietly(match);
                }
            },
            stop_);
    });
}

std::optional<HttpResponse> LiveMatches::handle(const HttpRequest& request, const std::string& path,
                                                const std::string& query,
                                                const std::string& address, RateLimit& rate) {
    const std::string base = "/api/matches";
    if (path == base) {
        if (request.method == "POST") {
            return create(request, address, rate);
        }
        if (request.method == "GET") {
            return list(query);
        }
        return errorAnswer(405, "method not allowed");
    }
    // Searching backwards from position 0 is a prefix test. nullopt hands the path back to the
    // caller as not a match's; whatever is under the prefix gets its answer here.
    if (path.rfind(base + "/", 0) != 0) {
        return std::nullopt;
    }
    const std::string rest = path.substr(base.size() + 1);
    const auto slash = rest.find('/');
    const std::string id = rest.substr(0, slash);
    const std::string what = slash == std::string::npos ? "" : rest.substr(slash + 1);
    const auto normal = normalisedId(id);
    // normalisedId also takes shorter ids; a match is named by all 16 digits, in either case, and
    // a shorter form is no match.
    if (!normal || id.size() != 16) {
        return errorAnswer(404, "no such match");
    }
    if (what.empty() && request.method == "GET") {
        return get(*normal);
    }
    if (what == "join" && request.method == "POST") {
        return join(request, *normal);
    }
    if (what == "balls" && request.method == "POST") {
        return ball(request, *normal);
    }
    if (what == "events" && request.method == "GET") {
        return events(request, *normal, query, address);
    }
    if (what.empty() || what == "join" || what == "balls" || what == "events") {
        return errorAnswer(405, "method not allowed");
    }
    return errorAnswer(404, "no such resource");
}

HttpResponse LiveMatches::create(const HttpRequest& request, const std::string& address,
                                 RateLimit& rate) {
    // A token is taken before the body is looked at, so a malformed request counts too. take gives
    // 0 to go on, otherwise the seconds for Retry-After.
    if (const int64_t wait = rate.take(address, std::chrono::steady_clock::now())) {
        HttpResponse answer = errorAnswer(429, "too many matches from this address");
        answer.headers.emplace_back("Retry-After", std::to_string(wait));
        return answer;
    }
    if (request.bodyTooLarge) {
        return errorAnswer(413, "the body is too large");
    }
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return errorAnswer(400, "the body is not a JSON object");
    }
    if (!validInitials(body.value("initials", json()))) {
        return errorAnswer(400, "\"initials\" is not three of A-Z and -");
    }
    for (const char* field : {"oil", "throw_difficulty"}) {
        if (!setting(body.value(field, json()))) {
            return errorAnswer(400, std::string("\"") + field + "\" is not 1..8");
        }
    }
    if (!body.value("board", json()).is_boolean()) {
        return errorAnswer(400, "\"board\" is not true or false");
    }
    const int64_t now = now_();
    const std::string id = newId();
    const std::string token = newToken();
    const std::string code = newJoinCode();
    const std::string gameId = newId();
    store_.transact(
        [&](StoreTransaction& t) {
            // The one time goes into created, seen1, seen2 and waited_since, so the join deadline
            // runs from here. initials2 stays NULL, which is how rowOf knows seat 2 is free, and
            // next_seat 0 stands for nobody's turn.
            t.run("INSERT INTO matches (id, created, state, oil, throw_difficulty, join_code,"
                  " initials1, board1, game1, token1, seen1, away1, initials2, board2, game2,"
                  " token2, seen2, away2, balls, next_seat, last_event, waited_since)"
                  " VALUES (?1, ?2, 'waiting', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?2, 0, NULL, 0, NULL,"
                  " NULL, ?2, 0, 0, 0, 0, ?2)",
                  {id, now, body["oil"].get<int64_t>(), body["throw_difficulty"].get<int64_t>(),
                   secretDigest(code), body["initials"].get<std::string>(),
                   int64_t{body["board"].get<bool>() ? 1 : 0}, gameId, secretDigest(token)});
        },
        true);
    return jsonAnswer(
        201,
        ordered_json{{"match", id}, {"seat", 1}, {"token", token}, {"join", code}, {"game", gameId}}
            .dump());
}

HttpResponse LiveMatches::list(const std::string& query) {
    std::map<std::string, std::string> fields;
    std::stringstream parts(query);
    std::string part;
    while (std::getline(parts, part, '&')) {
        const auto eq = part.find('=');
        // A name given twice fails here too, because emplace does not insert it again.
        if (eq == std::string::npos ||
            !fields.emplace(part.substr(0, eq), part.substr(eq + 1)).second) {
            return errorAnswer(400, "the query is not name=value pairs");
        }
    }
    int64_t limit = 50;
    int64_t offset = 0;
    for (const auto& [name, value] : fields) {
        // At most 9 digits, so stoll below cannot overflow. limit=101, state=over or an unknown
        // name end in the 400.
        const bool digits = !value.empty() && value.size() <= 9 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (name == "state" && value == "playing") {
            continue;
        }
        if (name == "limit" && digits && std::stoll(value) >= 1 && std::stoll(value) <= 100) {
            limit = std::stoll(value);
        } else if (name == "offset" && digits) {
            offset = std::stoll(value);
        } else {
            return errorAnswer(400, "\"" + name + "\" is not a list's choice");
        }
    }
    if (fields.count("state") == 0) {
        return errorAnswer(400, "\"state=playing\" is needed");
    }
    ordered_json matches = ordered_json::array();
    int64_t total = 0;
    store_.transact(
        [&](StoreTransaction& t) {
            total = number(t.run("SELECT count(*) FROM matches WHERE state = 'playing'")[0][0]);
            // The id breaks ties in `created`, so that one page follows another in a fixed order.
            for (const SqlRow& r :
                 t.run((std::string("SELECT ") + MATCH_COLUMNS +
                        " FROM matches WHERE state = 'playing' ORDER BY created DESC, id"
                        " LIMIT ?1 OFFSET ?2")
                           .c_str(),
                       {limit, offset})) {
                const MatchRow m = rowOf(r);
                matches.push_back({{"match", m.id}, {"seats", seatsOf(m)}, {"next", nextOf(m)}});
            }
        },
        false);
    return jsonAnswer(200, ordered_json{{"total", total}, {"matches", matches}}.dump());
}

// The first read serves the checks; whether seat 2 is still free is decided by the UPDATE. It
// matches while the state is 'waiting', so of two people joining at once with the right code one
// gets a row back and the other a 409.
HttpResponse LiveMatches::join(const HttpRequest& request, const std::string& id) {
    std::optional<MatchRow> found;
    store_.transact([&](StoreTransaction& t) { found = findMatch(t, id); }, false);
    if (!found) {
        return errorAnswer(404, "no such match");
    }
    if (request.bodyTooLarge) {
        return errorAnswer(413, "the body is too large");
    }
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return errorAnswer(400, "the body is not a JSON object");
    }
    const json code = body.value("code", json());
    if (!code.is_string()) {
        return errorAnswer(400, "\"code\" is not the join code");
    }
    if (!validInitials(body.value("initials", json()))) {
        return errorAnswer(400, "\"initials\" is not three of A-Z and -");
    }
    if (!body.value("board", json()).is_boolean()) {
        return errorAnswer(400, "\"board\" is not true or false");
    }
    if (!sameSecret(code.get<std::string>(), found->joinCode)) {
        return errorAnswer(403, "not this match's join code");
    }
    const std::string token = newToken();
    const std::string gameId = newId();
    const std::string initials = body["initials"].get<std::string>();
    const int64_t now = now_();
    bool joined = false;
    store_.transact(
        [&](StoreTransaction& t) {
            // Raising last_event and adding the event of that number belong to one transaction, so
            // a number is not used twice or left without its event. Seat 1 bowls first, and
            // waited_since starts the clock on its first ball.
            const auto rows = t.run(
                "UPDATE matches SET state = 'playing', initials2 = ?2, board2 = ?3, game2 = ?4,"
                " token2 = ?5, seen2 = ?6, seen1 = ?6, next_seat = 1, waited_since = ?6,"
                " last_event = last_event + 1 WHERE id = ?1 AND state = 'waiting'"
                " RETURNING last_event",
                {id, initials, int64_t{body["board"].get<bool>() ? 1 : 0}, gameId,
                 secretDigest(token), now});
            if (rows.empty()) {
                return;
            }
            addEvent(t, id, number(rows[0][0]), "joined",
                     ordered_json{{"seat", 2}, {"initials", initials}}.dump());
            t.announce(id);
            joined = true;
        },
        true);
    if (!joined) {
        // `found` is from before the UPDATE: a join that came too late sees seat 2 taken, while
        // one that lost the race saw it free and is told that the match is not waiting.
        return errorAnswer(409, found->seated2 ? "seat 2 is taken" : "the match is not waiting");
    }
    if (!listening_.load()) {
        deliverQuietly(id);
    }
    return jsonAnswer(201, ordered_json{{"seat", 2}, {"token", token}, {"game", gameId}}.dump());
}

// `events` in the answer is the number of the last event, read together with the balls: a client
// can pass it as `after` when it opens the stream and is sent what came later, nothing twice.
HttpResponse LiveMatches::get(const std::string& id) {
    const auto [m, balls] = readMatch(store_, id);
    if (!m) {
        return errorAnswer(404, "no such match");
    }
    ordered_json list = ordered_json::array();
    for (const StoredBall& b : balls) {
        list.push_back(apiBall(b));
    }
    return jsonAnswer(200, ordered_json{{"match", m->id},
                                        {"state", m->state},
                                        {"oil", m->oil},
                                        {"throw_difficulty", m->throwDifficulty},
                                        {"seats", seatsOf(*m)},
                                        {"next", nextOf(*m)},
                                        {"balls", list},
                                        {"events", m->lastEvent}}
                               .dump());
}

// A stroke goes through four steps: who sends it, whether it is a retry or out of turn, what the
// rules make of it, and the commit. The match is not kept in memory between requests, so its
// stored balls are replayed first. The proof's lock is let go before the database is written.
HttpResponse LiveMatches::ball(const HttpRequest& request, const std::string& id) {
    // A race with another request for the same ball (in this process or
    // another) is lost at the commit, and the ball is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto [m, balls] = readMatch(store_, id);
        if (!m) {
            return errorAnswer(404, "no such match");
        }
        if (request.bodyTooLarge) {
            return errorAnswer(413, "the body is too large");
        }
        const std::string token = bearerOf(request.authorization);
        // Both compared, so that the time says nothing of which seat it is.
        const bool seat1 = sameSecret(token, m->token[0]);
        const bool seat2 = sameSecret(token, m->token[1]);
        if (!seat1 && !seat2) {
            return errorAnswer(401, "not a seat's token of this match");
        }
        const int seat = seat1 ? 1 : 2;
        std::string why;
        const auto stroke = strokeOf(request.body, why);
        if (!stroke) {
            return errorAnswer(400, why);
        }
        // The 409 carries `next`, so that a client that is behind learns whose ball is awaited.
        const auto refuse = [&](const std::string& error) {
            return jsonAnswer(409, ordered_json{{"error", error}, {"next", nextOf(*m)}}.dump());
        };
        // Looked for before the turn is checked, because an accepted ball has moved the match on
        // and a client that lost the answer would get a 409. Number, seat and stroke must all
        // agree; the same number with another stroke falls through to the refusals.
        for (const StoredBall& b : balls) {
            if (b.n == stroke->n && b.seat == seat && b.stroke == stroke->canonical) {
                return jsonAnswer(200, b.answer); // a retry: the first answer again
            }
        }
        if (m->state != "playing") {
            return refuse("the match is " + m->state);
        }
        if (m->nextSeat != seat) {
            return refuse("it is seat " + std::to_string(m->nextSeat) + "'s turn");
        }
        if (stroke->n != m->balls + 1) {
            return refuse("the next ball is " + std::to_string(m->balls + 1));
        }

        HistoryBall rolled{};
        int32_t score = 0;
        bool seatFinished = false;
        bool over = false;
        int32_t nextSeat = 0;
        {
            std::lock_guard lock(proofMutex_);
            // A stored match that does not replay is no mistake of the client's, and so an
            // exception rather than a 4xx answer.
            if (auto broken = rebuild(*m, balls)) {
                throw std::runtime_error("match " + id + " does not replay: " + *broken);
            }
            HistoryBall given{};
            given.points = stroke->points;
            given.penDown = stroke->penDown;
            given.penUp = stroke->penUp;
            given.oil = m->oil;
            given.strokeDifficulty = m->throwDifficulty;
            // The ball's place among the seat's own, from 0, as rebuild counts it; the refusal
            // below shows it from 1.
            const size_t ofSeat = static_cast<size_t>(std::count_if(
                balls.begin(), balls.end(), [&](const StoredBall& b) { return b.seat == seat; }));
            BallReplay replayed;
            if (stroke->points.size() > KEPT_POINTS) {
                return jsonAnswer(
                    422, ordered_json{{"reason", "ball " + std::to_string(ofSeat + 1) +
                                                     ": more pen points than the game keeps"}}
                             .dump());
            }
            const ReplayAnswer answer = replay::throwNew(replayed, given, ofSeat);
            if (answer.progress != ReplayProgress::Fell) {
                return jsonAnswer(422, ordered_json{{"reason", answer.reason}}.dump());
            }
            rolled = given;
            // The score, the finish and the next seat are read after the match has moved on past
            // this ball, and still under the lock, since `game` is shared.
            replay::continueMatch();
            const MatchRecord& match = game.match;
            const ScoreSheet& sheet = match.sheets[seat - 1];
            score = settledTotal(sheet);
            seatFinished = sheet.finished != 0;
            over = match.sheets[0].finished && match.sheets[1].finished;
            nextSeat = over ? 0 : match.currentPlayer + 1;
        }

        const int64_t now = now_();
        const std::string ended(instantText(now).view());
        // The answer is left empty at first: it contains the ball, which apiBall makes from this
        // same record, and is filled in below before the record is stored.
        StoredBall stored{static_cast<int32_t>(stroke->n), seat, stroke->canonical,
                          ballText(rolled), ""};
        ordered_json answer{{"ball", apiBall(stored)}, {"score", score}};
        if (seatFinished) {
            answer["ended"] = ended;
        }
        stored.answer = answer.dump();
        // A copy with this ball in it: finishedGame looks for `ended` in the seat's last answer,
        // and for the seat that has just finished that is the new one.
        std::vector<StoredBall> after = balls;
        after.push_back(stored);
        std::vector<std::pair<const char*, std::string>> added = {{"ball", stored.answer}};
        std::vector<HistoryGame> games;
        if (over) {
            for (int s = 1; s <= 2; ++s) {
                auto g = finishedGame(*m, s, after);
                if (!g) {
                    throw std::runtime_error("match " + id + ": a finished game without its end");
                }
                games.push_back(*g);
            }
            added.emplace_back(
                "over",
                ordered_json{{"games", {gameLineText(games[0]), gameLineText(games[1])}}}.dump());
        }
        bool committed = false;
        store_.transact(
            [&](StoreTransaction& t) {
                // `balls = ?2` makes this the deciding step: the row changes if no other ball was
                // stored since it was read. last_event goes up by as many events as are added, 1
                // or 2.
                const auto rows = t.run(
                    "UPDATE matches SET balls = balls + 1, next_seat = ?3, state = ?4,"
                    " waited_since = ?5, last_event = last_event + ?6"
                    " WHERE id = ?1 AND balls = ?2 AND state = 'playing' RETURNING last_event",
                    {id, int64_t{m->balls}, int64_t{nextSeat}, over ? "over" : "playing", now,
                     static_cast<int64_t>(added.size())});
                if (rows.empty()) {
                    return; // another took this ball first
                }
                // last_event already includes the new events. If it was 10 and a ball and an over
                // are added, 12 comes back, k starts at 10 and they get 11 and 12.
                int64_t k = number(rows[0][0]) - static_cast<int64_t>(added.size());
                t.run("INSERT INTO match_balls (match_id, n, seat, stroke, ball, answer)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      {id, int64_t{stored.n}, int64_t{seat}, stored.stroke, stored.ball,
                       stored.answer});
                for (const auto& [kind, data] : added) {
                    addEvent(t, id, ++k, kind, data);
                }
                // `games` is empty until the match is over, so this does nothing for an ordinary
                // ball. Being in the same transaction, a finished match and its board entries are
                // stored together or not at all.
                for (int s = 0; s < static_cast<int>(games.size()); ++s) {
                    if (m->board[s]) {
                        boardGame(t, m->game[s], games[static_cast<size_t>(s)], now);
                    }
                }
                t.announce(id);
                committed = true;
            },
            true);
        // Read again from the start: the same ball from a repeated request is now found as a
        // retry, a different one gets its 409.
        if (!committed) {
            continue;
        }
        if (!listening_.load()) {
            deliverQuietly(id);
        }
        return jsonAnswer(201, stored.answer);
    }
    return errorAnswer(503, "the match is busy; try again");
}

// The checks are made here and the stream itself is opened by watch, through answer.stream. A
// token may come in the query because a browser's EventSource cannot set an Authorization header;
// the query's token replaces the header's. Last-Event-ID is preferred to `after`, which stays the
// same in the address when a browser reconnects.
HttpResponse LiveMatches::events(const HttpRequest& request, const std::string& id,
                                 const std::string& query, const std::string& address) {
    std::string token = bearerOf(request.authorization);
    int64_t after = 0;
    std::string afterText = request.lastEventId;
    std::stringstream parts(query);
    std::string part;
    while (std::getline(parts, part, '&')) {
        const auto eq = part.find('=');
        const std::string name = part.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (name == "token") {
            token = value;
        } else if (name == "after" && afterText.empty()) {
            afterText = value;
        }
    }
    if (!afterText.empty()) {
        // Fifteen digits stay far below the limit of int64_t, so stoll cannot throw.
        if (afterText.size() > 15 ||
            afterText.find_first_not_of("0123456789") != std::string::npos) {
            return errorAnswer(400, "\"Last-Event-ID\" is not an event's number");
        }
        after = std::stoll(afterText);
    }
    std::optional<MatchRow> m;
    store_.transact([&](StoreTransaction& t) { m = findMatch(t, id); }, false);
    if (!m) {
        return errorAnswer(404, "no such match");
    }
    if (request.bodyTooLarge) {
        return errorAnswer(413, "the body is too large"); // answered whole, not as a stream
    }
    // Seat 0 is a spectator, who may watch without a token. A token that fits neither seat is
    // refused rather than taken for a spectator's.
    int seat = 0;
    if (!token.empty()) {
        const bool seat1 = sameSecret(token, m->token[0]);
        const bool seat2 = sameSecret(token, m->token[1]);
        if (!seat1 && !seat2) {
            return errorAnswer(401, "not a seat's token of this match");
        }
        seat = seat1 ? 1 : 2;
    }
    {
        std::lock_guard lock(hubMutex_);
        size_t& open = streamsOf_[address];
        if (options_.maxStreams != 0 && open >= options_.maxStreams) {
            if (open == 0) {
                streamsOf_.erase(address);
            }
            HttpResponse answer = errorAnswer(429, "too many event streams from this address");
            answer.headers.emplace_back("Retry-After", "5");
            return answer;
        }
        open += 1; // taken now, so that streams opened together keep to the bound
    }
    // A seat's row is told of its stream when it is away, or when it was last
    // seen longer ago than the heartbeat's period: otherwise the heartbeat
    // keeps it, and the stream costs no write.
    const bool tell =
        seat != 0 && (m->away[seat - 1] || now_() - m->seen[seat - 1] >= options_.awayAfterMs / 3);
    HttpResponse answer{200, "text/event-stream", "", {}};
    // May run after events has returned, so it holds copies of what it needs. The place taken in
    // streamsOf_ is given back by the end handler that watch sets.
    answer.stream = [this, id, seat, after, address, tell](std::shared_ptr<EventStream> out) {
        watch(id, seat, after, address, tell, std::move(out));
    };
    return answer;
}

// The seat's stream is counted first, so that the sweep sees the seat as held; then the watcher
// joins the hub, and the first delivery comes last. In that order an event committed during the
// opening is either read by the first delivery or sent by a later one, which already finds the
// watcher.
void LiveMatches::watch(const std::string& match, int seat, int64_t after,
                        const std::string& address, bool tell, std::shared_ptr<EventStream> out) {
    auto watcher = std::make_shared<Watcher>(out, after);
    if (seat != 0) {
        std::lock_guard lock(hubMutex_);
        seatStreams_[match][static_cast<size_t>(seat - 1)] += 1;
    }
    // The match's streams, joined while they are still the hub's: the last
    // stream of the match may take them off it meanwhile (the sending lock is
    // taken before the hub's, as everywhere).
    std::shared_ptr<MatchStreams> streams;
    // Usually one pass. If the hub's entry was removed between the two blocks, `streams` is an
    // orphan that deliver would not find, so the loop takes or makes a new one.
    for (bool joined = false; !joined;) {
        {
            std::lock_guard lock(hubMutex_);
            auto& place = hub_[match];
            if (!place) {
                place = std::make_shared<MatchStreams>();
            }
            streams = place;
        }
        std::lock_guard sending(streams->sending);
        std::lock_guard lock(hubMutex_);
        const auto found = hub_.find(match);
        if (found != hub_.end() && found->second == streams) {
            streams->watchers.push_back(watcher);
            joined = true;
        }
    }
    // Gives back what events and watch counted: the address's stream and the seat's. Entries that
    // reach 0 are erased, so the maps do not grow with past addresses and matches.
    out->onEnd([this, match, seat, address, watcher] {
        bool lastSeatStream = false;
        {
            std::lock_guard lock(hubMutex_);
            auto open = streamsOf_.find(address);
            if (open != streamsOf_.end() && --open->second == 0) {
                streamsOf_.erase(open);
            }
            if (seat != 0) {
                auto counts = seatStreams_.find(match);
                if (counts != seatStreams_.end()) {
                    lastSeatStream = --counts->second[static_cast<size_t>(seat - 1)] == 0;
                    if (counts->second[0] == 0 && counts->second[1] == 0) {
                        seatStreams_.erase(counts);
                    }
                }
            }
        }
        // Only marked: this may run inside a delivery to the match (the
        // connection's last hold let go in its send), which holds the
        // match's sending lock. The deliveries take the ended streams off.
        watcher->done = true;
        // When the seat's last stream here closes, its `seen` is set to now, so the time until it
        // is away runs from the closing rather than from the last heartbeat. Called with false,
        // seatSeen sends nothing, which matters here: deliver would take the sending lock that may
        // already be held.
        if (lastSeatStream) {
            try {
                seatSeen(match, seat, false);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "zandrel-board: a seat's stream closed: %s\n", e.what());
            }
        }
    });
    try {
        // Told first, so that a "back" event it adds is among those of the first delivery.
        if (tell) {
            seatSeen(match, seat, true);
        }
        deliver(match);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrel-board: opening an event stream: %s\n", e.what());
        out->close();
    }
}

// The first UPDATE matches just when the seat was away in a match being played, and then a "back"
// event goes with it. Otherwise, and when a stream closes, the time alone is written, with no
// event.
void LiveMatches::seatSeen(const std::string& match, int seat, bool opened) {
    const int64_t now = now_();
    const auto& columns = SEAT_COLUMNS[seat - 1];
    bool back = false;
    store_.transact(
        [&](StoreTransaction& t) {
            const std::string seen = columns[0];
            const std::string away = columns[1];
            if (opened) {
                const auto rows = t.run(("UPDATE matches SET " + seen + " = ?2, " + away +
                                         " = 0, last_event = last_event + 1 WHERE id = ?1 AND " +
                                         away + " = 1 AND state = 'playing' RETURNING last_event")
                                            .c_str(),
                                        {match, now});
                if (!rows.empty()) {
                    addEvent(t, match, number(rows[0][0]), "back",
                             ordered_json{{"seat", seat}}.dump());
                    t.announce(match);
                    back = true;
                    return;
                }
            }
            t.run(("UPDATE matches SET " + seen + " = ?2 WHERE id = ?1").c_str(), {match, now});
        },
        true);
    if (back && !listening_.load()) {
        deliverQuietly(match);
    }
}

// Sends a match's streams the events they lack, read from the database rather than passed in. A
// missed announcement is therefore made good by the next delivery, and a doubled one sends nothing
// again, as those events are no longer above `last`. The sending lock is held to the end, which
// keeps two deliveries from interleaving.
void LiveMatches::deliver(const std::string& match) {
    std::shared_ptr<MatchStreams> streams;
    {
        std::lock_guard lock(hubMutex_);
        const auto found = hub_.find(match);
        if (found == hub_.end()) {
            return;
        }
        streams = found->second;
    }
    std::lock_guard sending(streams->sending);
    if (!keepOpenStreams(match, streams)) {
        return;
    }
    // One query serves the streams together, from the one furthest behind. With streams at 4 and 7
    // it reads from 5; the second skips 5 to 7 in the loop below.
    int64_t from = INT64_MAX;
    for (const auto& w : streams->watchers) {
        from = std::min(from, w->last);
    }
    std::vector<SqlRow> rows;
    std::string state;
    try {
        store_.transact(
            [&](StoreTransaction& t) {
                rows = t.run("SELECT k, kind, data FROM match_events WHERE match_id = ?1 AND"
                             " k > ?2 ORDER BY k",
                             {match, from});
                const auto m = t.run("SELECT state FROM matches WHERE id = ?1", {match});
                state = m.empty() ? "" : m[0][0];
            },
            false);
    } catch (const StoreDown&) {
        missed_ = true; // the sweep sends them once the database answers again
        throw;
    }
    const bool ended = state == "over" || state == "abandoned";
    for (const auto& w : streams->watchers) {
        for (const SqlRow& r : rows) {
            const int64_t k = number(r[0]);
            if (k > w->last) {
                if (!w->out->send(eventText(k, r[1], r[2]))) {
                    w->done = true;
                    break;
                }
                w->last = k;
            }
        }
        if (ended && !w->done) {
            w->out->close(); // what it has is sent: the match goes no further
            w->done = true;
        }
    }
    keepOpenStreams(match, streams);
}

// The caller holds streams->sending, which guards the watchers. Returns false when none is left.
// The hub's entry is compared with this object before erasing, since another one may have taken
// its place.
bool LiveMatches::keepOpenStreams(const std::string& match,
                                  const std::shared_ptr<MatchStreams>& streams) {
    std::erase_if(streams->watchers, [](const auto& w) { return w->done.load(); });
    if (!streams->watchers.empty()) {
        return true;
    }
    // A match whose streams have all ended leaves the hub.
    std::lock_guard lock(hubMutex_);
    const auto found = hub_.find(match);
    if (found != hub_.end() && found->second == streams) {
        hub_.erase(found);
    }
    return false;
}

void LiveMatches::deliverAll() {
    std::vector<std::string> matches;
    {
        // The names are copied out first, because deliver locks hubMutex_ itself and a std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard lock(hubMutex_);
        for (const auto& [match, streams] : hub_) {
            matches.push_back(match);
        }
    }
    for (const std::string& match : matches) {
        deliverQuietly(match);
    }
}

// For callers whose change is already committed: a delivery that fails is logged and does not turn
// their success into an error.
void LiveMatches::deliverQuietly(const std::string& match) {
    try {
        deliver(match);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrel-board: the events of match %s wait: %s\n", match.c_str(),
                     e.what());
    }
}

// One pass in a fixed order: late events, heartbeat, overdue matches, absent seats. The heartbeat
// comes before the search for absent seats, so that one due now refreshes `seen` first. Candidates
// are read in one transaction and then changed each in its own, which checks them again.
void LiveMatches::sweep() {
    const int64_t now = now_();
    // The flag is cleared before the attempt, so a delivery that finds the database down again
    // sets it for the next sweep.
    if (missed_.exchange(false)) {
        deliverAll();
    }
    // The seats whose streams this process holds are there.
    std::vector<std::pair<std::string, int>> held;
    // About three heartbeats fit into the time after which a seat counts as away: at 30000 ms one
    // is due after 10000, so a single late one does not make the seat look absent.
    if (now - lastHeartbeat_ >= options_.awayAfterMs / 3) {
        lastHeartbeat_ = now;
        std::lock_guard lock(hubMutex_);
        for (const auto& [match, counts] : seatStreams_) {
            for (int s = 0; s < 2; ++s) {
                if (counts[static_cast<size_t>(s)] > 0) {
                    held.emplace_back(match, s + 1);
                }
            }
        }
    }
    if (!held.empty()) {
        store_.transact(
            [&](StoreTransaction& t) {
                for (const auto& [match, seat] : held) {
                    t.run((std::string("UPDATE matches SET ") + SEAT_COLUMNS[seat - 1][0] +
                           " = ?2 WHERE id = ?1")
                              .c_str(),
                          {match, now});
                }
            },
            true);
    }

    // Matches past their deadline: nobody joined, or the seat to bowl is gone.
    // The deadlines are this process's: a restart with other bounds applies
    // them at once.
    const int64_t playCut = now - options_.abandonAfterMs;
    const int64_t joinCut = now - options_.joinWithinMs;
    std::vector<std::string> due;
    store_.transact(
        [&](StoreTransaction& t) {
            for (const SqlRow& r :
                 t.run("SELECT id FROM matches WHERE (state = 'playing' AND waited_since < ?1)"
                       " OR (state = 'waiting' AND waited_since < ?2) LIMIT ?3",
                       {playCut, joinCut, int64_t{SWEEP_BATCH}})) {
                due.push_back(r[0]);
            }
        },
        false);
    for (const std::string& id : due) {
        bool abandoned = false;
        store_.transact(
            [&](StoreTransaction& t) {
                // Time has passed since the list was read, and a ball or a join may have reset
                // waited_since, so the deadline is tested again on the fresh row.
                const auto m = findMatch(t, id);
                if (!m || !((m->state == "playing" && m->waitedSince < playCut) ||
                            (m->state == "waiting" && m->waitedSince < joinCut))) {
                    return;
                }
                // The seat being waited for: 2 while nobody has joined, else the one to bowl.
                const int seat = m->state == "waiting" ? 2 : m->nextSeat;
                // The state and the ball count must still be those just read, so a ball or a join
                // committed meanwhile leaves no row to abandon.
                const auto rows = t.run("UPDATE matches SET state = 'abandoned',"
                                        " last_event = last_event + 1 WHERE id = ?1 AND state = ?2"
                                        " AND balls = ?3 RETURNING last_event",
                                        {id, m->state, int64_t{m->balls}});
                if (rows.empty()) {
                    return;
                }
                addEvent(t, id, number(rows[0][0]), "abandoned",
                         ordered_json{{"seat", seat}}.dump());
                const auto balls = ballsOf(t, id);
                // An abandoned match can hold one finished game: a seat that ended its own and
                // chose the board still gets there. The unfinished one gives nullopt.
                for (int s = 1; s <= 2; ++s) {
                    if (m->board[s - 1]) {
                        if (auto g = finishedGame(*m, s, balls)) {
                            boardGame(t, m->game[s - 1], *g, now);
                        }
                    }
                }
                t.announce(id);
                abandoned = true;
            },
            true);
        if (abandoned && !listening_.load()) {
            deliverQuietly(id);
        }
    }

    // Seats with no open stream for too long are away.
    const int64_t cut = now - options_.awayAfterMs;
    std::vector<std::pair<std::string, int>> gone;
    store_.transact(
        [&](StoreTransaction& t) {
            for (const SqlRow& r : t.run("SELECT id, away1, seen1, away2, seen2 FROM matches"
                                         " WHERE state = 'playing' AND ((away1 = 0 AND seen1 < ?1)"
                                         " OR (away2 = 0 AND seen2 < ?1)) LIMIT ?2",
                                         {cut, int64_t{SWEEP_BATCH}})) {
                // The row is listed if either seat is overdue, so each is tested here: r[1] and
                // r[2] are seat 1's flag and time, r[3] and r[4] seat 2's.
                for (int s = 0; s < 2; ++s) {
                    if (number(r[1 + 2 * static_cast<size_t>(s)]) == 0 &&
                        number(r[2 + 2 * static_cast<size_t>(s)]) < cut) {
                        gone.emplace_back(r[0], s + 1);
                    }
                }
            }
        },
        false);
    for (const auto& [id, seat] : gone) {
        {
            // A seat whose stream this process holds is not away, whatever its row says.
            std::lock_guard lock(hubMutex_);
            const auto counts = seatStreams_.find(id);
            if (counts != seatStreams_.end() && counts->second[static_cast<size_t>(seat - 1)] > 0) {
                continue;
            }
        }
        bool away = false;
        store_.transact(
            [&](StoreTransaction& t) {
                const std::string seen = SEAT_COLUMNS[seat - 1][0];
                const std::string flag = SEAT_COLUMNS[seat - 1][1];
                // The conditions of the search are repeated, so a seat that came back or was
                // marked by another process in between gets no second event.
                const auto rows = t.run(("UPDATE matches SET " + flag +
                                         " = 1, last_event = last_event + 1 WHERE id = ?1 AND"
                                         " state = 'playing' AND " +
                                         flag + " = 0 AND " + seen + " < ?2 RETURNING last_event")
                                            .c_str(),
                                        {id, cut});
                if (rows.empty()) {
                    return;
                }
                addEvent(t, id, number(rows[0][0]), "away", ordered_json{{"seat", seat}}.dump());
                t.announce(id);
                away = true;
            },
            true);
        if (away && !listening_.load()) {
            deliverQuietly(id);
        }
    }
}
