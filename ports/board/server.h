// The board's HTTP/1.1 server (Boost.Beast): a bounded number of connections,
// and of connections from one address, a bounded time for each request's
// header and body, a bounded header, trailer and body, one line to standard
// error for every request, and a drain on SIGTERM that finishes the requests
// under way before it returns. An
// answer may be an event stream, written asynchronously on its connection's
// strand: it holds no thread while it waits for its next event.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target; // path and query, as sent
    std::string body;
    std::string peer;               // the client's address
    std::string forwardedFor;       // its X-Forwarded-For header, empty without one
    bool bodyTooLarge;              // the body was over the limit and was not read
    std::string authorization = {}; // the Authorization header, never logged
    std::string lastEventId = {};   // the Last-Event-ID header
};

// The server's side of an open event stream. What is sent is written in the
// order sent; the stream ends when the client goes, when more than the
// server's bound waits unread, on close() once what was sent is written, or
// when the server drains.
class EventStream {
  public:
    virtual ~EventStream() = default;
    // Queues bytes to write; false once the stream has ended.
    virtual bool send(std::string bytes) = 0;
    virtual void close() = 0;
    // Called once when the stream ends (at once when it has ended already).
    virtual void onEnd(std::function<void()> ended) = 0;
};

struct HttpResponse {
    int status;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set: the answer is an event stream (text/event-stream, status 200, the
    // headers above); the server writes its header, then hands it its stream.
    std::function<void(std::shared_ptr<EventStream>)> stream = {};
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct ServerLimits {
    size_t maxConnections = 1024;
    // Past it a new connection from that address takes the place of its
    // connection idle the longest, or is closed at once when none is idle.
    size_t maxConnectionsPerAddress = 32;
    bool loopbackUnbounded = false; // a proxy on this machine: its connections are everyone's
    std::chrono::milliseconds requestTime{10000}; // header and body, and the wait for the next
    size_t headerBytes = 8 * 1024;                // a chunked body's trailer too
    size_t bodyBytes = 64 * 1024;
    // The handler blocks on the database, one request a thread: more threads
    // than the requests the database can hold (its connections and the few
    // waiting for one), so that a request that needs no database is answered
    // while the database keeps the others waiting.
    int threads = 64;
    size_t streamBuffer = 1024 * 1024;          // an event stream with more than this unread ends
    std::chrono::milliseconds keepAlive{15000}; // a comment line on an idle event stream
};

// 127.0.0.0/8, ::1, or 127.x written as an IPv6 address.
bool isLoopbackAddress(const std::string& address);

class HttpServer {
  public:
    // Listens at once; throws when the address cannot be bound.
    HttpServer(const std::string& host, uint16_t port, ServerLimits limits, HttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const;
    // Serves until SIGTERM or SIGINT (or stop()), then lets the requests under
    // way finish and returns.
    void run();
    void stop();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};
