// zandrel-board: the world board. Every posted game is proven by rolling its
// balls again with the game's own rules before it is stored.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ports/board/api.h"
#include "ports/board/server.h"
#include "ports/board/store.h"

namespace {

constexpr const char* USAGE =
    "usage: zandrel-board [--listen HOST:PORT] [--data-dir DIR] [--db URL] [--read-db URL]\n"
    "                     [--rate N] [--trust-proxy] [--site DIR] [--timeout SECONDS]\n"
    "                     [--max-connections N] [--max-streams N] [--abandon-after SECONDS]\n"
    "                     [--away-after SECONDS]\n";

struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    std::string dataDir;
    std::string db;
    std::string readDb;
    int timeoutSeconds = 10;
    size_t maxConnections = 1024;
    BoardOptions board;
};

bool parseListen(const std::string& text, Options& o) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
        return false;
    }
    o.host = host;
    o.port = static_cast<uint16_t>(std::stoi(port));
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--trust-proxy") {
            o.board.trustProxy = true;
        } else if (!hasValue) {
            return false;
        } else if (arg == "--listen") {
            if (!parseListen(argv[++i], o)) {
                return false;
            }
        } else if (arg == "--data-dir") {
            o.dataDir = argv[++i];
        } else if (arg == "--db") {
            o.db = argv[++i];
        } else if (arg == "--read-db") {
            o.readDb = argv[++i];
        } else if (arg == "--rate") {
            const std::string n = argv[++i];
            if (n.empty() || n.size() > 7 ||
                n.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            o.board.ratePerMinute = std::stoi(n);
        } else if (arg == "--timeout") {
            const std::string n = argv[++i];
            if (n.empty() || n.size() > 4 ||
                n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) == 0) {
                return false;
            }
            o.timeoutSeconds = std::stoi(n);
        } else if (arg == "--max-connections" || arg == "--max-streams" ||
                   arg == "--abandon-after" || arg == "--away-after") {
            const std::string n = argv[++i];
            if (n.empty() || n.size() > 7 ||
                n.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            const int64_t value = std::stoll(n);
            if (arg == "--max-connections") {
                if (value == 0) {
                    return false;
                }
                o.maxConnections = static_cast<size_t>(value);
            } else if (arg == "--max-streams") {
                o.board.live.maxStreams = static_cast<size_t>(value);
            } else if (value == 0) {
                return false;
            } else if (arg == "--abandon-after") {
                o.board.live.abandonAfterMs = value * 1000;
            } else {
                o.board.live.awayAfterMs = value * 1000;
            }
        } else if (arg == "--site") {
            o.board.siteDir = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

std::string defaultDataDir() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/zandrel-board";
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (o.dataDir.empty()) {
        o.dataDir = defaultDataDir();
    }
    if (o.db.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.dataDir, ec);
        if (ec) {
            std::fprintf(stderr, "zandrel-board: cannot make %s: %s\n", o.dataDir.c_str(),
                         ec.message().c_str());
            return 1;
        }
        o.db = "sqlite:" + o.dataDir + "/board.sqlite";
    }
    try {
        std::unique_ptr<Store> store = openStore(o.db, o.readDb);
        store->migrate();
        BoardService service(*store, o.board);
        service.startLive();
        ServerLimits limits;
        limits.maxConnections = o.maxConnections;
        limits.bodyBytes = o.board.bodyBytes;
        limits.requestTime = std::chrono::seconds(o.timeoutSeconds);
        HttpServer server(o.host, o.port, limits,
                          [&](const HttpRequest& r) { return service.handle(r); });
        std::fprintf(stderr, "zandrel-board: listening on %s:%u\n", o.host.c_str(),
                     static_cast<unsigned>(server.port()));
        server.run();
        std::fprintf(stderr, "zandrel-board: stopped\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrel-board: %s\n", e.what());
        return 1;
    }
    return 0;
}
