// Live matches: the game's two-player match played by two devices through
// the board, which rolls every ball from its stroke with the game's own rules
// the moment it is thrown and relays it to the other seat and to anyone
// watching, as an event stream. The match lives in the database only: any
// process on it takes a match's next ball, and one process's events reach the
// streams held by the others through the database's announcements.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ports/board/server.h"
#include "ports/board/store.h"

struct LiveOptions {
    int64_t abandonAfterMs = 10 * 60 * 1000; // the seat to bowl waited for, at most
    int64_t joinWithinMs = 24 * 60 * 60 * 1000;
    int64_t awayAfterMs = 30 * 1000; // a seat with no open stream this long is away
    size_t maxStreams = 32;          // open event streams an address; 0: no bound
    int64_t sweepMs = 1000;          // how often deadlines and absences are looked at
};

class RateLimit;

class LiveMatches {
  public:
    using Now = std::function<int64_t()>; // milliseconds since 1970, UTC
    LiveMatches(Store& store, std::mutex& proofMutex, LiveOptions options, Now now);
    ~LiveMatches();
    LiveMatches(const LiveMatches&) = delete;
    LiveMatches& operator=(const LiveMatches&) = delete;

    // Starts the sweep of deadlines and absences and, on a database that has
    // them, the wait for the other processes' announcements.
    void start();

    // The answer to a request for /api/matches or below, or nullopt for
    // another path. address is the client's, as the rate limit counts it.
    std::optional<HttpResponse> handle(const HttpRequest& request, const std::string& path,
                                       const std::string& query, const std::string& address,
                                       RateLimit& rate);

    // One sweep: matches past their deadline abandoned, seats away; for tests.
    void sweep();

    struct Watcher;
    struct MatchStreams;

  private:
    HttpResponse create(const HttpRequest& request, const std::string& address, RateLimit& rate);
    HttpResponse list(const std::string& query);
    HttpResponse join(const HttpRequest& request, const std::string& id);
    HttpResponse get(const std::string& id);
    HttpResponse ball(const HttpRequest& request, const std::string& id);
    HttpResponse events(const HttpRequest& request, const std::string& id, const std::string& query,
                        const std::string& address);

    // Sends the match's new events to the streams this process holds on it.
    void deliver(const std::string& match);
    void deliverAll();
    void deliverQuietly(const std::string& match); // a failure waits for the sweep
    // Drops the match's streams that have ended (its sending lock held), and
    // the match from the hub once none is left: whether any is left.
    bool keepOpenStreams(const std::string& match, const std::shared_ptr<MatchStreams>& streams);
    void watch(const std::string& match, int seat, int64_t after, const std::string& address,
               bool tell, std::shared_ptr<EventStream> out);
    void seatSeen(const std::string& match, int seat, bool opened);

    Store& store_;
    std::mutex& proofMutex_;
    LiveOptions options_;
    Now now_;

    std::mutex hubMutex_;
    std::map<std::string, std::shared_ptr<MatchStreams>> hub_;
    std::map<std::string, size_t> streamsOf_;               // open streams an address
    std::map<std::string, std::array<int, 2>> seatStreams_; // open seat streams a match
    std::atomic<bool> listening_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> missed_{false}; // a delivery found the database down
    std::mutex sweepMutex_;
    std::condition_variable sweepWake_;
    int64_t lastHeartbeat_ = 0;
    std::thread sweeper_;
    std::thread listener_;
};
