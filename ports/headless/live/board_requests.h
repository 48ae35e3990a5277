// The board's JSON requests and a live match's event stream, on libcurl.
#pragma once

#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "ports/headless/live/event_stream.h"

struct BoardAnswer {
    long status = 0; // 0: no answer (the reason in problem)
    std::string body;
    std::string problem;
};

// One request: GET when body is empty, else POST of a JSON body; with the
// seat's token when given. 5 s to connect, 15 s in all, no redirect followed.
BoardAnswer boardRequest(const std::string& url, const std::string& body,
                         const std::string& token = {});

// A match's event stream, read while the runner goes on: opened again after
// a dropped connection, starting after the last event read (Last-Event-ID),
// until the match is over or abandoned (the board then closes it for good).
class MatchEventStream {
  public:
    MatchEventStream() = default;
    MatchEventStream(const MatchEventStream&) = delete;
    MatchEventStream& operator=(const MatchEventStream&) = delete;
    ~MatchEventStream();

    void open(const std::string& url, const std::string& token);
    // Reads what has come, waiting at most waitMs for something to come.
    void pump(int32_t waitMs);
    // No more events will come: the stream was told the match ended.
    void finish() { finished_ = true; }
    bool finished() const { return finished_; }
    EventStreamReader& reader() { return reader_; }
    int64_t connections() const { return connections_; }

  private:
    void connect();
    void disconnect();
    static size_t received(char* data, size_t size, size_t count, void* self);

    std::string url_;
    std::string token_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    EventStreamReader reader_;
    bool finished_ = false;
    int64_t connections_ = 0;
    int64_t reconnectAt_ = 0; // steady ms
};

// The steady clock in ms, for real-time waits.
int64_t steadyMs();
