#include "ports/board/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// After an answer sent before its request was read to the end, what the
// client still sends is read and dropped for this long: closed at once, the
// connection would be reset, and the client might lose the answer.
constexpr auto LINGER_TIME = std::chrono::seconds(1);
// The accept waits this long after a failure (no descriptor left, say), not
// to turn in a loop on the same failure.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);

bool isLoopback(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
    }
    return address.is_loopback();
}

class Session;

} // namespace

bool isLoopbackAddress(const std::string& text) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    return !ec && isLoopback(address);
}

struct HttpServer::Impl {
    Impl(const std::string& host, uint16_t port, ServerLimits l, HttpHandler h)
        : limits(l), handler(std::move(h)), acceptor(asio::make_strand(ioc)),
          acceptPause(acceptor.get_executor()), signals(ioc) {
        const tcp::endpoint at(asio::ip::make_address(host), port);
        acceptor.open(at.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(at);
        acceptor.listen(asio::socket_base::max_listen_connections);
        signals.add(SIGTERM);
        signals.add(SIGINT);
    }

    void accept();
    void admit(tcp::socket socket);
    void drain();
    void serve();
    void sessionEnded() {
        if (active.fetch_sub(1) == 1 && draining.load() && !closing.load()) {
            ioc.stop();
        }
    }

    // Runs before the members are destroyed, so the flag is set by the time the context drops its
    // pending callbacks and the sessions they hold.
    ~Impl() { closing = true; }

    // Declared before the context: the sessions it still holds when it is
    // destroyed take themselves off this list.
    ServerLimits limits;
    HttpHandler handler;
    std::atomic<size_t> active{0};
    std::atomic<bool> draining{false};
    std::atomic<bool> closing{false};
    std::mutex sessionsMutex;
    std::list<std::weak_ptr<Session>> sessions;
    std::map<std::string, size_t> perAddress; // the open connections of each bounded address
    asio::io_context ioc;
    tcp::acceptor acceptor;
    asio::steady_timer acceptPause;
    asio::signal_set signals;
};

namespace {

// Where a connection stands. Idle: waiting for a request, or for the rest of
// its header; it may be closed to make room. Busy: a request is read, handled
// or answered. Streaming: an event stream, bounded by the service rather than
// by its address's connections, closed only by a drain. Closing: chosen to
// go, it closes as soon as it runs.
enum class Phase { Idle, Busy, Streaming, Closing };

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket&& socket, HttpServer::Impl& server, std::string peer, bool counted)
        : stream_(std::move(socket)), server_(server), peer_(std::move(peer)), counted_(counted),
          buffer_(server.limits.headerBytes), timer_(stream_.get_executor()) {}
    ~Session() {
        if (streaming_) {
            std::function<void()> ended;
            {
                std::lock_guard lock(endMutex_);
                ended = std::move(ended_);
            }
            if (ended) {
                ended();
            }
        }
        {
            std::lock_guard lock(server_.sessionsMutex);
            server_.sessions.erase(place_);
            uncount();
        }
        server_.sessionEnded();
    }

    // Its place on the server's list; under the sessions' lock.
    void placeAt(std::list<std::weak_ptr<Session>>::iterator place) { place_ = place; }

    void start() {
        asio::dispatch(stream_.get_executor(),
                       beast::bind_front_handler(&Session::readHeader, shared_from_this()));
    }

    const std::string& peer() const { return peer_; }
    bool counted() const { return counted_; }
    Clock::rep idleSince() const { return idleSince_.load(); }

    // Takes the connection off its address's count; under the sessions' lock.
    void uncount() {
        if (!counted_) {
            return;
        }
        counted_ = false;
        const auto at = server_.perAddress.find(peer_);
        if (at != server_.perAddress.end() && --at->second == 0) {
            server_.perAddress.erase(at);
        }
    }

