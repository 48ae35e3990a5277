// The board's contract: JSON over HTTP. POST /api/games proves and stores a
// game; GET /api/board, /api/games/ID, /healthz, /board and / read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ports/board/live.h"
#include "ports/board/server.h"
#include "ports/board/store.h"

struct BoardOptions {
    int32_t ratePerMinute = 60; // submissions a minute from one address; 0: no limit
    bool trustProxy = false;    // the address is X-Forwarded-For's last, from a loopback proxy
    std::string siteDir;        // the built page served at /, empty for a short page
    size_t bodyBytes = 64 * 1024;
    LiveOptions live;
};

// Submissions a minute from one address: a bucket of ratePerMinute tokens a
// client address, filled again at that rate. Every POST takes one, whatever
// its answer; a POST finding it empty is refused with the seconds until the
// next token.
class RateLimit {
  public:
    explicit RateLimit(int32_t perMinute) : perMinute_(perMinute) {}
    // 0 when the POST may go on, else the seconds to wait.
    int64_t take(const std::string& address, std::chrono::steady_clock::time_point now);

  private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    int32_t perMinute_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

// The id as the board keeps it, 16 lower-case hex digits, from 1 to 16 hex
// digits in any case; nullopt for anything else.
std::optional<std::string> normalisedId(const std::string& id);

// The file of the site folder that a request's path names, every link
// followed; nullopt unless it is a regular file inside the folder's own real
// path, named by plain names (percent-decoded: none empty, none starting
// with a dot).
std::optional<std::filesystem::path> siteFile(const std::string& siteDir, const std::string& path);

// A game's canonical form: the known fields only, keys sorted, no spaces, the
// id normalised, `ended` to the millisecond as the game writes it. Two posts
// of one game are the same game when these agree. canonicalValue is its value,
// canonicalGame its text.
nlohmann::json canonicalValue(const std::string& normalisedId, const nlohmann::json& game);
std::string canonicalGame(const std::string& normalisedId, const nlohmann::json& game);

class BoardService {
  public:
    using Now = std::function<int64_t()>; // milliseconds since 1970, UTC
    BoardService(Store& store, BoardOptions options, Now now = {});
    HttpResponse handle(const HttpRequest& request);
    // Starts the live matches' sweep and their wait for other processes.
    void startLive() { live_.start(); }

  private:
    HttpResponse postGame(const HttpRequest& request);
    HttpResponse getBoard(const std::string& query);
    HttpResponse getGame(const std::string& id);
    HttpResponse getSite(const std::string& path);
    std::string clientAddress(const HttpRequest& request) const;

    Store& store_;
    BoardOptions options_;
    Now now_;
    RateLimit rate_;
    std::mutex proofMutex_; // the rules run on the one game-data area
    LiveMatches live_;
    struct Cached {
        std::chrono::steady_clock::time_point at;
        std::string body;
    };
    std::mutex cacheMutex_;
    std::map<std::string, Cached> cache_;
};
