#include "ports/send/event_stream.h"

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// A match's largest event (the two games' lines of over) is tens of KB.
constexpr size_t EVENT_BOUND = 1 << 20;

} // namespace

void EventStreamReader::feed(std::string_view bytes) {
    if (overflowed_) {
        return;
    }
    for (const char ch : bytes) {
        if (afterCr_ && ch == '\n') {
            afterCr_ = false; // the second half of a CR LF
            continue;
        }
        afterCr_ = false;
        if (ch == '\r' || ch == '\n') {
            afterCr_ = ch == '\r';
            line(pending_);
            pending_.clear();
            continue;
        }
        if (pending_.size() + data_.size() >= EVENT_BOUND) {
            overflowed_ = true;
            return;
        }
        pending_ += ch;
    }
}

void EventStreamReader::restart() {
    pending_.clear();
    afterCr_ = false;
    started_ = false;
    overflowed_ = false;
    data_.clear();
    event_.clear();
    hasData_ = false;
    idBuffer_ = lastEventId_;
}

void EventStreamReader::line(std::string_view text) {
    if (!started_ && text.starts_with(BYTE_ORDER_MARK)) {
        text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    started_ = true;
    if (text.empty()) {
        endEvent();
        return;
    }
    if (text.front() == ':') {
        ++comments_;
        return;
    }
    const size_t colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    if (field == "data") {
        if (hasData_) {
            data_ += '\n';
        }
        data_ += value;
        hasData_ = true;
    } else if (field == "event") {
        event_ = value;
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) {
            idBuffer_ = value; // the stream's last id once this event has ended
        }
    } else if (field == "retry") {
        if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos &&
            value.size() <= 9) {
            retryMs_ = std::stoll(std::string(value));
        }
    }
    // Any other field is ignored.
}

void EventStreamReader::endEvent() {
    // An event's id counts only once the event has ended: one cut off by a
    // dropped connection is asked for again.
    lastEventId_ = idBuffer_;
    if (hasData_) {
        events_.push_back({lastEventId_, event_.empty() ? std::string("message") : event_, data_});
    }
    data_.clear();
    event_.clear();
    hasData_ = false;
}