    // Marks an idle connection (or, on a drain, an event stream) to go and
    // closes it; false when a request is under way, which then ends it when
    // it is answered.
    bool closeIfIdle(bool draining = false) {
        Phase expected = Phase::Idle;
        if (!phase_.compare_exchange_strong(expected, Phase::Closing) &&
            !(draining && expected == Phase::Streaming &&
              phase_.compare_exchange_strong(expected, Phase::Closing))) {
            return false;
        }
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
            self->stream_.socket().close(ec);
        });
        return true;
    }

    // The event stream's calls, from any thread.
    bool streamSend(std::string bytes) {
        if (streamEnded_.load()) {
            return false;
        }
        if (streamQueued_.fetch_add(bytes.size()) + bytes.size() > server_.limits.streamBuffer) {
            asio::post(stream_.get_executor(),
                       [self = shared_from_this()] { self->endStream("unread"); });
            return false;
        }
        asio::post(stream_.get_executor(),
                   [self = shared_from_this(), b = std::move(bytes)]() mutable {
                       self->queue_.push_back(std::move(b));
                       self->writeNext();
                   });
        return true;
    }
    void streamClose() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            self->closeAfterWrites_ = true;
            self->writeNext();
        });
    }
    void streamOnEnd(std::function<void()> ended) {
        {
            std::lock_guard lock(endMutex_);
            if (!streamEnded_.load()) {
                ended_ = std::move(ended);
                return;
            }
        }
        ended();
    }

  private:
    void startStream(const HttpRequest& request, HttpResponse answer) {
        streaming_ = true;
        logLine_ = request.method + " " + request.target.substr(0, request.target.find('?')) +
                   " 200 stream";
        {
            // Its address's bound is the service's on streams, not the
            // connections' one.
            std::lock_guard lock(server_.sessionsMutex);
            uncount();
        }
        Phase expected = Phase::Busy;
        if (!phase_.compare_exchange_strong(expected, Phase::Streaming) || server_.draining) {
            endStream("draining");
            // Handed over ended, so that the handler lets go of what it took for it.
            answer.stream(std::make_shared<StreamSide>(shared_from_this()));
            return;
        }
        stream_.expires_never();
        std::string head = "HTTP/1.1 200 OK\r\nServer: zandrel-board\r\n"
                           "Content-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                           "X-Accel-Buffering: no\r\n";
        for (const auto& [name, value] : answer.headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "\r\n";
        streamQueued_ += head.size();
        queue_.push_back(std::move(head));
        writeNext();
        watchForClose();
        keepAlive();
        // The request is read and done with: an idle stream keeps no more of it.
        parser_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        answer.stream(std::make_shared<StreamSide>(shared_from_this()));
    }

    // The client sends nothing more on a stream: a read ends when it goes.
    void watchForClose() {
        stream_.socket().async_read_some(asio::buffer(discard_),
                                         [self = shared_from_this()](beast::error_code ec, size_t) {
                                             if (ec) {
                                                 return self->endStream("client gone");
                                             }
                                             self->watchForClose();
                                         });
    }

    void keepAlive() {
        timer_.expires_after(server_.limits.keepAlive);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->streamEnded_.load()) {
                return;
            }
            if (self->queue_.empty()) {
                self->streamQueued_ += 3;
                self->queue_.push_back(":\n\n");
                self->writeNext();
            }
            self->keepAlive();
        });
    }

    void writeNext() {
        if (writing_ || streamEnded_.load()) {
            return;
        }
        if (queue_.empty()) {
            if (closeAfterWrites_) {
                endStream("closed");
            }
            return;
        }
        writing_ = true;
        asio::async_write(stream_.socket(), asio::buffer(queue_.front()),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->writing_ = false;
                              self->queue_.pop_front();
                              self->streamQueued_ -= n;
                              if (ec) {
                                  return self->endStream("write failed");
                              }
                              self->writeNext();
                          });
    }

    void endStream(const char*) {
        if (streamEnded_.exchange(true)) {
            return;
        }
        timer_.cancel();
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        std::fprintf(stderr, "%s %.1f ms\n", logLine_.c_str(), ms);
        close();
        std::function<void()> ended;
        {
            std::lock_guard lock(endMutex_);
            ended = std::move(ended_);
        }
        if (ended) {
            ended();
        }
    }

    // What the handler holds: the stream lives on while the connection does.
    struct StreamSide final : EventStream {
        explicit StreamSide(const std::shared_ptr<Session>& s) : session(s) {}
        bool send(std::string bytes) override {
            auto s = session.lock();
            return s && s->streamSend(std::move(bytes));
        }
        void close() override {
            if (auto s = session.lock()) {
                s->streamClose();
            }
        }
        void onEnd(std::function<void()> ended) override {
            if (auto s = session.lock()) {
                s->streamOnEnd(std::move(ended));
            } else {
                ended();
            }
        }
        std::weak_ptr<Session> session;
    };

    void readHeader() {
        Phase expected = Phase::Busy;
        phase_.compare_exchange_strong(expected, Phase::Idle);
        if (expected == Phase::Closing || server_.draining) {
            return close();
        }
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(server_.limits.headerBytes));
        parser_->body_limit(server_.limits.bodyBytes);
        stream_.expires_after(server_.limits.requestTime);
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, size_t) {
        Phase expected = Phase::Idle;
        if (!phase_.compare_exchange_strong(expected, Phase::Busy)) {
            return close(); // chosen to go meanwhile
        }
        started_ = Clock::now();
        // A Content-Length over the limit ends the header's reading at once.
        if (ec == http::error::body_limit) {
            return respond(true);
        }
        if (ec) {
            return refuse(ec);
        }
        const auto length = parser_->content_length();
        if (length && *length > server_.limits.bodyBytes) {
            return respond(true); // answered from the header, the body left unread
        }
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::onBody, shared_from_this()));
    }

    void onBody(beast::error_code ec, size_t) {
        if (ec == http::error::body_limit) {
            return respond(true);
        }
        if (ec) {
            return refuse(ec);
        }
        respond(false);
    }

    // A request that cannot be read: one the client broke off or let time out
    // ends without a word; a malformed one is told so, then the connection ends.
    void refuse(beast::error_code ec) {
        const auto& parseErrors = http::make_error_code(http::error::bad_target).category();
        if (ec.category() != parseErrors || ec == http::error::end_of_stream ||
            ec == http::error::partial_message) {
            return close();
        }
        // The connection's buffer holds one header's bytes: a header, or a
        // chunked body's trailer, that does not fit is too large.
        const bool tooLarge = ec == http::error::header_limit || ec == http::error::buffer_overflow;
        const auto& req = parser_->get();
        const bool known = parser_->is_header_done();
        send(known ? std::string(req.method_string()) : "-",
             known ? std::string(req.target()) : "-", req.version(),
             tooLarge ? HttpResponse{431, "text/plain", "the header is too large", {}}
                      : HttpResponse{400, "text/plain", "bad request", {}},
             false, true);
    }

    void respond(bool tooLarge) {
        auto& req = parser_->get();
        HttpRequest request{std::string(req.method_string()),
                            std::string(req.target()),
                            tooLarge ? std::string() : std::move(req.body()),
                            peer_,
                            std::string(req["X-Forwarded-For"]),
                            tooLarge,
                            std::string(req[http::field::authorization]),
                            std::string(req["Last-Event-ID"])};
        HttpResponse answer;
        try {
            answer = server_.handler(request);
        } catch (const std::exception& e) {
            answer = {500, "application/json", "{\"error\":\"internal error\"}", {}};
            std::fprintf(stderr, "zandrel-board: %s\n", e.what());
        }
        if (answer.stream && !tooLarge) {
            return startStream(request, std::move(answer));
        }
        // A body left unread cannot be skipped over: the connection ends.
        send(request.method, request.target, req.version(), std::move(answer),
             req.keep_alive() && !tooLarge, tooLarge);
    }

    void send(const std::string& method, const std::string& target, unsigned version,
              HttpResponse answer, bool keepAlive, bool unread) {
        response_.emplace(static_cast<http::status>(answer.status), version);
        response_->set(http::field::server, "zandrel-board");
        if (!answer.contentType.empty()) {
            response_->set(http::field::content_type, answer.contentType);
        }
        for (const auto& [name, value] : answer.headers) {
            response_->set(name, value);
        }
        response_->body() = std::move(answer.body);
        response_->keep_alive(keepAlive && !server_.draining);
        response_->prepare_payload();
        unread_ = unread;
        idleSince_ = Clock::now().time_since_epoch().count();
        logLine_ =
            method + " " + target.substr(0, target.find('?')) + " " + std::to_string(answer.status);
        stream_.expires_after(server_.limits.requestTime);
        http::async_write(stream_, *response_,
                          beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, size_t) {
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        std::fprintf(stderr, "%s %.1f ms\n", logLine_.c_str(), ms);
        const bool again = !ec && response_->keep_alive();
        response_.reset();
        if (again) {
            return readHeader();
        }
        if (!ec && unread_) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream_.expires_after(LINGER_TIME);
            return linger();
        }
        close();
    }

    void linger() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec) {
                                        return self->close();
                                    }
                                    self->linger();
                                });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    const std::string peer_;
    bool counted_; // counted against its address's bound; under the sessions' lock
    std::atomic<Phase> phase_{Phase::Idle};
    // Since it opened or sent its last answer: the order in which the idle go.
    std::atomic<Clock::rep> idleSince_{Clock::now().time_since_epoch().count()};
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::list<std::weak_ptr<Session>>::iterator place_;
    bool unread_ = false; // the answer went out before its request was read to the end
    std::array<char, 4096> scratch_;
    Clock::time_point started_;
    std::string logLine_;
    // An event stream's state, on the strand but for the atomics and ended_.
    asio::steady_timer timer_;
    bool streaming_ = false;
    bool writing_ = false;
    bool closeAfterWrites_ = false;
    std::deque<std::string> queue_;
    std::atomic<size_t> streamQueued_{0};
    std::atomic<bool> streamEnded_{false};
    std::mutex endMutex_;
    std::function<void()> ended_;
    char discard_[512];
};

} // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            admit(std::move(socket));
            return accept();
        }
        if (!acceptor.is_open()) {
            return; // draining
        }
        std::fprintf(stderr, "zandrel-board: cannot take a connection: %s\n", ec.message().c_str());
        acceptPause.expires_after(ACCEPT_PAUSE);
        acceptPause.async_wait([this](beast::error_code) { accept(); });
    });
}

