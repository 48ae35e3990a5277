// The board's HTTP/1.1 server (Boost.Beast): a bounded number of connections,
// and of connections from one address, a bounded time for each request's
// header and body, a bounded header, trailer and body, one line to standard
// error for every request, and a drain on SIGTERM that finishes the requests
// under way before it returns.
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
    std::string peer;         // the client's address
    std::string forwardedFor; // its X-Forwarded-For header, empty without one
    bool bodyTooLarge;        // the body was over the limit and was not read
};

struct HttpResponse {
    int status;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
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
