// zandrel-board: the world board. Every posted game is proven by rolling its
// balls again with the game's own rules before it is stored.
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/command_line.h"
#include "ports/board/api.h"
#include "ports/board/server.h"
#include "ports/board/store.h"

namespace {

// Turns the command line into one Options, then builds the server from it and runs it until it is
// told to stop. The parse checks each value as it meets it and leaves at the first bad one. main
// then fills in the data folder and the database when they were not given, opens and migrates the
// store, and hands it to the service, whose handler the HTTP server calls for its requests. The
// exit status is 0 after a normal stop, 2 for a bad option and 1 for a failure while starting or
// serving.
constexpr const char* USAGE =
    "usage: zandrel-board [OPTION]...\n"
    "The world board: takes finished games as the game's history writes them, proves\n"
    "each by rolling its balls again with the game's rules, and serves the boards.\n"
    "\n"
    "  --listen HOST:PORT    where to listen (default 127.0.0.1:8080; port 0: a free one)\n"
    "  --data-dir DIR        the data folder (default ~/.local/share/zandrel-board)\n"
    "  --db URL              sqlite:PATH (default: board.sqlite in the data folder), or a\n"
    "                        PostgreSQL connection string, URI or key=value\n"
    "  --read-db URL         PostgreSQL only: a replica for the board's reads\n"
    "  --rate N              submissions a minute from one address (default 60; 0: no limit)\n"
    "  --trust-proxy         the client is X-Forwarded-For's last address, from a proxy on\n"
    "                        the loopback (whose connections are then not bounded per address)\n"
    "  --site DIR            serve the built browser page from DIR at /\n"
    "  --timeout SECONDS     the time a request may take to arrive, and an idle connection\n"
    "                        may wait (default 10)\n"
    "  --max-connections N   open connections at once, event streams among them\n"
    "                        (default 1024)\n"
    "  --max-connections-per-address N\n"
    "                        open connections from one address (default 32); past it the\n"
    "                        one idle the longest is closed for the new one\n"
    "  --max-streams N       open event streams of live matches from one address\n"
    "                        (default 32; 0: no bound)\n"
    "  --abandon-after SECONDS\n"
    "                        a live match whose seat to bowl has not thrown for this long\n"
    "                        is abandoned (default 600)\n"
    "  --away-after SECONDS  a seat with no open event stream this long is away (default 30)\n"
    "  -h, --help            show this and exit\n"
    "  --version             show the version and exit\n";

// Each name here needs its own branch in parse: the chain's last branch takes whatever is left as
// --max-connections-per-address, so a name added only to this table would set that bound.
const OptionName BOARD_OPTIONS[] = {
    {"--listen", true},
    {"--data-dir", true},
    {"--db", true},
    {"--read-db", true},
    {"--rate", true},
    {"--trust-proxy", false},
    {"--site", true},
    {"--timeout", true},
    {"--max-connections-per-address", true},
    {"--help", false},
    {"-h", false},
    {"--version", false},
    {"--max-connections", true},
    {"--max-streams", true},
    {"--abandon-after", true},
    {"--away-after", true},
};

// The defaults written here are repeated in USAGE and must change with it. An empty dataDir or db
// means the option was not given, and main fills it in.
struct Options {
    bool help = false;
    bool version = false;
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    std::string dataDir;
    std::string db;
    std::string readDb;
    int timeoutSeconds = 10;
    size_t connectionsPerAddress = 32;
    size_t maxConnections = 1024;
    BoardOptions board;
};

// The one form of every option error: one line naming the option, status 2.
int optionError(const std::string& problem) {
    std::fprintf(stderr, "zandrel-board: %s (try --help)\n", problem.c_str());
    return 2;
}

// A whole number of 1 to `digits` digits.
bool wholeNumber(const std::string& text, size_t digits, long& out) {
    // The length is checked before the conversion, so std::stol cannot overflow at the seven
    // digits or fewer asked for here. Signs and blanks are refused, and leading zeros count as
    // digits: with 5 allowed, "00080" is 80 but "000080" is refused. On false, out is left as it
    // was.
    if (text.empty() || text.size() > digits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    out = std::stol(text);
    return true;
}

// HOST:PORT, HOST an IP address ([...] around an IPv6 one), PORT 0..65535.
bool parseListen(const std::string& text, Options& o) {
    // The last colon parts host from port, so an IPv6 address keeps its own: "[::1]:8080" gives
    // "[::1]" and "8080".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string host = text.substr(0, colon);
    // The brackets are dropped because make_address takes the bare address, both here and in the
    // server. An empty "[]" is left as it is and fails there.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    long port = 0;
    // Five digits let through up to 99999, hence the second check, without which the cast to 16
    // bits would wrap. Options is written only once both parts are good.
    if (ec || !wholeNumber(text.substr(colon + 1), 5, port) || port > 65535) {
        return false;
    }
    o.host = host;
    o.port = static_cast<uint16_t>(port);
    return true;
}

// 0 when the options are good, else the exit status.
int parse(int argc, char** argv, Options& o) {
    CommandLine line{argc, argv, 1};
    Argument a;
    while (nextArgument(line, BOARD_OPTIONS, a)) {
        if (a.kind != ArgumentKind::Option) {
            return optionError(argumentProblem(a));
        }
        const std::string& name = a.name;
        const std::string& value = a.value;
        const std::string given = quotedWord(value, '\'');
        long n = 0;
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--trust-proxy") {
            o.board.trustProxy = true;
        } else if (value.empty()) {
            // The options without a value are dealt with above, so this refuses an empty one such
            // as --db "", which main would otherwise take for a database not given.
            return optionError("option " + quotedWord(name, '\'') + " needs a value");
        } else if (name == "--listen") {
            if (!parseListen(value, o)) {
                return optionError("--listen needs HOST:PORT, an IP address and a port, not " +
                                   given);
            }
        } else if (name == "--data-dir") {
            o.dataDir = value;
        } else if (name == "--db") {
            o.db = value;
        } else if (name == "--read-db") {
            o.readDb = value;
        } else if (name == "--site") {
            o.board.siteDir = value;
        } else if (name == "--rate") {
            // Zero passes, as it means no limit; seven digits keep the number within int32_t.
            if (!wholeNumber(value, 7, n)) {
                return optionError("--rate needs a whole number of submissions a minute, not " +
                                   given);
            }
            o.board.ratePerMinute = static_cast<int32_t>(n);
        } else if (name == "--timeout") {
            // Zero is refused because a request's time would be up as soon as its reading began.
            if (!wholeNumber(value, 4, n) || n == 0) {
                return optionError("--timeout needs whole seconds, 1 to 9999, not " + given);
            }
            o.timeoutSeconds = static_cast<int>(n);
        } else if (name == "--max-connections") {
            // With zero the server would close every connection on arrival, as its count of open
            // ones is already at the bound.
            if (!wholeNumber(value, 6, n) || n == 0) {
                return optionError("--max-connections needs a number from 1 to 999999, not " +
                                   given);
            }
            o.maxConnections = static_cast<size_t>(n);
        } else if (name == "--max-streams") {
            if (!wholeNumber(value, 6, n)) {
                return optionError("--max-streams needs a number from 0 to 999999, not " + given);
            }
            o.board.live.maxStreams = static_cast<size_t>(n);
        } else if (name == "--abandon-after" || name == "--away-after") {
            // Both options are given in seconds and kept in milliseconds: 600 becomes 600000. The
            // number is widened before it is multiplied, so the product fits even where long has
            // 32 bits.
            if (!wholeNumber(value, 6, n) || n == 0) {
                return optionError(name + " needs whole seconds, 1 to 999999, not " + given);
            }
            (name == "--abandon-after" ? o.board.live.abandonAfterMs : o.board.live.awayAfterMs) =
                int64_t{n} * 1000;
        } else if (!wholeNumber(value, 5, n) || n == 0) {
            return optionError("--max-connections-per-address needs a number from 1 to 99999, "
                               "not " +
                               given);
        } else {
            o.connectionsPerAddress = static_cast<size_t>(n);
        }
    }
    return 0;
}

// With HOME unset or empty the folder lies below the working directory.
std::string defaultDataDir() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/zandrel-board";
}

