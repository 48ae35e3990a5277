// The HTTP server alone, in process, on 127.0.0.1: its bound on open
// connections.
#include <gtest/gtest.h>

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

} // namespace
