// The board service as a process of its own for the tests: started on an
// ephemeral port of 127.0.0.1, its standard error kept, and a small blocking
// HTTP client with timeouts.
#pragma once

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
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), ZANDREL_BOARD_PROGRAM);
        args.insert(args.begin() + 1, {"--listen", "127.0.0.1:0"});
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, ZANDREL_BOARD_PROGRAM, &actions, nullptr, argv.data(), environ) !=
            0) {
            throw std::runtime_error("spawn");
        }
        posix_spawn_file_actions_destroy(&actions);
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
};

// One keep-alive connection; a failed request opens a new one next time.
// `source` is the client's own address: another of the loopback's 127.0.0.0/8
// is another client to the board.
class Client {
  public:
    explicit Client(uint16_t port, std::chrono::seconds timeout = std::chrono::seconds(10),
                    std::string source = {})
        : port_(port), timeout_(timeout), source_(std::move(source)) {}

    Answer send(const std::string& method, const std::string& target,
                const std::string& body = {}) {
        namespace http = boost::beast::http;
        try {
            if (!socket_) {
                connect();
            }
            http::request<http::string_body> req(
                method == "POST" ? http::verb::post : http::verb::get, target, 11);
            req.set(http::field::host, "127.0.0.1");
            if (method == "POST") {
                req.set(http::field::content_type, "application/json");
                req.body() = body;
                req.prepare_payload();
            }
            // Asynchronously, on a clock of its own: a blocking read would
            // wait on past a socket's receive timeout.
            boost::beast::flat_buffer buffer;
            http::response<http::string_body> res;
            boost::system::error_code ec = boost::asio::error::timed_out;
            http::async_write(*socket_, req, [&](boost::system::error_code e, size_t) {
                if (e) {
                    ec = e;
                    return;
                }
                http::async_read(*socket_, buffer, res,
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
            Answer a{static_cast<int>(res.result_int()), res.body(),
                     std::string(res[http::field::retry_after]), res.keep_alive()};
            if (!a.keepAlive) {
                socket_.reset();
            }
            return a;
        } catch (const std::exception&) {
            socket_.reset();
            return {};
        }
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
    boost::asio::io_context io_;
    std::optional<boost::asio::ip::tcp::socket> socket_;
};

} // namespace board_test
