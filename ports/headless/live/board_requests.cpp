/*
 * Talks to a match board over HTTP with libcurl, in two ways. A request blocks until its answer or
 * a timeout and uses a fresh handle each time. The event stream is one long transfer on a multi
 * handle that moves on just while its owner calls pump; bytes go to an event reader, and a broken
 * stream is opened again after a pause, continuing from the last event id.
 */
#include "ports/headless/live/board_requests.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr long CONNECT_TIMEOUT_MS = 5000;
constexpr long REQUEST_TIMEOUT_MS = 15000;
// The board sends a comment at least every 15 s: a stream silent for three
// times that is dead, and is opened again.
constexpr long STREAM_SILENCE_S = 45;
constexpr int64_t RECONNECT_MS = 250;
constexpr int64_t RECONNECT_BOUND_MS = 5000;
// 1,048,576 bytes.
constexpr size_t ANSWER_BOUND = 1 << 20;

struct Body {
    std::string text;
};

// libcurl's write callback: returning a count other than the one given makes the transfer fail,
// and an answer can arrive in many pieces, so the bound is on the sum.
size_t keep(char* data, size_t size, size_t count, void* out) {
    auto& body = *static_cast<Body*>(out);
    if (body.text.size() + size * count > ANSWER_BOUND) {
        return 0; // no board answers this much: the transfer fails
    }
    body.text.append(data, size * count);
    return size * count;
}

void common(CURL* curl, const std::string& url) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as a plain status, so the token goes to no other address than the one
    // given.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
}

curl_slist* withToken(curl_slist* headers, const std::string& token) {
    // curl_slist_append copies the text, so the temporary string may go. An empty token adds no
    // header.
    return token.empty() ? headers
                         : curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
}

} // namespace

// For measuring spans: the steady clock does not jump when the system time is set.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An empty body makes a GET, any other a POST of JSON. problem tells of a transfer that failed; an
// HTTP error such as 404 counts as an answer and shows in status.
BoardAnswer boardRequest(const std::string& url, const std::string& body,
                         const std::string& token) {
    BoardAnswer answer;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        answer.problem = "libcurl cannot start a request";
        return answer;
    }
    Body got;
    char error[CURL_ERROR_SIZE] = {};
    common(curl, url);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, REQUEST_TIMEOUT_MS);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_slist* headers = withToken(nullptr, token);
    if (!body.empty()) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // libcurl keeps this pointer without copying, which holds here because body outlives the
        // blocking call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.body = std::move(got.text);
    } else {
        answer.problem = error[0] != '\0' ? error : curl_easy_strerror(code);
    }
    // The handle refers to the list during the transfer, so it is freed after curl_easy_perform.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

MatchEventStream::~MatchEventStream() {
    // The easy handle has to leave the multi handle before that is cleaned up.
    disconnect();
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
    }
}

void MatchEventStream::open(const std::string& url, const std::string& token) {
    url_ = url;
    token_ = token;
    multi_ = curl_multi_init();
    connect();
}

size_t MatchEventStream::received(char* data, size_t size, size_t count, void* self) {
    auto& stream = *static_cast<MatchEventStream*>(self);
    stream.reader_.feed(std::string_view(data, size * count));
    // An event past the reader's bound ends this connection.
    return stream.reader_.overflowed() ? 0 : size * count;
}

void MatchEventStream::connect() {
    easy_ = curl_easy_init();
    if (easy_ == nullptr || multi_ == nullptr) {
        return;
    }
    reader_.restart();
    ++connections_;
    common(easy_, url_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, received);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Less than 1 byte a second over the silence limit ends the transfer. There is no total
    // timeout, as a healthy stream may stay open for the whole match.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, STREAM_SILENCE_S);
    headers_ = curl_slist_append(withToken(nullptr, token_), "Accept: text/event-stream");
    // Read after restart(), so the reader must keep the last id across it; the board can then send
    // what was missed.
    if (!reader_.lastEventId().empty()) {
        headers_ = curl_slist_append(headers_, ("Last-Event-ID: " + reader_.lastEventId()).c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_multi_add_handle(multi_, easy_);
}

void MatchEventStream::disconnect() {
    if (easy_ != nullptr) {
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    curl_slist_free_all(headers_);
    headers_ = nullptr;
}

// Runs at least one pass even for a wait of zero or less, and returns early once events are there.
// The caller must take them, or later calls return after a single pass.
void MatchEventStream::pump(int32_t waitMs) {
    const int64_t until = steadyMs() + std::max(waitMs, 0);
    do {
        if (easy_ == nullptr) {
            if (finished_) {
                return;
            }
            const int64_t now = steadyMs();
            if (now < reconnectAt_) {
                // Sleeps no longer than the caller allows: with 250 ms of pause left and a wait of
                // 100, it returns after 100 and a later call finishes the pause.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min(reconnectAt_, until) - now));
                if (steadyMs() < reconnectAt_) {
                    return;
                }
            }
            connect();
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        if (running == 0) {
            // The board closed the stream (or it broke): once the match has
            // ended that is the end, else it is opened again after the pause
            // the stream asked for.
            disconnect();
            // A requested 60,000 ms is cut to 5,000; a negative value means none was asked for,
            // giving 250.
            const int64_t pause = reader_.retryMs() >= 0
                                      ? std::min<int64_t>(reader_.retryMs(), RECONNECT_BOUND_MS)
                                      : RECONNECT_MS;
            reconnectAt_ = steadyMs() + pause;
        }
        if (!reader_.events().empty()) {
            return;
        }
        const int64_t left = until - steadyMs();
        if (left <= 0) {
            return;
        }
        if (easy_ != nullptr) {
            // Wakes early when data arrives, and at least once a second.
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<int64_t>(left, 1000)),
                            nullptr);
        }
    } while (steadyMs() < until);
}
