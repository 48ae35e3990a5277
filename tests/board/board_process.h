// The board service as a process of its own for the tests: started on an
// ephemeral port of 127.0.0.1, its standard error kept, and a small blocking
// HTTP client with timeouts.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Spawns the board program with its standard error on a pipe, and a reader thread gathers that
// output into a log shared under a mutex. The constructor returns only once the log tells the
// listening port, which a client then needs to connect. Ending a board takes a signal and then a
// wait, which reaps the process and joins the reader, so the log read afterwards is complete. The
// client keeps one socket between requests and turns every standard exception during a request
// into an answer of status 0.
extern char** environ;

namespace board_test {

class BoardProcess {
  public:
    explicit BoardProcess(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // The child has no use for the read end; its standard error is now the write end.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), ZANDREL_BOARD_PROGRAM);
        // The program's name must stay first as argv[0], so these go in at index 1, ahead of the
        // caller's own arguments.
        args.insert(args.begin() + 1, {"--listen", "127.0.0.1:0"});
        std::vector<char*> argv;
        // These pointers reach into the strings of args, which must not change until the spawn has
        // returned.
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, ZANDREL_BOARD_PROGRAM, &actions, nullptr, argv.data(), environ) !=
            0) {
            throw std::runtime_error("spawn");
        }
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held a write end, the reader would never see end of file and the join
        // in wait() would hang.
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex_);
                log_.append(buffer, static_cast<size_t>(n));
                grown_.notify_all();
            }
            close(fd);
            std::lock_guard lock(mutex_);
            closed_ = true;
            grown_.notify_all();
        });
        const std::string mark = "listening on 127.0.0.1:";
        if (!waitFor(mark, std::chrono::seconds(20))) {
            // A constructor that throws runs no destructor, so the child is reaped and the reader
            // joined here; destroying a joinable thread would terminate the test program.
            kill(SIGKILL);
            wait();
            throw std::runtime_error("the board did not start: " + log());
        }
        const std::string text = log();
        port_ = static_cast<uint16_t>(std::stoi(text.substr(text.find(mark) + mark.size())));
    }
    ~BoardProcess() {
        if (pid_ > 0) {
            kill(SIGKILL);
            wait();
        }
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    void kill(int signal) const { ::kill(pid_, signal); }
    // The exit status, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (reader_.joinable()) {
            reader_.join();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return grown_.wait_for(lock, limit, [&] {
            return log_.find(text) != std::string::npos || closed_;
        }) && log_.find(text) != std::string::npos;
    }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::thread reader_;
    // Guards log_ and closed_; mutable so that log() can lock it while const.
    mutable std::mutex mutex_;
    std::condition_variable grown_;
    std::string log_;
    bool closed_ = false;
};

struct Answer {
    int status = 0; // 0: no answer (the connection failed or timed out)
    std::string body;
    std::string retryAfter;
    bool keepAlive = false;
    std::map<std::string, std::string> headers; // by lower-case name
};

// One keep-alive connection; a failed request opens a new one next time.
// `source` is the client's own address: another of the loopback's 127.0.0.0/8
// is another client to the board.
class Client {
  public:
    explicit Client(uint16_t port, std::chrono::seconds timeout = std::chrono::seconds(10),
                    std::string source = {})
        : port_(port), timeout_(timeout), source_(std::move(source)) {}

    // `headers` go with the request; a HEAD's answer is read without a body.
    Answer send(const std::string& method, const std::string& target, const std::string& body = {},
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        namespace http = boost::beast::http;
        try {
            if (!socket_) {
                connect();
            }
            http::request<http::string_body> req(http::string_to_verb(method), target, 11);
            req.set(http::field::host, "127.0.0.1");
            for (const auto& [name, value] : headers) {
                req.set(name, value);
            }
            if (method == "POST") {
                req.set(http::field::content_type, "application/json");
                req.body() = body;
                req.prepare_payload();
            }
            // Asynchronously, on a clock of its own: a blocking read would
            // wait on past a socket's receive timeout.
            boost::beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            parser.skip(method == "HEAD"); // a Content-Length, and no body after it
            boost::system::error_code ec = boost::asio::error::timed_out;
            http::async_write(*socket_, req, [&](boost::system::error_code e, size_t) {
                if (e) {
                    ec = e;
                    return;
                }
                http::async_read(*socket_, buffer, parser,
                                 [&](boost::system::error_code r, size_t) { ec = r; });
            });
            io_.restart();
            io_.run_for(timeout_);
            if (!io_.stopped()) {
                socket_->close(); // the handlers end, cancelled
                io_.restart();
                io_.run();
            }
            if (ec) {
                socket_.reset();
                return {};
            }
            const auto& res = parser.get();
            Answer a{static_cast<int>(res.result_int()),
                     res.body(),
                     std::string(res[http::field::retry_after]),
                     res.keep_alive(),
                     {}};
            for (const auto& field : res) {
                std::string name(field.name_string());
                for (char& c : name) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                a.headers[name] = std::string(field.value());
            }
            if (!a.keepAlive) {
                socket_.reset();
            }
            return a;
        } catch (const std::exception&) {
            socket_.reset();
            return {};
        }
    }

    // Whether the board closes this connection within `within`: its socket
    // reads as ended (or reset) once the board has let it go. A board closes
    // a connection on its own strand, a moment after the cause.
    bool closedByTheBoard(std::chrono::milliseconds within) {
        if (!socket_) {
            return true;
        }
        const auto until = std::chrono::steady_clock::now() + within;
        const int fd = socket_->native_handle();
        while (std::chrono::steady_clock::now() < until) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 10) > 0) {
                char byte = 0;
                if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    void connect() {
        socket_.emplace(io_);
        if (!source_.empty()) {
            socket_->open(boost::asio::ip::tcp::v4());
            socket_->bind({boost::asio::ip::make_address(source_), 0});
        }
        socket_->connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    }

    uint16_t port_;
    std::chrono::seconds timeout_;
    std::string source_;
    // Declared before the socket, which uses it and so must be destroyed first.
    boost::asio::io_context io_;
    std::optional<boost::asio::ip::tcp::socket> socket_;
};

// A match's event stream as the board tells it once the match is over:
// the answer itself, how many ball events it held, and the over event's
// lines of the two games.
struct MatchEvents {
    Answer stream;
    int balls = 0;
    std::vector<std::string> overLines;
};

inline MatchEvents matchEvents(uint16_t port, const std::string& match) {
    MatchEvents out;
    out.stream =
        Client(port, std::chrono::seconds(10)).send("GET", "/api/matches/" + match + "/events");
    std::istringstream events(out.stream.body);
    std::string line;
    std::string kind;
    while (std::getline(events, line)) {
        if (line.rfind("event: ", 0) == 0) {
            kind = line.substr(7);
            out.balls += kind == "ball" ? 1 : 0;
        } else if (line.rfind("data: ", 0) == 0 && kind == "over") {
            const nlohmann::json over = nlohmann::json::parse(line.substr(6));
            for (const nlohmann::json& g : over["games"]) {
                out.overLines.push_back(g.get<std::string>());
            }
        }
    }
    return out;
}

} // namespace board_test
