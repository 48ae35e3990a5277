// A small client of the board's live matches for the tests: requests with a
// seat's token, and an event stream read event by event, each with a bound
// in time.
#pragma once

#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace board_test {

// The reply to one request: body is the parsed JSON, text the same bytes unparsed, for answers
// that are not JSON.
struct LiveAnswer {
    int status = 0; // 0: no answer
    nlohmann::json body;
    std::string text;
};

// Opens a connection of its own for each call and reads one whole response from it. A body is sent
// only with POST; for other methods it is ignored.
inline LiveAnswer liveRequest(uint16_t port, const std::string& method, const std::string& target,
                              const std::string& body = {}, const std::string& token = {}) {
    namespace http = boost::beast::http;
    try {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        const timeval tv{10, 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        http::request<http::string_body> req(http::string_to_verb(method), target, 11);
        req.set(http::field::host, "127.0.0.1");
        if (!token.empty()) {
            req.set(http::field::authorization, "Bearer " + token);
        }
        if (method == "POST") {
            req.set(http::field::content_type, "application/json");
            req.body() = body;
            // Sets Content-Length from the body, so it has to come after the body is assigned.
            req.prepare_payload();
        }
        http::write(socket, req);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(socket, buffer, res);
        LiveAnswer a{static_cast<int>(res.result_int()), nullptr, res.body()};
        // With exceptions off, a body that is not JSON becomes a discarded value. A throwing parse
        // would land in the catch below and lose the status and text already received.
        a.body = nlohmann::json::parse(res.body(), nullptr, false);
        return a;
    } catch (const std::exception&) {
        // A refused connection or a broken read ends here, with status 0 and a null body.
        return {};
    }
}

// One event, gathered from its id, event and data lines; a field whose line did not come keeps its
// default.
struct Event {
    int64_t id = 0;
    std::string kind;
    nlohmann::json data;
};

// An open event stream of a match.
class EventReader {
  public:
    // headers: extra header lines, each ending in \r\n.
    EventReader(uint16_t port, const std::string& target, const std::string& headers = {})
        : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" +
            headers + "\r\n";
        boost::asio::write(socket_, boost::asio::buffer(request));
        // Takes the head only up to its blank line. Event bytes that came in the same read stay in
        // pending_ for next().
        const auto head = readUntil("\r\n\r\n", std::chrono::seconds(10));
        // In "HTTP/1.1 200 OK" the code is the three characters from offset 9. Without a full head
        // the status is 0.
        status_ = head && head->size() > 12 ? std::stoi(head->substr(9, 3)) : 0;
    }
    int status() const { return status_; }

    // The next event, comments skipped; nullopt when none came within limit
    // or the stream ended.
    std::optional<Event> next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Declared outside the loop because an event's fields come on separate lines and add up
        // until the blank line that ends it.
        Event e;
        for (;;) {
            // The limit starts afresh for each line.
            const auto line = readUntil("\n", limit);
            if (!line) {
                return std::nullopt;
            }
            const std::string l = line->substr(0, line->size() - 1);
            if (l.empty()) {
                // A blank line with no event name before it, such as the one after a comment,
                // completes nothing, so reading goes on.
                if (!e.kind.empty()) {
                    return e;
                }
                continue;
            }
            if (l.rfind("id: ", 0) == 0) {
                e.id = std::stoll(l.substr(4));
            } else if (l.rfind("event: ", 0) == 0) {
                e.kind = l.substr(7);
            } else if (l.rfind("data: ", 0) == 0) {
                e.data = nlohmann::json::parse(l.substr(6));
            }
        }
    }

    // Whether the board ended the stream within limit (every event read).
    bool ended(std::chrono::milliseconds limit) {
        // Lines read here are discarded, so no event can be taken afterwards. The loop stops on a
        // timeout as well as on the stream's end; closed_ tells the two apart.
        while (readUntil("\n", limit)) {
        }
        return closed_;
    }

  private:
    // Returns the text up to and including mark and keeps the rest for the next call.
    std::optional<std::string> readUntil(const std::string& mark, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The buffer is searched before the deadline and closed_ are checked, so lines that
            // arrived before the stream ended are still handed out.
            const auto at = pending_.find(mark);
            if (at != std::string::npos) {
                std::string out = pending_.substr(0, at + mark.size());
                pending_.erase(0, at + mark.size());
                return out;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closed_) {
                return std::nullopt;
            }
            const timeval tv{static_cast<time_t>(left.count() / 1000),
                             static_cast<suseconds_t>(left.count() % 1000 * 1000 + 1000)};
            setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buffer[4096];
            const ssize_t n = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
            // A receive timeout or an interrupting signal only leads round the loop to the
            // deadline check. Zero bytes, the peer's orderly close, or another error marks the
            // stream closed for good.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                closed_ = true;
            } else if (n > 0) {
                pending_.append(buffer, static_cast<size_t>(n));
            }
        }
    }

    // Must stay declared before socket_, which is built on it and has to be destroyed first.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string pending_;
    int status_ = 0;
    bool closed_ = false;
};

} // namespace board_test