// Every connection is a descriptor: the soft limit (often 1024) is raised as
// far as the hard one allows, so that the connections' own bound comes first.
void allowDescriptorsFor(size_t connections) {
    rlimit limit{};
    // Raising the limit is only an attempt: if it cannot be read or set, the server starts with
    // the one it has.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t wanted = connections + 256; // the databases', the listener's, the log's
    // The limit is only ever raised. For 1024 connections 1280 are wanted: a soft limit of 1024
    // becomes 1280 under a hard limit of 4096, but 1200 under a hard limit of 1200.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse(argc, argv, o); status != 0) {
        return status;
    }
    // Looked at after the whole parse, so a bad option beside --help still ends with status 2.
    // Help goes before the version when both are given.
    if (o.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (o.version) {
        std::puts("zandrel-board " ZANDREL_VERSION);
        return 0;
    }
    if (o.dataDir.empty()) {
        o.dataDir = defaultDataDir();
    }
    // The folder is made only for the default database; with --db nothing is created here. A
    // folder that already exists is no error.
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
        // The service refers to the store and the server's handler to the service, so they are
        // declared in this order: leaving the block destroys the server first and the store last.
        std::unique_ptr<Store> store = openStore(o.db, o.readDb);
        store->migrate();
        BoardService service(*store, o.board);
        service.startLive();
        ServerLimits limits;
        limits.maxConnections = o.maxConnections;
        limits.bodyBytes = o.board.bodyBytes;
        limits.requestTime = std::chrono::seconds(o.timeoutSeconds);
        limits.maxConnectionsPerAddress = o.connectionsPerAddress;
        // Behind a proxy on the loopback all clients share its address, and the bound for one
        // address would be spent by all of them together.
        limits.loopbackUnbounded = o.board.trustProxy;
        // Done before the server opens its socket, so that the raised limit holds from the first
        // connection.
        allowDescriptorsFor(limits.maxConnections);
        // The constructor binds and listens, so a port already taken throws here and ends in the
        // catch below with status 1.
        HttpServer server(o.host, o.port, limits,
                          [&](const HttpRequest& r) { return service.handle(r); });
        // The port is asked of the server, since with --listen port 0 the system picks it when
        // binding.
        std::fprintf(stderr, "zandrel-board: listening on %s:%u\n", o.host.c_str(),
                     static_cast<unsigned>(server.port()));
        // Blocks until SIGTERM or SIGINT starts a drain: no new connections are taken, idle ones
        // and event streams are closed, and requests under way are answered before it returns.
        server.run();
        std::fprintf(stderr, "zandrel-board: stopped\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrel-board: %s\n", e.what());
        return 1;
    }
    return 0;
}
