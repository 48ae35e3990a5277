// A live match's event stream as Server-Sent Events: the bytes as they come
// (in pieces of any size, lines ended by CR LF, LF or CR) read into events.
// A line "field: value" sets a field of the event being read (id, event,
// data, retry), a line starting with ':' is a comment that keeps an idle
// connection open, and a blank line ends the event. The id of the last event
// read is what a reconnection asks to start after (Last-Event-ID).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct StreamEvent {
    std::string id;    // the last event id when the event ended
    std::string event; // "message" when the event named none
    std::string data;  // its data lines, joined by line feeds
};

class EventStreamReader {
  public:
    // Reads a piece of the stream; the events it ended wait in events().
    void feed(std::string_view bytes);
    // A new connection: a line or an event cut off by the old one is dropped,
    // with its id; the last whole event's id is kept.
    void restart();

    std::deque<StreamEvent>& events() { return events_; }
    const std::string& lastEventId() const { return lastEventId_; }
    // The wait the stream asked for before a reconnection (retry:), or -1.
    int64_t retryMs() const { return retryMs_; }
    // An event grew past a megabyte: the rest of this connection is not read.
    bool overflowed() const { return overflowed_; }
    // Comment lines read so far (the stream's keep-alives).
    int64_t comments() const { return comments_; }

  private:
    void line(std::string_view text);
    void endEvent();

    std::string pending_; // the line being read
    bool afterCr_ = false;
    bool overflowed_ = false;
    bool started_ = false; // past the first line, which may begin with a byte-order mark
    std::string data_;
    std::string event_;
    bool hasData_ = false;
    std::string idBuffer_; // the id of the event being read
    std::string lastEventId_;
    int64_t retryMs_ = -1;
    int64_t comments_ = 0;
    std::deque<StreamEvent> events_;
};
