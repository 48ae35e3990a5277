/*
 * Moves a live match's traffic between the game's thread and two worker threads. pump passes the
 * queued news to the shell, then hands one request to requestLoop and the wanted stream address to
 * streamLoop, which runs streamOnce for each connection. Both workers answer only through push, so
 * the shell's functions are called on the thread that pumps. One mutex guards the queue, the
 * request slot and the address; a generation number, raised whenever the address changes, tells a
 * running stream that it has been replaced.
 */
#include "ports/send/live_transport.h"

#include <algorithm>
#include <chrono>

#include "ports/send/board_http.h"
#include "ports/send/board_rules.h"
#include "ports/send/event_stream.h"

namespace {

// A stream that dropped is opened again after the pause it asked for
// (retry:), else a quarter second; never more than 5 s.
constexpr int64_t REOPEN_MS = 250;
constexpr int64_t REOPEN_BOUND_MS = 5000;

} // namespace

int64_t liveClockMs() {
    return steadyMs();
}

LiveTransport::LiveTransport() {
    // Done before either thread exists, since both use curl. The threads start in the body, when
    // all the members they read have been initialized.
    startCurl();
    requests_ = std::thread([this] { requestLoop(); });
    stream_ = std::thread([this] { streamLoop(); });
}

LiveTransport::~LiveTransport() {
    {
        // Set under the lock, so that a thread between testing its condition and going to sleep
        // cannot miss the change.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        stopFlag_ = true;
        streamUrl_.clear();
        // A stream that is open now counts as replaced, so streamOnce reports no loss and skips
        // its pause before the join.
        ++streamGeneration_;
    }
    wake_.notify_all();
    requests_.join();
    stream_.join();
}

void LiveTransport::push(News news) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inbox_.push_back(std::move(news));
    }
    news_.notify_all();
}

bool LiveTransport::requestUnderWay() {
    std::lock_guard<std::mutex> lock(mutex_);
    return underWay_;
}

void LiveTransport::pump() {
    std::deque<News> came;
    {
        // The queue is taken whole and the lock let go before the shell is called, so the workers
        // can go on pushing; what they add meanwhile waits for the next pump.
        std::lock_guard<std::mutex> lock(mutex_);
        came.swap(inbox_);
    }
    for (const News& n : came) {
        switch (n.kind) {
        case News::Answer: {
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared before the shell is asked for its next request below, so one pump can take
            // an answer and send the request that follows it.
            underWay_ = false;
        }
            liveAnswer(n.tag, n.status, n.body, n.retryAfterMs, liveClockMs());
            break;
        case News::Opened:
            liveStreamOpened();
            break;
        case News::Lost:
            liveStreamLost(n.status);
            break;
        case News::Event:
            liveStreamEvent(n.id, n.event, n.body);
            break;
        }
    }
    // Asked only after the news has been handed over, so the address reflects what the shell has
    // just learned.
    const std::string url = liveStreamUrl();
    bool handed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (url != streamUrl_) {
            streamUrl_ = url;
            ++streamGeneration_; // the stream open now ends, and this one opens
            handed = true;
        }
        LiveRequest next;
        // One request at a time: while one is under way the shell is not even asked, so no request
        // is taken from it that could not be carried.
        if (!underWay_ && liveNextRequest(next, liveClockMs())) {
            request_ = std::move(next);
            requestWaiting_ = true;
            underWay_ = true;
            handed = true;
        }
    }
    if (handed) {
        wake_.notify_all();
    }
}

void LiveTransport::pumpWaiting(int32_t ms) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // News already queued ends the wait at once, and a negative ms counts as 0.
        news_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                       [this] { return !inbox_.empty(); });
    }
    pump();
}

