// The HTTP server alone, in process, on 127.0.0.1: its bounds on open
// connections, in all and from one address, and its event streams.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "board_process.h"
#include "ports/board/server.h"

namespace {

using namespace board_test;
using namespace std::chrono_literals;

// Connections over the bound are closed at once, unanswered, and the ones
// within it are served; once one of them closes, a new one is served again.
TEST(HttpServerBound, ConnectionsOverTheBoundAreClosedAndTheBoundFreesAgain) {
    ServerLimits limits;
    limits.maxConnections = 3;
    limits.threads = 2;
    HttpServer server("127.0.0.1", 0, limits, [](const HttpRequest&) {
        return HttpResponse{200, "text/plain", "ok", {}};
    });
    std::thread serving([&] { server.run(); });

    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Client>(server.port(), 5s));
        const Answer a = held.back()->send("GET", "/");
        EXPECT_EQ(a.status, 200) << i;
        EXPECT_TRUE(a.keepAlive) << i;
    }
    EXPECT_EQ(Client(server.port(), 5s).send("GET", "/").status, 0);
    // The held ones are still served.
    EXPECT_EQ(held.front()->send("GET", "/").status, 200);

    held.pop_back();
    // The server learns of the close when it reads it: a few tries, bounded.
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        status = Client(server.port(), 5s).send("GET", "/").status;
        if (status != 200) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_EQ(status, 200);

    server.stop();
    held.clear();
    serving.join();
}

// Serves on its own thread; "/wait" is answered once release() is called.
struct HeldServer {
    explicit HeldServer(ServerLimits limits)
        : server("127.0.0.1", 0, limits, [this](const HttpRequest& r) {
              if (r.target == "/wait") {
                  std::unique_lock lock(mutex);
                  ++waiting;
                  changed.notify_all();
                  changed.wait(lock, [&] { return released; });
              }
              return HttpResponse{200, "text/plain", "ok", {}};
          }) {
        serving = std::thread([this] { server.run(); });
    }
    ~HeldServer() {
        release();
        server.stop();
        serving.join();
    }
    bool waitForWaiting(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return waiting >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
    HttpServer server;
    std::thread serving;
};

ServerLimits perAddressLimits(bool loopbackUnbounded) {
    ServerLimits limits;
    limits.maxConnectionsPerAddress = 2;
    limits.loopbackUnbounded = loopbackUnbounded;
    limits.threads = 4;
    return limits;
}

// Past its bound an address's new connection takes the place of the one idle
// the longest; the others of that address, and every other address, are
// served on.
TEST(HttpServerBound, OneAddressPastItsBoundLosesItsIdlestConnection) {
    HeldServer held(perAddressLimits(false));
    const uint16_t port = held.server.port();
    Client first(port, 5s), second(port, 5s), third(port, 5s);
    ASSERT_EQ(first.send("GET", "/").status, 200);
    ASSERT_EQ(second.send("GET", "/").status, 200);
    ASSERT_EQ(third.send("GET", "/").status, 200);
    EXPECT_TRUE(first.closedByTheBoard(5000ms)); // closed for the third
    EXPECT_EQ(first.send("GET", "/").status, 0);
    // Connecting again, it takes the second's place in turn.
    EXPECT_EQ(first.send("GET", "/").status, 200);
    EXPECT_TRUE(second.closedByTheBoard(5000ms));
    EXPECT_EQ(second.send("GET", "/").status, 0);
    EXPECT_EQ(third.send("GET", "/").status, 200);
    EXPECT_EQ(Client(port, 5s, "127.0.0.2").send("GET", "/").status, 200);
}

// When every connection of the address is at work, the new one is closed at
// once, and the requests under way are answered.
TEST(HttpServerBound, OneAddressWhoseConnectionsAreAllBusyIsRefusedANewOne) {
    HeldServer held(perAddressLimits(false));
    const uint16_t port = held.server.port();
    Answer busy[2];
    std::thread a([&] { busy[0] = Client(port, 5s).send("GET", "/wait"); });
    std::thread b([&] { busy[1] = Client(port, 5s).send("GET", "/wait"); });
    ASSERT_TRUE(held.waitForWaiting(2));
    EXPECT_EQ(Client(port, 5s).send("GET", "/").status, 0);
    EXPECT_EQ(Client(port, 5s, "127.0.0.2").send("GET", "/").status, 200);
    held.release();
    a.join();
    b.join();
    EXPECT_EQ(busy[0].status, 200);
    EXPECT_EQ(busy[1].status, 200);
}

// Behind a proxy on this machine every client comes from the loopback: its
// connections are bounded only in all.
TEST(HttpServerBound, TheLoopbackIsNotBoundedPerAddressBehindAProxy) {
    HeldServer held(perAddressLimits(true));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<Client>(held.server.port(), 5s));
        ASSERT_EQ(clients.back()->send("GET", "/").status, 200) << i;
    }
    for (auto& c : clients) {
        EXPECT_EQ(c->send("GET", "/").status, 200);
    }
}

