/*
 * Talks HTTP to a board through libcurl in two ways: requests whose answer is gathered whole, and
 * an event stream handed on piece by piece as it arrives. Both start from the same basic options
 * and can be stopped by a flag that curl's progress callback polls. Curl's own redirect following
 * is off; single requests loop over redirects themselves so that each target can be checked first,
 * and the stream follows none. For a stream, the header and body callbacks share one state, which
 * lets pieces through only after a 2xx header.
 */
#include "ports/send/board_http.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>

#include "ports/send/board_rules.h"

namespace {

constexpr long CONNECT_TIMEOUT_MS = 5000;
// Holds for each hop, as every hop is a new transfer: a first request and three redirects can take
// 60 s in all.
constexpr long REQUEST_TIMEOUT_MS = 15000;
constexpr size_t MAX_ANSWER = 1 << 20; // far more than any answer of the board's
constexpr int MAX_REDIRECTS = 3;
// The board sends a comment at least every 15 s: a stream silent for three
// times that is dead, and is opened again.
constexpr long STREAM_SILENCE_S = 45;

// What every request to a board is made with.
void boardOptions(CURL* curl, const std::string& url) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using its other schemes, such as file or ftp, whatever the address says.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would not be sound in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zandrel");
}

// The seat's token goes in a header, never in the address, so that no log
// of a request shows it.
curl_slist* withToken(curl_slist* headers, const std::string& token) {
    // curl_slist_append copies the text, so the temporary string may go. The returned list
    // replaces the one passed in, and the caller frees it.
    return token.empty() ? headers
                         : curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
}

// Curl calls this once for each chunk. Returning fewer bytes than were offered makes the transfer
// fail, so an answer over 1,048,576 bytes ends as status 0 with an error, not as a shortened body.
size_t keepBody(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<std::string*>(out);
    const size_t n = size * count;
    if (body->size() + n > MAX_ANSWER) {
        return 0; // ends the transfer
    }
    body->append(data, n);
    return n;
}

// Curl passes one header line a call. Names are compared in lower case because HTTP ignores their
// case. The value is kept raw: "Retry-After: 30\r\n" leaves " 30\r\n", blank and line end
// included.
size_t keepHeader(char* data, size_t size, size_t count, void* out) {
    auto* answer = static_cast<HttpAnswer*>(out);
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "retry-after:";
    if (line.size() > name.size()) {
        std::string lower(line.substr(0, name.size()));
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower == name) {
            answer->retryAfter = std::string(line.substr(name.size()));
        }
    }
    return size * count;
}

// A result other than 0 makes curl abort the transfer. Curl calls this only while
// CURLOPT_NOPROGRESS is 0, so the two are set together.
int cancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag != nullptr && flag->load() ? 1 : 0;
}

} // namespace

// A redirect is followed only as followedRedirect says: to the same origin,
// so that a token goes nowhere else.
HttpAnswer boardRequest(CURL* curl, std::string url, const std::string* postBody,
                        const std::atomic<bool>* cancel, const std::string& token) {
    HttpAnswer answer;
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        // Starts each hop empty, so that a redirect's body and Retry-After do not mix with the
        // next answer.
        answer = HttpAnswer{};
        // Clears the options, with their pointers into an earlier call, but keeps the open
        // connections, so a pass over many games can reuse one.
        curl_easy_reset(curl);
        boardOptions(curl, url);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, REQUEST_TIMEOUT_MS);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
        if (cancel != nullptr) {
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancelled);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
        }
        curl_slist* headers = withToken(nullptr, token);
        if (postBody != nullptr) {
            headers = curl_slist_append(headers, "Content-Type: application/json");
            // Curl does not copy the body: postBody must live until the transfer is over. A
            // redirect that is followed posts the same body again.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(postBody->size()));
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        char error[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        const CURLcode done = curl_easy_perform(curl);
        // Curl uses the list during the transfer without copying it, so it is freed only now.
        curl_slist_free_all(headers);
        if (done != CURLE_OK) {
            // Set to 0 even if a status line had arrived, so callers can take 0 as "no usable
            // answer" and read error.
            answer.status = 0;
            answer.error = error[0] != '\0' ? error : curl_easy_strerror(done);
            return answer;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        char* location = nullptr;
        // With following off, curl gives the address it would have gone to. The text belongs to
        // the handle, so it is copied before the handle is used again.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        answer.redirect = location != nullptr ? location : "";
        // A redirect that is not followed is returned as it is, its target still in redirect for
        // the caller to report.
        if (answer.redirect.empty() ||
            !followedRedirect(static_cast<int>(answer.status),
                              originOf(answer.redirect) == originOf(url))) {
            return answer;
        }
        url = answer.redirect;
    }
    // Reached when the fourth request was redirected as well: that redirect is the answer.
    return answer;
}

void startCurl() {
    // The global start must happen once even when several threads make their first request
    // together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpAnswer boardRequest(const std::string& url, const std::string* postBody,
                        const std::string& token) {
    startCurl();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        HttpAnswer none;
        none.error = "no connection can be made";
        return none;
    }
    HttpAnswer answer = boardRequest(curl, url, postBody, nullptr, token);
    curl_easy_cleanup(curl);
    return answer;
}

// The clock's zero is arbitrary: only differences between two values mean something.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Shared by the two stream callbacks. It only points to the caller's functions, which outlive it
// because readEventStream returns after the transfer.
struct StreamRead {
    CURL* curl;
    const std::function<void(int32_t)>* opened;
    const std::function<bool(std::string_view)>* piece;
    bool told = false;
    long status = 0;
};

size_t streamHeader(char* data, size_t size, size_t count, void* self) {
    auto& read = *static_cast<StreamRead*>(self);
    const std::string_view line(data, size * count);
    // The blank line that ends the header: the status is known.
    if ((line == "\r\n" || line == "\n") && !read.told) {
        // An interim answer also ends with a blank line: after a 100 nothing is told yet, and the
        // 200 that follows opens the stream.
        curl_easy_getinfo(read.curl, CURLINFO_RESPONSE_CODE, &read.status);
        if (read.status >= 200 && read.status < 300) {
            read.told = true;
            (*read.opened)(static_cast<int32_t>(read.status));
        }
    }
    return size * count;
}

size_t streamBody(char* data, size_t size, size_t count, void* self) {
    auto& read = *static_cast<StreamRead*>(self);
    if (!read.told) {
        // Claims the bytes as taken, so a refusal's body is dropped without ending the transfer in
        // an error.
        return size * count; // a refusal's body
    }
    return (*read.piece)(std::string_view(data, size * count)) ? size * count : 0;
}

} // namespace

int32_t readEventStream(const std::string& url, const std::string& lastEventId,
                        const std::function<void(int32_t)>& opened,
                        const std::function<bool(std::string_view)>& piece,
                        const std::atomic<bool>& cancel) {
    startCurl();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return 0;
    }
    StreamRead read{curl, &opened, &piece};
    boardOptions(curl, url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, streamBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &read);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, streamHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &read);
    // Less than one byte a second over STREAM_SILENCE_S ends the transfer. It stands in for a
    // total timeout, which would cut off a healthy stream.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, STREAM_SILENCE_S);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/event-stream");
    if (!lastEventId.empty()) {
        headers = curl_slist_append(headers, ("Last-Event-ID: " + lastEventId).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The result is not looked at: a normal end, a drop, silence and a cancel look alike to the
    // caller, who gets only the status.
    curl_easy_perform(curl);
    // The header callback did not reach a header's end, so curl is asked for any status it saw; 0
    // stays when there was none.
    if (read.status == 0) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &read.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return static_cast<int32_t>(read.status);
}
