// The HTTP server alone, in process, on 127.0.0.1: its bound on open
// connections, and its event streams.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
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

// Event streams hold no thread: one thread serves many open streams and
// plain requests beside them. A stream whose client reads nothing ends once
// its bound waits unread, and says so.
TEST(HttpServerStreams, StreamsHoldNoThreadAndAClientThatReadsNothingIsCutOff) {
    ServerLimits limits;
    limits.threads = 1;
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

    constexpr int OPEN = 40;
    boost::asio::io_context io; // outlives its sockets
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> readers;
    for (int i = 0; i < OPEN; ++i) {
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
        socket->connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
        const timeval tv{5, 0};
        setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        boost::asio::write(*socket,
                           boost::asio::buffer(std::string("GET /stream HTTP/1.1\r\n\r\n")));
        readers.push_back(std::move(socket));
    }
    for (auto& socket : readers) {
        std::string got;
        char buffer[1024];
        boost::system::error_code ec;
        while (got.find("data: hello\n\n") == std::string::npos && !ec) {
            got.append(buffer, socket->read_some(boost::asio::buffer(buffer), ec));
        }
        EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
        EXPECT_NE(got.find("Content-Type: text/event-stream\r\n"), std::string::npos);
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