void LiveTransport::requestLoop() {
    // One handle serves all the requests, which lets libcurl reuse an open connection.
    CURL* curl = curl_easy_init();
    for (;;) {
        LiveRequest request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || requestWaiting_; });
            if (stopping_) {
                break;
            }
            // Copied under the lock, so the transfer below runs without it and pump is not held
            // up.
            request = request_;
            requestWaiting_ = false;
        }
        News news;
        news.kind = News::Answer;
        news.tag = request.tag;
        // Without a handle the news still goes out, with status 0; otherwise underWay_ would stay
        // set and no further request would be sent.
        if (curl != nullptr) {
            const std::string* body = request.method == "POST" ? &request.body : nullptr;
            const HttpAnswer answer =
                boardRequest(curl, request.url, body, &stopFlag_, request.token);
            news.status = static_cast<int32_t>(answer.status);
            news.body = answer.body;
            news.retryAfterMs = retryAfterSeconds(answer.retryAfter) * 1000;
        }
        push(std::move(news));
    }
    if (curl != nullptr) {
        curl_easy_cleanup(curl);
    }
}

// One connection of the stream, until it drops or is no longer wanted; true
// when it was let go because another is wanted.
bool LiveTransport::streamOnce(const std::string& url) {
    const uint64_t generation = streamGeneration_.load();
    std::atomic<bool> cancel{false};
    EventStreamReader reader;
    ++connections_;
    // The progress check ends the transfer once another stream is wanted.
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The lock is held except during the wait. The 200 ms limit makes the watcher look again
        // even when nobody wakes it.
        while (!cancel.load()) {
            wake_.wait_for(lock, std::chrono::milliseconds(200));
            if (stopping_ || streamGeneration_.load() != generation) {
                cancel = true;
            }
        }
    });
    const int32_t status = readEventStream(
        url, "",
        [&](int32_t) {
            News opened;
            opened.kind = News::Opened;
            push(std::move(opened));
        },
        [&](std::string_view bytes) {
            reader.feed(bytes);
            // One piece of bytes may end several events or none; those it ended are queued in
            // order, then cleared so that the next piece does not send them twice.
            for (StreamEvent& e : reader.events()) {
                News event;
                event.kind = News::Event;
                event.id = std::move(e.id);
                event.event = std::move(e.event);
                event.body = std::move(e.data);
                push(std::move(event));
            }
            reader.events().clear();
            return !reader.overflowed() && !cancel.load();
        },
        cancel);
    // Judged by the generation and not by cancel, which is also set just below when the stream
    // simply dropped.
    const bool replaced = streamGeneration_.load() != generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Releases the watcher, which has to be joined before the locals it refers to go away.
        cancel = true;
    }
    wake_.notify_all();
    watcher.join();
    if (!replaced) {
        News lost;
        lost.kind = News::Lost;
        // A stream that opened and then dropped is reported as 0; a refusal keeps its HTTP status.
        lost.status = status == 200 ? 0 : status;
        push(std::move(lost));
        // A refusal (429 past the board's streams) waits the longest.
        const int64_t pause = status != 0 && status != 200 ? REOPEN_BOUND_MS
                              : reader.retryMs() >= 0
                                  ? std::min<int64_t>(reader.retryMs(), REOPEN_BOUND_MS)
                                  : REOPEN_MS;
        // A 429 waits 5000 ms. After a drop, a retry: of 1000 waits 1000 ms, one of 60000 is cut
        // to 5000, and none gives 250. A new address or the end cuts the wait short.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(pause),
                       [&] { return stopping_ || streamGeneration_.load() != generation; });
    }
    return replaced;
}

void LiveTransport::streamLoop() {
    // The generation last opened. 0 stands for none: the first address already raises the
    // generation to 1.
    uint64_t opened = 0;
    for (;;) {
        std::string url;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A stream that was lost is opened again once the shell names
            // it anew (after the last event it took), or as it stands.
            wake_.wait(lock, [&] {
                return stopping_ || (!streamUrl_.empty() && streamGeneration_.load() != opened);
            });
            if (stopping_) {
                return;
            }
            url = streamUrl_;
            opened = streamGeneration_.load();
        }
        if (!streamOnce(url)) {
            // Lost: the shell names the stream again on the next pump, from
            // its last event; until then this one is asked for as it was.
            std::lock_guard<std::mutex> lock(mutex_);
            // Setting 0 makes the wait above pass at once for the same address. If the generation
            // has moved on, it differs from opened already.
            if (streamGeneration_.load() == opened) {
                opened = 0;
            }
        }
    }
}
