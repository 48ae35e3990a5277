#include "ports/board/server.h"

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
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

class Session;

} // namespace

struct HttpServer::Impl {
    Impl(const std::string& host, uint16_t port, ServerLimits l, HttpHandler h)
        : limits(l), handler(std::move(h)), acceptor(asio::make_strand(ioc)), signals(ioc) {
        const tcp::endpoint at(asio::ip::make_address(host), port);
        acceptor.open(at.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(at);
        acceptor.listen(asio::socket_base::max_listen_connections);
        signals.add(SIGTERM);
        signals.add(SIGINT);
    }

    void accept();
    void drain();
    void sessionEnded() {
        if (active.fetch_sub(1) == 1 && draining.load() && !closing.load()) {
            ioc.stop();
        }
    }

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
    asio::io_context ioc;
    tcp::acceptor acceptor;
    asio::signal_set signals;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket&& socket, HttpServer::Impl& server)
        : stream_(std::move(socket)), server_(server), timer_(stream_.get_executor()) {
        beast::error_code ec;
        const auto remote = stream_.socket().remote_endpoint(ec);
        peer_ = ec ? std::string() : remote.address().to_string();
    }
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
        }
        server_.sessionEnded();
    }

    void start(std::list<std::weak_ptr<Session>>::iterator place) {
        place_ = place;
        asio::dispatch(stream_.get_executor(),
                       beast::bind_front_handler(&Session::readHeader, shared_from_this()));
    }

    // Closes the connection unless a request is under way, which then ends it.
    void closeIfIdle() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->busy_) {
                beast::error_code ec;
                self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
                self->stream_.socket().close(ec);
            }
        });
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
        busy_ = false; // a drain ends it
        logLine_ = request.method + " " + request.target.substr(0, request.target.find('?')) +
                   " 200 stream";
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
        busy_ = false;
        if (server_.draining) {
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
        // A Content-Length over the limit ends the header's reading at once.
        const bool tooLarge = ec == http::error::body_limit;
        if (ec && !tooLarge) {
            return close();
        }
        busy_ = true;
        started_ = Clock::now();
        if (tooLarge) {
            return respond(true);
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
            return close();
        }
        respond(false);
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
        response_.emplace(static_cast<http::status>(answer.status), req.version());
        response_->set(http::field::server, "zandrel-board");
        if (!answer.contentType.empty()) {
            response_->set(http::field::content_type, answer.contentType);
        }
        for (const auto& [name, value] : answer.headers) {
            response_->set(name, value);
        }
        response_->body() = std::move(answer.body);
        // A body left unread cannot be skipped over: the connection ends.
        response_->keep_alive(req.keep_alive() && !tooLarge && !server_.draining);
        response_->prepare_payload();
        const auto path = request.target.substr(0, request.target.find('?'));
        logLine_ = request.method + " " + path + " " + std::to_string(answer.status);
        stream_.expires_after(server_.limits.requestTime);
        http::async_write(stream_, *response_,
                          beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, size_t) {
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        std::fprintf(stderr, "%s %.1f ms\n", logLine_.c_str(), ms);
        const bool again = !ec && response_->keep_alive();
        response_.reset();
        if (!again) {
            return close();
        }
        readHeader();
    }

    void close() {
        busy_ = false;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::list<std::weak_ptr<Session>>::iterator place_;
    bool busy_ = false;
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
        if (ec) {
            if (!acceptor.is_open()) {
                return; // draining
            }
        } else if (active.load() >= limits.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored); // over the bound: refused at once
        } else {
            active.fetch_add(1);
            auto session = std::make_shared<Session>(std::move(socket), *this);
            std::list<std::weak_ptr<Session>>::iterator place;
            {
                std::lock_guard lock(sessionsMutex);
                place = sessions.insert(sessions.end(), session);
            }
            session->start(place);
        }
        accept();
    });
}

void HttpServer::Impl::drain() {
    if (draining.exchange(true)) {
        return;
    }
    asio::post(acceptor.get_executor(), [this] {
        beast::error_code ec;
        acceptor.close(ec);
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
            s->closeIfIdle();
        }
        if (active.load() == 0) {
            ioc.stop();
        }
    });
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
        threads.emplace_back([this] { impl_->ioc.run(); });
    }
    impl_->ioc.run();
    for (auto& t : threads) {
        t.join();
    }
}
