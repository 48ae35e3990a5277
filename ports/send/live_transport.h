// A live match's transport on libcurl, for the ports that run native code (the
// headless runner and the window): it carries the requests the shell asks for
// (liveNextRequest) and keeps the match's event stream open (liveStreamUrl),
// each on a thread of its own, and hands what comes back to the game's thread
// through a queue that the port drains every tick (pump). The shell decides
// everything else: what to ask, when to ask again, what an answer means.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "shell/game_api.h"

class LiveTransport {
  public:
    LiveTransport();
    ~LiveTransport();
    LiveTransport(const LiveTransport&) = delete;
    LiveTransport& operator=(const LiveTransport&) = delete;

    // On the game's thread, between ticks: the answers and the events that
    // have come go to the shell, in the order they came; then the shell's
    // next request goes to the request thread, and the stream follows
    // liveStreamUrl.
    void pump();
    // The same, waiting first until something comes or ms have passed.
    void pumpWaiting(int32_t ms);
    // Requests handed over and not yet answered, and the stream's connections
    // opened so far.
    bool requestUnderWay();
    int64_t streamConnections() const { return connections_.load(); }

  private:
    struct News {
        enum Kind { Answer, Opened, Lost, Event } kind;
        int64_t tag = 0;
        int32_t status = 0;
        std::string id, event, body; // an answer's body, an event's data
        int64_t retryAfterMs = 0;
    };
    void push(News news);
    void requestLoop();
    void streamLoop();
    bool streamOnce(const std::string& url);

    std::mutex mutex_;
    std::condition_variable wake_; // the threads: a request, a new stream, the end
    std::condition_variable news_; // the game's thread: something came
    std::deque<News> inbox_;
    bool stopping_ = false;
    std::atomic<bool> stopFlag_{false}; // a request under way ends at once
    bool requestWaiting_ = false;
    LiveRequest request_;
    bool underWay_ = false;
    std::string streamUrl_; // the stream wanted, empty for none
    std::atomic<uint64_t> streamGeneration_{0};
    std::atomic<int64_t> connections_{0};
    std::thread requests_;
    std::thread stream_;
};

// The steady clock in ms, as the shell's backoff counts it.
int64_t liveClockMs();
