// A world board's requests on libcurl, written once for every client of the
// board: the sender's posts and fetches, and a live match's requests and its
// event stream. 5 s to connect, 15 s a request (a stream has no end, and is
// dropped only when it falls silent), http and https only, answers bounded to
// a megabyte, and no redirect followed but those followedRedirect allows.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "ports/send/event_stream.h"

struct HttpAnswer {
    long status = 0; // 0: none came
    std::string body;
    std::string retryAfter;
    std::string error; // why none came
    std::string redirect;
};

// libcurl's one start in the process.
void startCurl();

// One request on a handle of the caller's (so that a pass keeps its
// connection): a GET, or a POST of postBody as JSON; with a seat's token as
// its bearer when one is given. A request under way ends at once when cancel
// (if given) becomes true.
HttpAnswer boardRequest(CURL* curl, std::string url, const std::string* postBody,
                        const std::atomic<bool>* cancel = nullptr, const std::string& token = {});
// The same on a handle of its own.
HttpAnswer boardRequest(const std::string& url, const std::string* postBody,
                        const std::string& token = {});

// A live match's event stream, read while its reader goes on with other
// work: opened again after a dropped connection, starting after the last
// whole event read (Last-Event-ID), until its reader says the match has ended.
class MatchEventStream {
  public:
    MatchEventStream() = default;
    MatchEventStream(const MatchEventStream&) = delete;
    MatchEventStream& operator=(const MatchEventStream&) = delete;
    ~MatchEventStream();

    // url is the stream's; token, when given, makes it the seat's own.
    void open(const std::string& url, const std::string& token);
    // Reads what has come, waiting at most waitMs for an event.
    void pump(int32_t waitMs);
    // No more events will come: the match is over or abandoned.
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