void HttpServer::Impl::admit(tcp::socket socket) {
    beast::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec || active.load() >= limits.maxConnections) {
        socket.close(ec); // gone already, or over the bound: closed at once
        return;
    }
    const std::string peer = remote.address().to_string();
    const bool bounded = !(limits.loopbackUnbounded && isLoopback(remote.address()));
    // Held here, so that a session found on the list and let go meanwhile
    // ends after the lock is released (its end takes the lock).
    std::vector<std::shared_ptr<Session>> found;
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(sessionsMutex);
        if (bounded) {
            const auto count = perAddress.find(peer);
            if (count != perAddress.end() && count->second >= limits.maxConnectionsPerAddress) {
                for (auto& weak : sessions) {
                    if (auto s = weak.lock()) {
                        found.push_back(std::move(s));
                    }
                }
                std::vector<Session*> same;
                for (const auto& s : found) {
                    if (s->counted() && s->peer() == peer) {
                        same.push_back(s.get());
                    }
                }
                std::sort(same.begin(), same.end(), [](const Session* a, const Session* b) {
                    return a->idleSince() < b->idleSince();
                });
                const auto gone = std::find_if(same.begin(), same.end(),
                                               [](Session* s) { return s->closeIfIdle(); });
                if (gone == same.end()) {
                    socket.close(ec); // every one of them busy
                    return;
                }
                (*gone)->uncount();
            }
            perAddress[peer] += 1;
        }
        active.fetch_add(1);
        session = std::make_shared<Session>(std::move(socket), *this, peer, bounded);
        session->placeAt(sessions.insert(sessions.end(), session));
    }
    session->start();
}