// Event streams hold no thread: one thread serves many open streams and
// plain requests beside them. A stream whose client reads nothing ends once
// its bound waits unread, and says so.
TEST(HttpServerStreams, StreamsHoldNoThreadAndAClientThatReadsNothingIsCutOff) {
    constexpr int OPEN = 40;
    ServerLimits limits;
    limits.threads = 1;
    limits.maxConnectionsPerAddress = OPEN / 2;
    limits.streamBuffer = 256 * 1024;
    std::mutex mutex;
    std::vector<std::shared_ptr<EventStream>> streams;
    std::atomic<int> ended{0};
    HttpServer server("127.0.0.1", 0, limits, [&](const HttpRequest& r) {
        if (r.target != "/stream") {
            return HttpResponse{200, "text/plain", "ok", {}};
        }
        HttpResponse answer{200, "text/event-stream", "", {}};
        answer.stream = [&](std::shared_ptr<EventStream> out) {
            out->onEnd([&] { ended += 1; });
            out->send("data: hello\n\n");
            std::lock_guard lock(mutex);
            streams.push_back(std::move(out));
        };
        return answer;
    });
    std::thread serving([&] { server.run(); });

    boost::asio::io_context io; // outlives its sockets
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> readers;
    // More than an address's connections: a stream is bounded by the service,
    // not by the connections of its address.
    for (int i = 0; i < OPEN; ++i) {
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
        socket->connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
        const timeval tv{5, 0};
        setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        boost::asio::write(*socket,
                           boost::asio::buffer(std::string("GET /stream HTTP/1.1\r\n\r\n")));
        std::string got;
        char buffer[1024];
        boost::system::error_code ec;
        while (got.find("data: hello\n\n") == std::string::npos && !ec) {
            got.append(buffer, socket->read_some(boost::asio::buffer(buffer), ec));
        }
        EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
        EXPECT_NE(got.find("Content-Type: text/event-stream\r\n"), std::string::npos);
        readers.push_back(std::move(socket));
    }
    EXPECT_EQ(Client(server.port(), 5s).send("GET", "/").status, 200);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(streams.size(), static_cast<size_t>(OPEN));
    }

    // The first client reads no more: sends fail once the bound waits unread
    // (past what the sockets themselves hold), and the stream ends.
    const std::string event = "data: " + std::string(16 * 1024, 'x') + "\n\n";
    bool refused = false;
    for (int i = 0; i < 4096 && !refused; ++i) {
        refused = !streams.front()->send(event);
    }
    EXPECT_TRUE(refused);
    for (int i = 0; i < 250 && ended.load() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(ended.load(), 1);
    // The others are open still, and a closed one ends once its events are written.
    EXPECT_TRUE(streams.back()->send("data: bye\n\n"));
    streams.back()->close();
    std::string rest;
    char buffer[1024];
    boost::system::error_code ec;
    while (!ec) {
        rest.append(buffer, readers.back()->read_some(boost::asio::buffer(buffer), ec));
    }
    EXPECT_EQ(ec, boost::asio::error::eof);
    EXPECT_NE(rest.find("data: bye\n\n"), std::string::npos);

    server.stop();
    serving.join();
    EXPECT_EQ(ended.load(), OPEN);
}

} // namespace
