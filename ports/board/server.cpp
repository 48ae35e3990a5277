/*
 * Serves HTTP over Boost.Beast, with one io_context run by several threads. accept gives each
 * connection a Session on its own strand, which goes round from readHeader through onHeader,
 * onBody, respond and onWrite until it closes. The handler is called inside respond on one of
 * those threads, so calls for different connections can overlap. A Session lives as long as a
 * pending callback holds it; the list keeps only weak pointers, through which drain finds idle
 * connections. After a signal or stop, the last Session to end stops the context, and run returns.
 */
#include "ports/board/server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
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
    // Binds and listens at once, so a bad address or a port in use throws here, before run.
    // make_address takes a numeric address and looks up no names.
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
        // fetch_sub returns the count before, so 1 means this was the last session. While closing
        // is set the context is being destroyed and must not be touched.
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
    // Raised in accept before the Session is made and lowered through its destructor, so the two
    // stay in balance.
    std::atomic<size_t> active{0};
    std::atomic<bool> draining{false};
    std::atomic<bool> closing{false};
    std::mutex sessionsMutex;
    std::list<std::weak_ptr<Session>> sessions;
    // The acceptor and the signals use the context, so they are declared after it and destroyed
    // before it.
    asio::io_context ioc;
    tcp::acceptor acceptor;
    asio::signal_set signals;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket&& socket, HttpServer::Impl& server)
        : stream_(std::move(socket)), server_(server) {
        beast::error_code ec;
        const auto remote = stream_.socket().remote_endpoint(ec);
        peer_ = ec ? std::string() : remote.address().to_string();
    }
    // Needs the place given to start. The lock is released before sessionEnded, which may stop the
    // context.
    ~Session() {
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
        // busy_ is a plain bool, touched only on the connection's strand, so the test is posted
        // there. A busy session is left to finish: respond sees draining and turns keep-alive off.
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->busy_) {
                beast::error_code ec;
                self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
                self->stream_.socket().close(ec);
            }
        });
    }

  private:
    void readHeader() {
        busy_ = false;
        // drain sets the flag before it posts its closing calls, so a session coming back here
        // either sees the flag or is closed as idle.
        if (server_.draining) {
            return close();
        }
        // A parser reads one message only, so each request gets a new one. buffer_ is kept, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(server_.limits.headerBytes));
        parser_->body_limit(server_.limits.bodyBytes);
        // One deadline covers the wait, the header and the body, as onHeader does not renew it. An
        // idle kept-alive connection is closed by it too.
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
        // A chunked request states no length and passes here; its limit is met in onBody.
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
                            tooLarge};
        HttpResponse answer;
        // An exception costs only this request: its text goes to the log, and the client gets a
        // plain 500.
        try {
            answer = server_.handler(request);
        } catch (const std::exception& e) {
            answer = {500, "application/json", "{\"error\":\"internal error\"}", {}};
            std::fprintf(stderr, "zandrel-board: %s\n", e.what());
        }
        // Kept in a member because async_write uses the response until onWrite runs.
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
        // Sets the length header from the body, so it must come after the body is in place.
        response_->prepare_payload();
        // The query is left out of the log: /api/board?a=1 is logged as /api/board.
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

    // Starts no new operation, so once the running callback returns nothing holds the session and
    // its destructor takes it off the list.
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
        // Asked for again only from the callback, so one accept is pending at a time. Errors other
        // than a closed acceptor do not end the loop.
        accept();
    });
}

void HttpServer::Impl::drain() {
    // The exchange lets only the first call through, whether it comes from a signal or from stop.
    if (draining.exchange(true)) {
        return;
    }
    // On the acceptor's strand this cannot run in the middle of an accept callback, so no session
    // is half entered in the list.
    asio::post(acceptor.get_executor(), [this] {
        beast::error_code ec;
        acceptor.close(ec);
        // The strong pointers outlive the lock. If the last one were dropped under it, the
        // destructor would lock the same mutex again and hang.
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
        // With no session left there is no destructor to stop the context, so it is done here.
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
    // The calling thread is one of the workers: with threads at 4, three more are started. run
    // returns once the context has stopped and they are joined.
    for (int i = 1; i < impl_->limits.threads; ++i) {
        threads.emplace_back([this] { impl_->ioc.run(); });
    }
    impl_->ioc.run();
    for (auto& t : threads) {
        t.join();
    }
}
