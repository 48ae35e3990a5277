// The live matches' speed: the service on two cores (0 and 1) with --rate 0
// --max-streams 0, MATCHES matches at once, each with both seats' streams and
// one watcher's open (3 streams a match) from several loopback addresses, one
// ball every 2 s in each match. Measured: the time from a ball's 201 to its
// event on the other seat's stream (p50, p99), the service's memory per idle
// stream, then balls proven a second with CLIENTS clients throwing as fast
// as they are answered. On SQLite in a scratch folder and, under pg_virtualenv
// (bench/live-bench.sh, fsync on), on PostgreSQL.
#include <libpq-fe.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "board_fixture.h"
#include "board_process.h"

namespace {

using namespace board_test;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// At three streams a match this makes 3000 streams. It is also the divisor that spreads the paced
// balls over BALL_EVERY: 2000 ms / 1000 puts neighbouring matches 2 ms apart.
constexpr int MATCHES = 1000;
constexpr int ADDRESSES = 8; // 127.0.0.2 .. 127.0.0.9
constexpr auto BALL_EVERY = std::chrono::milliseconds(2000);
// Ten rounds of BALL_EVERY, so a match has at most 10 of its 40 balls thrown here and the rest are
// left for the burst.
constexpr auto PLAY_TIME = std::chrono::seconds(20);
// Poster t serves matches t, t + 64, t + 128 and so on. Its own balls therefore fall due 128 ms
// apart, and an answer slower than that makes its next ball late.
constexpr int POSTERS = 64;
constexpr int CLIENTS = 32;
constexpr auto BURST_TIME = std::chrono::seconds(5);

// Pins the calling thread, which is what pid 0 means here. Threads and child processes started
// afterwards inherit the mask, so the order of calls decides who runs where.
void onCores(int first, int last) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = first; c <= last; ++c) {
        CPU_SET(c, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

// Takes the sample at the rank rounded down, without interpolation: of 10 samples p50 is index 4
// (0.5 * 9 = 4.5) and p99 index 8 (8.91). It sorts the caller's vector in place, and an empty one
// gives 0.
double percentile(std::vector<double>& ms, double p) {
    if (ms.empty()) {
        return 0;
    }
    std::sort(ms.begin(), ms.end());
    return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1))];
}

// Resident memory as the kernel reports it in /proc. The result is 0 when the file can't be opened
// or has no such line.
long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The prefix is six characters long; stol skips the blanks after it and stops at the
            // unit.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::string loopback(int i) {
    return "127.0.0." + std::to_string(2 + i % ADDRESSES);
}

// One keep-alive connection with a seat's token.
class Seat {
  public:
    // Nothing is connected here; the first post opens the socket.
    explicit Seat(uint16_t port, int address) : port_(port), address_(address) {}
    // Blocks until the answer is read and returns its HTTP status, or 0 when both attempts failed.
    // The token goes with the request, not the connection, so one Seat can post for many matches
    // in turn.
    int post(const std::string& target, const std::string& body, const std::string& token,
             json* answer = nullptr) {
        namespace http = boost::beast::http;
        // A kept-alive connection may have been closed by the other end since the last post, which
        // shows only when the write or read throws. The second attempt then starts on a new
        // socket.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (!socket_) {
                    socket_.emplace(io_);
                    socket_->open(tcp::v4());
                    // Binding before the connect chooses the source address the service sees; port
                    // 0 lets the kernel pick a free port.
                    socket_->bind({asio::ip::make_address(loopback(address_)), 0});
                    socket_->connect({asio::ip::make_address("127.0.0.1"), port_});
                }
                http::request<http::string_body> req(http::verb::post, target, 11);
                req.set(http::field::host, "127.0.0.1");
                if (!token.empty()) {
                    req.set(http::field::authorization, "Bearer " + token);
                }
                req.set(http::field::content_type, "application/json");
                req.body() = body;
                // Sets Content-Length from the body, so it has to come after the body is filled
                // in.
                req.prepare_payload();
                http::write(*socket_, req);
                boost::beast::flat_buffer buffer;
                http::response<http::string_body> res;
                http::read(*socket_, buffer, res);
                // Parsed without exceptions: a body that isn't JSON gives a discarded value. A
                // throw here would land in the catch below and send a request that was already
                // answered a second time.
                if (answer) {
                    *answer = json::parse(res.body(), nullptr, false);
                }
                if (!res.keep_alive()) {
                    socket_.reset();
                }
                return static_cast<int>(res.result_int());
            } catch (const std::exception&) {
                socket_.reset();
            }
        }
        return 0;
    }

  private:
    uint16_t port_;
    int address_;
    asio::io_context io_;
    // Declared after io_ so that it is destroyed first; a socket must not outlive its io_context.
    std::optional<tcp::socket> socket_;
};