void HttpServer::Impl::drain() {
    if (draining.exchange(true)) {
        return;
    }
    asio::post(acceptor.get_executor(), [this] {
        beast::error_code ec;
        acceptor.close(ec);
        acceptPause.cancel();
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard lock(sessionsMutex);
            for (auto& weak : sessions) {
                if (auto s = weak.lock()) {
                    open.push_back(std::move(s));
                }
            }
        }
        for (auto& s : open) {
            s->closeIfIdle(true);
        }
        if (active.load() == 0) {
            ioc.stop();
        }
    });
}

// An exception that escapes a connection's reading (Beast's parser throws on
// what its limits let through) ends that connection alone: its handler and
// its session go as the exception leaves them, and the thread serves on.
void HttpServer::Impl::serve() {
    for (;;) {
        try {
            ioc.run();
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zandrel-board: a connection ended on an error: %s\n", e.what());
        }
    }
}

HttpServer::HttpServer(const std::string& host, uint16_t port, ServerLimits limits,
                       HttpHandler handler)
    : impl_(std::make_unique<Impl>(host, port, limits, std::move(handler))) {}

HttpServer::~HttpServer() = default;

uint16_t HttpServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

void HttpServer::stop() {
    impl_->drain();
}

void HttpServer::run() {
    impl_->signals.async_wait([this](beast::error_code ec, int) {
        if (!ec) {
            impl_->drain();
        }
    });
    impl_->accept();
    std::vector<std::thread> threads;
    for (int i = 1; i < impl_->limits.threads; ++i) {
        threads.emplace_back([this] { impl_->serve(); });
    }
    impl_->serve();
    for (auto& t : threads) {
        t.join();
    }
}
