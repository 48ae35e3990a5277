// The board on a PostgreSQL primary with a streaming replica for its reads:
// the replica made by pg_basebackup from the primary that pg_virtualenv
// started (the board.postgres test), run on a port of its own in a scratch
// folder. Skipped with a message outside pg_virtualenv; inside it, a replica
// that does not start fails the test.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

#include "board_fixture.h"
#include "board_process.h"

namespace {

using namespace board_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int run(const std::string& command) {
    return std::system(command.c_str());
}

// A port of 127.0.0.1 that nothing listens on just now.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    return ntohs(a.sin_port);
}

class PostgresReplica : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("PGHOST") || !std::getenv("PGVERSION") ||
            !std::getenv("PG_CLUSTER_CONF_ROOT")) {
            GTEST_SKIP() << "PostgreSQL runs only under pg_virtualenv: the board.postgres test "
                            "starts one";
        }
        version = std::getenv("PGVERSION");
        scratch = std::filesystem::temp_directory_path() /
                  ("zandrel-board-replica-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        std::filesystem::permissions(scratch, std::filesystem::perms(0755));
        // The server runs as the cluster's owner: postgres when root made it.
        asOwner = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
        PGconn* admin = PQconnectdb("");
        ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
        PQclear(PQexec(admin, "DROP DATABASE IF EXISTS board_replica"));
        PGresult* made = PQexec(admin, "CREATE DATABASE board_replica");
        ASSERT_EQ(PQresultStatus(made), PGRES_COMMAND_OK) << PQerrorMessage(admin);
        PQclear(made);
        PQfinish(admin);

        const std::string dir = (scratch / "replica").string();
        const std::string data = dir + "/data";
        port = freePort();
        const std::string bin = "/usr/lib/postgresql/" + version + "/bin/";
        const std::string hba = std::string(std::getenv("PG_CLUSTER_CONF_ROOT")) + "/" + version +
                                "/regress/pg_hba.conf";
        const std::string owner = ::geteuid() == 0 ? "postgres" : std::to_string(::geteuid());
        // -R: the copy starts as a standby streaming from the primary; -c fast: at
        // once, not after a spread checkpoint.
        ASSERT_EQ(run("install -d -o " + owner + " -m 700 '" + dir + "' && " + asOwner +
                      "pg_basebackup -R -X stream -c fast -D '" + data + "' >'" + scratch.string() +
                      "/basebackup.log' 2>&1"),
                  0)
            << "pg_basebackup failed";
        // Debian's clusters keep their configuration apart from the data.
        ASSERT_EQ(run("cp '" + hba + "' '" + data + "/' && touch '" + data +
                      "/postgresql.conf' && chown " + owner + " '" + data + "/pg_hba.conf' '" +
                      data + "/postgresql.conf'"),
                  0);
        pgCtl = asOwner + bin + "pg_ctl -D '" + data + "'";
        ASSERT_EQ(run(pgCtl + " -o '-p " + std::to_string(port) + " -k " + dir +
                      " -c listen_addresses=localhost' -l '" + dir + "/log' -w -t 30 start" +
                      " >/dev/null"),
                  0)
            << "the replica did not start";
        replicaStarted = true;
    }
    void TearDown() override {
        if (primaryStopped) {
            primary("start");
        }
        if (HasFailure()) {
            run("cat '" + (scratch / "replica/log").string() + "' '" +
                (scratch / "basebackup.log").string() + "' >&2");
        }
        if (replicaStarted) {
            run(pgCtl + " -m immediate -w stop >/dev/null 2>&1");
        }
        std::filesystem::remove_all(scratch);
    }

    int primary(const std::string& action) {
        return run("pg_ctlcluster " + version + " regress " + action + " >/dev/null 2>&1");
    }

    std::string version;
    std::filesystem::path scratch;
    std::string asOwner;
    std::string pgCtl;
    int port = 0;
    bool replicaStarted = false;
    bool primaryStopped = false;
};

TEST_F(PostgresReplica, TheBoardIsReadFromTheReplicaAndStaysReadableWithoutThePrimary) {
    BoardProcess board({"--db", "dbname=board_replica", "--read-db",
                        "host=localhost port=" + std::to_string(port) + " dbname=board_replica",
                        "--rate", "0"});
    Client client(board.port());
    const std::vector<json> games = realGames();
    json game = games.front();
    game["id"] = hexId(0x5e91ca);
    const std::string id = game["id"];
    const std::string difficulty = std::to_string(game["throw_difficulty"].get<int>());
    ASSERT_EQ(client.send("POST", "/api/games", game.dump()).status, 201);

    // Each read a limit of its own, past the board's short cache: the replica's
    // answer each time.
    int limit = 100;
    std::string last;
    const auto onBoard = [&] {
        const Answer a = client.send("GET", "/api/board?throw_difficulty=" + difficulty +
                                                "&limit=" + std::to_string(limit--));
        if (a.status != 200) {
            return a.status;
        }
        last = a.body;
        const json page = json::parse(a.body);
        for (const json& e : page["entries"]) {
            if (e["id"] == id) {
                return 200;
            }
        }
        return 404;
    };
    const auto accepted = Clock::now();
    int seen = 0;
    while ((seen = onBoard()) != 200 && Clock::now() - accepted < 2s) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(seen, 200) << "the accepted game is not on the replica's board within 2 s: " << last;

    ASSERT_EQ(primary("stop -m fast"), 0);
    primaryStopped = true;
    EXPECT_EQ(onBoard(), 200);
    EXPECT_EQ(client.send("GET", "/api/games/" + id).status, 200);
    json another = games.back();
    another["id"] = hexId(0x5e91cb);
    EXPECT_EQ(client.send("POST", "/api/games", another.dump()).status, 503);
    // It speaks for the submissions, which need the primary.
    EXPECT_EQ(client.send("GET", "/healthz").status, 503);

    ASSERT_EQ(primary("start"), 0);
    primaryStopped = false;
    const auto restarted = Clock::now();
    int status = 0;
    while ((status = client.send("POST", "/api/games", another.dump()).status) != 201 &&
           Clock::now() - restarted < 10s) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, 201);
    board.kill(SIGTERM);
    EXPECT_EQ(board.wait(), 0);
}

} // namespace
