// Real games for the board's tests: the goldens' histories, played by the
// headless runner and kept byte for byte by the golden tests, and a game whose
// first ball is a strike, played now by the current build.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace board_test {

using json = nlohmann::json;

inline std::vector<json> gameLines(const std::filesystem::path& history) {
    std::ifstream in(history);
    std::vector<json> games;
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        games.push_back(json::parse(line));
    }
    return games;
}

// Every bowler's game of the goldens (the computer's own left out).
inline std::vector<json> realGames() {
    std::vector<json> games;
    const std::filesystem::path golden = std::filesystem::path(ZANDREL_SOURCE_DIR) / "tests/golden";
    for (const char* name : {"one_player", "varied_strokes", "versus_human", "versus_computer"}) {
        for (json& g : gameLines(golden / name / "zdhistory.jsonl")) {
            if (!g["computer"].get<bool>()) {
                games.push_back(std::move(g));
            }
        }
    }
    return games;
}

inline std::vector<json> computerGames() {
    std::vector<json> games;
    const auto path =
        std::filesystem::path(ZANDREL_SOURCE_DIR) / "tests/golden/versus_computer/zdhistory.jsonl";
    for (json& g : gameLines(path)) {
        if (g["computer"].get<bool>()) {
            games.push_back(std::move(g));
        }
    }
    return games;
}

// The game of tests/board/strike_game.txt, played by the headless runner.
inline json strikeGame(const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch);
    const std::string command = std::string("cd '") + scratch.string() + "' && '" +
                                ZANDREL_PROGRAM + "' --headless --script '" + ZANDREL_SOURCE_DIR +
                                "/tests/board/strike_game.txt' --data-dir . --clock 12:00:00.000 " +
                                ">/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const auto games = gameLines(scratch / "zdhistory.jsonl");
    EXPECT_EQ(games.size(), 1u);
    return games.empty() ? json() : games.front();
}

// Twelve strikes, every one of them the strike's own stroke.
inline json perfectGame(const json& strike, const std::string& id) {
    json g = strike;
    g["id"] = id;
    g["score"] = 300;
    const json ball = strike["balls"][0];
    json balls = json::array();
    for (int i = 0; i < 12; ++i) {
        json b = ball;
        b["frame"] = i < 10 ? i + 1 : 10;
        b["ball"] = i < 10 ? 1 : i - 8;
        balls.push_back(b);
    }
    g["balls"] = balls;
    return g;
}

inline std::string hexId(uint64_t n) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
    return text;
}

// The bytes of a gzip stream, by zlib; a stream that is not whole and sound
// fails the test and gives what was read of it.
inline std::string gunzipped(const std::string& gz) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK); // a gzip header and trailer only
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    std::string out;
    int status = Z_OK;
    while (status == Z_OK) {
        char buffer[16384];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << "not a whole gzip stream";
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the gzip stream";
    inflateEnd(&z);
    return out;
}

} // namespace board_test
