// A world board's requests on libcurl, written once for every client of the
// board: the sender's posts and fetches, and a live match's requests and its
// event stream. 5 s to connect, 15 s a request (a stream has no end, and is
// dropped only when it falls silent), http and https only, answers bounded to
// a megabyte, and no redirect followed but those followedRedirect allows.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// A live match's event stream (a seat's when its address carries the token),
// read until it ends, drops, falls silent for 45 s or cancel becomes true
// (seen within a second): opened(status) once a 2xx header is read, then each
// piece of the body as it comes to piece (false ends it). Last-Event-ID is
// sent when given. The status of the answer, 0 when none came.
int32_t readEventStream(const std::string& url, const std::string& lastEventId,
                        const std::function<void(int32_t)>& opened,
                        const std::function<bool(std::string_view)>& piece,
                        const std::atomic<bool>& cancel);

// The steady clock in ms, for real-time waits.
int64_t steadyMs();