// Seats are numbered from 1 and tokens indexed from 0, so seat s uses token[s - 1]. The count of
// thrown balls is also the index of the next one in the common order, and that ball's n is the
// count plus one.
struct Match {
    std::string id;
    std::string token[2];
    int thrown = 0; // balls thrown so far
};

// When each ball's event reached each stream: [match][n][role], role 0 and 1
// the seats' streams, 2 the watcher's.
struct Arrivals {
    // Guards the maps below, which three reader threads fill.
    std::mutex mutex;
    std::map<std::pair<int, int>, Clock::time_point> at[3];
    // Streams whose joined event has come. Atomic because bench polls it without the mutex while
    // the readers add to it.
    std::atomic<int> joined{0};
};

// An event stream read asynchronously; records its ball events' arrival.
class StreamReader : public std::enable_shared_from_this<StreamReader> {
  public:
    // The io_context and arrivals are kept by reference and must outlive the reader. Create it
    // with make_shared, since start calls shared_from_this.
    StreamReader(asio::io_context& io, uint16_t port, int match, int role, std::string target,
                 std::string token, Arrivals& arrivals)
        : io_(io), socket_(io), timer_(io), port_(port), match_(match), role_(role),
          target_(std::move(target)), token_(std::move(token)), arrivals_(arrivals) {}
    static inline std::atomic<bool> stopped_{false}; // the bench is over: no more tries
    void start() {
        socket_.open(tcp::v4());
        socket_.bind({asio::ip::make_address(loopback(match_ * 3 + role_)), 0});
        // Each handler holds a shared pointer to the reader, and that is what keeps it alive
        // between steps. When a handler returns without starting another operation, the reader is
        // freed and its socket closes.
        socket_.async_connect({asio::ip::make_address("127.0.0.1"), port_},
                              [self = shared_from_this()](boost::system::error_code ec) {
                                  if (!ec) {
                                      self->sendRequest();
                                  }
                              });
    }

  private:
    void sendRequest() {
        // Kept in a member because async_write only refers to the bytes, which must stay valid
        // until its handler runs.
        request_ = "GET " + target_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                   (token_.empty() ? "" : "Authorization: Bearer " + token_ + "\r\n") + "\r\n";
        asio::async_write(socket_, asio::buffer(request_),
                          [self = shared_from_this()](boost::system::error_code ec, size_t) {
                              if (!ec) {
                                  self->read();
                              }
                          });
    }
    void read() {
        // One read is in flight at a time, the next starting only after the parse. So the reader's
        // own fields need no lock, although several threads run the io_context.
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](
                                                           boost::system::error_code ec, size_t n) {
            if (ec) {
                return self->again();
            }
            // Taken before the parsing and the wait for the mutex, so that neither counts as relay
            // time.
            const auto now = Clock::now();
            // An event may be split over several reads, so the bytes gather here until its end has
            // come.
            self->pending_.append(self->buffer_, n);
            // A refusal (503 while the database's
            // connections are all taken): again, as
            // an EventSource would.
            if (!self->joined_ && self->pending_.size() >= 12 &&
                self->pending_.compare(0, 12, "HTTP/1.1 200") != 0) {
                return self->again();
            }
            self->parse(now);
            self->read();
        });
    }
    // A stream that ended before its first event opens again, a moment later.
    void again() {
        // A stream that has joined is not opened again, which would count it twice in
        // arrivals.joined.
        if (joined_ || stopped_) {
            return;
        }
        boost::system::error_code ignored;
        socket_.close(ignored);
        // A new reader starts with a fresh socket and no leftover bytes of the refused answer.
        auto next =
            std::make_shared<StreamReader>(io_, port_, match_, role_, target_, token_, arrivals_);
        next->timer_.expires_after(std::chrono::milliseconds(50));
        // The timer belongs to the new reader, and the handler's copy of the pointer keeps that
        // reader alive through the wait.
        next->timer_.async_wait([next](boost::system::error_code ec) {
            if (!ec) {
                next->start();
            }
        });
    }
    // Takes each complete event, ended by an empty line, off the front of the gathered bytes; an
    // unfinished one stays for the next read. The HTTP header ends in CR LF CR LF, which holds no
    // two LFs in a row, so it stays in front of the first event. That is why the fields are
    // searched for and not expected at the start.
    void parse(Clock::time_point now) {
        for (size_t end; (end = pending_.find("\n\n")) != std::string::npos;) {
            const std::string event = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            if (event.find("event: joined") != std::string::npos) {
                joined_ = true;
                arrivals_.joined += 1;
            }
            const auto data = event.find("data: ");
            if (event.find("event: ball") == std::string::npos || data == std::string::npos) {
                continue;
            }
            const json body = json::parse(event.substr(data + 6), nullptr, false);
            if (body.is_discarded()) {
                continue;
            }
            const int n = body["ball"]["n"];
            // Locked only after the JSON is parsed, to keep the readers from waiting on each
            // other's parsing.
            std::lock_guard lock(arrivals_.mutex);
            arrivals_.at[role_][{match_, n}] = now;
        }
    }

    asio::io_context& io_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    bool joined_ = false;
    uint16_t port_;
    int match_, role_;
    std::string target_, token_, request_;
    Arrivals& arrivals_;
    char buffer_[8192];
    std::string pending_;
};

// One entry of the order that every match replays. The stroke is kept without its n, which is
// added when the ball is sent.
struct Ball {
    int seat;
    json stroke; // of the golden game
};

// The order of a two-player match's balls: the goldens' match played once.
std::vector<Ball> matchOrder(uint16_t port, const std::vector<json>& games) {
    // Plays one match through the service and notes which seat threw which stroke. The other
    // matches are made with the same oil and throw difficulty, so that this order can be replayed
    // in them without asking whose turn it is.
    Seat client(port, 0);
    json made;
    client.post("/api/matches",
                json{{"initials", "AAA"},
                     {"oil", games[0]["oil"]},
                     {"throw_difficulty", games[0]["throw_difficulty"]},
                     {"board", false}}
                    .dump(),
                "", &made);
    json joined;
    client.post("/api/matches/" + made["match"].get<std::string>() + "/join",
                json{{"code", made["join"]}, {"initials", "BBB"}, {"board", false}}.dump(), "",
                &joined);
    const std::string token[2] = {made["token"], joined["token"]};
    std::vector<Ball> order;
    size_t thrown[2] = {0, 0};
    int seat = 1;
    for (int n = 1;; ++n) {
        // Each seat has its own position in its own golden game. The at throws if the board gives
        // the turn to a seat with no balls left.
        const json& ball = games[static_cast<size_t>(seat - 1)]["balls"].at(thrown[seat - 1]++);
        const json stroke{
            {"pen_down", ball["pen_down"]}, {"points", ball["points"]}, {"pen_up", ball["pen_up"]}};
        json body = stroke;
        // The number counts the match's balls over both seats, starting at 1.
        body["n"] = n;
        json answer;
        // A refusal ends the play and leaves the order short, which the caller notices by its
        // length.
        if (client.post("/api/matches/" + made["match"].get<std::string>() + "/balls", body.dump(),
                        token[seat - 1], &answer) != 201) {
            break;
        }
        order.push_back({seat, stroke});
        // Stops on the last ball, before asking a finished match for its next seat.
        if (thrown[0] + thrown[1] == games[0]["balls"].size() + games[1]["balls"].size()) {
            break;
        }
        // The next seat: the one whose turn the board gives.
        Answer match = Client(port).send("GET", "/api/matches/" + made["match"].get<std::string>());
        // How many balls a turn takes depends on the pins that fell, so the seat is read from the
        // board and not worked out here.
        seat = json::parse(match.body)["next"]["seat"];
    }
    return order;
}

void bench(const std::string& name, const std::string& url) {
    // Set before the service starts so that it inherits cores 0 and 1. The bench then moves itself
    // to the others, and the threads it starts later follow, so that its load doesn't take the
    // service's time.
    onCores(0, 1);
    BoardProcess board({"--db", url, "--rate", "0", "--max-streams", "0", "--max-connections",
                        "20000",
                        // the streams open all at once, each counted against its address
                        // until its header is read
                        "--max-connections-per-address", "20000"});
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    onCores(2, cores - 1);
    const auto games = gameLines(std::filesystem::path(ZANDREL_SOURCE_DIR) /
                                 "tests/golden/versus_human/zdhistory.jsonl");
    const std::vector<Ball> order = matchOrder(board.port(), games);
    if (order.size() != 40) {
        std::fprintf(stderr, "%s: the match's order did not come out (%zu balls)\n", name.c_str(),
                     order.size());
        return;
    }

    // The matches, made and joined.
    std::vector<Match> matches(MATCHES);
    {
        std::vector<std::thread> threads;
        // Hands each match's index to exactly one thread. The vector already has its full size, so
        // the threads fill different elements without a lock.
        std::atomic<int> next{0};
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&, t] {
                Seat client(board.port(), t);
                for (int i; (i = next.fetch_add(1)) < MATCHES;) {
                    json made, joined;
                    client.post("/api/matches",
                                json{{"initials", "AAA"},
                                     {"oil", games[0]["oil"]},
                                     {"throw_difficulty", games[0]["throw_difficulty"]},
                                     {"board", false}}
                                    .dump(),
                                "", &made);
                    Match& m = matches[static_cast<size_t>(i)];
                    m.id = made["match"];
                    m.token[0] = made["token"];
                    client.post(
                        "/api/matches/" + m.id + "/join",
                        json{{"code", made["join"]}, {"initials", "BBB"}, {"board", false}}.dump(),
                        "", &joined);
                    m.token[1] = joined["token"];
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
    }

    // Three streams a match.
    Arrivals arrivals;
    // Declared after arrivals and so destroyed before it: handlers still pending hold readers that
    // refer to arrivals.
    asio::io_context io;
    // Read after the matches are made, so that their own memory is not charged to the streams.
    const long before = rssKiB(board.pid());
    // Keeps run from returning while there are no streams to serve yet.
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] { io.run(); });
    }
    // Opened a few at a time, as players come: a burst of thousands at once
    // is answered 503 past what the database's connections take.
    constexpr int AT_ONCE = 20; // matches
    for (int first = 0; first < MATCHES; first += AT_ONCE) {
        const int last = std::min(MATCHES, first + AT_ONCE);
        for (int i = first; i < last; ++i) {
            const Match& m = matches[static_cast<size_t>(i)];
            const std::string target = "/api/matches/" + m.id + "/events";
            for (int role = 0; role < 3; ++role) {
                auto reader = std::make_shared<StreamReader>(
                    io, board.port(), i, role, target, role < 2 ? m.token[role] : "", arrivals);
                // The socket work starts on a reader thread; the lambda holds the reader until
                // start has given its own handler a share.
                asio::post(io, [reader] { reader->start(); });
            }
        }
        const auto opening = Clock::now();
        // The count is over all batches so far: 60 after the first 20 matches, 120 after the next.
        // After 5 s the opening goes on regardless, and the line printed below shows any
        // shortfall.
        while (arrivals.joined.load() < 3 * last &&
               Clock::now() - opening < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::printf("%s: %d of %d streams open\n", name.c_str(), arrivals.joined.load(), 3 * MATCHES);
    // Gives the memory time to settle; no ball has been thrown in these matches yet, so the
    // streams are idle when it is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = rssKiB(board.pid());
    const int open = arrivals.joined.load();

    // One ball every 2 s in every match, the matches spread over the 2 s.
    std::mutex answeredMutex;
    // Keyed by match and ball number like the maps in Arrivals, so that the two times of a ball
    // can be paired.
    std::map<std::pair<int, int>, Clock::time_point> answered;
    std::vector<double> ballMs;
    std::atomic<int> failed{0};
    const auto began = Clock::now();
    {
        std::vector<std::thread> posters;
        for (int t = 0; t < POSTERS; ++t) {
            posters.emplace_back([&, t] {
                // One connection for each seat, kept for all of this thread's matches.
                Seat seats[2] = {Seat(board.port(), t), Seat(board.port(), t + 1)};
                std::vector<double> mine;
                for (int round = 0;; ++round) {
                    bool any = false;
                    for (int i = t; i < MATCHES; i += POSTERS) {
                        // Match 250 in round 3 is due 6 s + 2000 ms * 250 / 1000 = 6.5 s after the
                        // start. Times count from the common start and not from the last answer,
                        // so a slow answer doesn't shift the later balls.
                        const auto due = began + round * BALL_EVERY + BALL_EVERY * i / MATCHES;
                        // Round 9 ends at 19.998 s with match 999. In round 10 every match is past
                        // the limit, any stays false and the thread ends.
                        if (due - began >= PLAY_TIME) {
                            continue;
                        }
                        any = true;
                        // Returns at once when the time has passed, so a late thread catches up.
                        std::this_thread::sleep_until(due);
                        Match& m = matches[static_cast<size_t>(i)];
                        const Ball& b = order[static_cast<size_t>(m.thrown)];
                        json body = b.stroke;
                        body["n"] = m.thrown + 1;
                        const auto sent = Clock::now();
                        const int status = seats[b.seat - 1].post("/api/matches/" + m.id + "/balls",
                                                                  body.dump(), m.token[b.seat - 1]);
                        const auto now = Clock::now();
                        // The match's count stays as it is, so its next round sends the same ball
                        // again. A status of 0, no answer at all, is counted here too.
                        if (status != 201) {
                            failed += 1;
                            continue;
                        }
                        // Raised before the ball is stored, so the key below carries the ball's
                        // own number, counted from 1.
                        m.thrown += 1;
                        mine.push_back(
                            std::chrono::duration<double, std::milli>(now - sent).count());
                        std::lock_guard lock(answeredMutex);
                        answered[{i, m.thrown}] = now;
                    }
                    if (!any) {
                        break;
                    }
                }
                std::lock_guard lock(answeredMutex);
                ballMs.insert(ballMs.end(), mine.begin(), mine.end());
            });
        }
        for (auto& t : posters) {
            t.join();
        }
    }
    // Lets the events of the last balls arrive before they are looked up.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> relay;
    size_t missing = 0;
    {
        std::lock_guard lock(arrivals.mutex);
        for (const auto& [key, at] : answered) {
            const int seat = order[static_cast<size_t>(key.second - 1)].seat;
            // A ball of seat 1 is looked for on seat 2's stream, which is role 1, and a ball of
            // seat 2 on role 0.
            const auto& other = arrivals.at[seat == 1 ? 1 : 0];
            const auto found = other.find(key);
            if (found == other.end()) {
                missing += 1;
                continue;
            }
            // The event can reach its reader before the poster has noted the time of its 201,
            // which would give a negative difference; that counts as 0. Both times come from the
            // same clock in the same process, so they can be subtracted.
            relay.push_back(std::max(
                0.0, std::chrono::duration<double, std::milli>(found->second - at).count()));
        }
    }
    // The growth in memory is shared over the streams counted when it was read; the max avoids a
    // division by zero when none opened.
    std::printf("%s: %d streams open; memory %.1f KiB an idle stream\n", name.c_str(), open,
                static_cast<double>(after - before) / std::max(open, 1));
    std::printf(
        "%s: %zu balls in %lld s (%d refused), each answered in p50 %.1f ms, p99 %.1f ms\n",
        name.c_str(), answered.size(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(PLAY_TIME).count()),
        failed.load(), percentile(ballMs, 0.5), percentile(ballMs, 0.99));
    std::printf("%s: 201 to the other seat's event: p50 %.2f ms, p99 %.2f ms (%zu never came)\n",
                name.c_str(), percentile(relay, 0.5), percentile(relay, 0.99), missing);

    // Balls proven a second: CLIENTS clients throwing the matches' next balls
    // as fast as they are answered.
    std::atomic<int> proven{0};
    std::atomic<bool> stop{false};
    const auto burst = Clock::now();
    {
        std::vector<std::thread> throwers;
        for (int t = 0; t < CLIENTS; ++t) {
            throwers.emplace_back([&, t] {
                Seat seats[2] = {Seat(board.port(), t), Seat(board.port(), t + 1)};
                for (int i = t; !stop.load(); i = (i + CLIENTS) % MATCHES) {
                    Match& m = matches[static_cast<size_t>(i)];
                    // All of this match's balls are thrown; going on would index past the end of
                    // the order.
                    if (m.thrown >= static_cast<int>(order.size())) {
                        continue;
                    }
                    const Ball& b = order[static_cast<size_t>(m.thrown)];
                    json body = b.stroke;
                    body["n"] = m.thrown + 1;
                    if (seats[b.seat - 1].post("/api/matches/" + m.id + "/balls", body.dump(),
                                               m.token[b.seat - 1]) == 201) {
                        m.thrown += 1;
                        proven += 1;
                    }
                }
            });
        }
        std::this_thread::sleep_for(BURST_TIME);
        // Each thrower finishes the request it has in hand before it sees this.
        stop = true;
        for (auto& t : throwers) {
            t.join();
        }
    }
    // Measured after the joins, so the time covers those last requests too and is a little longer
    // than BURST_TIME.
    const double seconds = std::chrono::duration<double>(Clock::now() - burst).count();
    std::printf("%s: %.0f balls proven a second (%d clients, %d streams open)\n", name.c_str(),
                proven.load() / seconds, CLIENTS, open);
    StreamReader::stopped_ = true;
    work.reset();
    // The open streams always have a read pending, so releasing the work guard alone would not
    // make run return.
    io.stop();
    for (auto& t : readers) {
        t.join();
    }
}

} // namespace

int main() {
    // Line buffering shows each result as it is printed, even when the output goes to a pipe or
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit to the hard one: 3000 streams take as many descriptors in this
    // process, and a child process inherits the limit for its own ends.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    // The process id in the name keeps runs at the same time out of each other's folder.
    const auto scratch =
        std::filesystem::temp_directory_path() / ("zandrel-live-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    bench("SQLite", "sqlite:" + (scratch / "board.sqlite").string());
    std::filesystem::remove_all(scratch);
    if (std::getenv("PGHOST")) {
        PGconn* admin = PQconnectdb("");
        // Clears away a database left by an earlier run. The two statements go in separate calls
        // because PostgreSQL refuses to create or drop a database inside a transaction, and
        // several statements in one PQexec run as one.
        PQclear(PQexec(admin, "DROP DATABASE IF EXISTS live_bench"));
        PQclear(PQexec(admin, "CREATE DATABASE live_bench"));
        PQfinish(admin);
        bench("PostgreSQL", "dbname=live_bench");
    } else {
        std::printf("PostgreSQL: not measured (bench/live-bench.sh runs it under pg_virtualenv)\n");
    }
    return 0;
}
