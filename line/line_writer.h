// The one writer of the game line and of a ball: the bytes every line and
// every balls file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "line/game_line.h"

// Where the text goes: a buffer of the caller's, never more than it holds
// (the balls file is written after every ball, without allocating), or a
// string that grows.
class LineText {
  public:
    LineText(char* buffer, size_t capacity) : start(buffer), at(buffer), end(buffer + capacity) {}
    explicit LineText(std::string& text) : grown(&text) {}

    void put(std::string_view text);
    void number(int64_t value);
    // A JSON text between its quotes, escaped as a JSON library writes it.
    void quoted(std::string_view text);
    // A field's name between its quotes and its colon, after the object's
    // '{' when it is the first, after a ',' when not.
    void key(std::string_view name, bool first);
    // The set pins as the list of their numbers, [1,2,3].
    void pins(uint16_t set);
    // [x,y]
    void point(StrokePoint p);

    // Whether everything put fitted in the buffer; the bytes written.
    bool fits() const { return fitted; }
    size_t size() const { return grown ? grown->size() : static_cast<size_t>(at - start); }

  private:
    std::string* grown = nullptr;
    char* start = nullptr;
    char* at = nullptr;
    char* end = nullptr;
    bool fitted = true;
};

// A ball as the writer takes it: a line's ball, or the rules' own logged one.
struct BallView {
    int32_t frame;
    int32_t ball;
    uint16_t standing;
    uint16_t down;
    int32_t lateral;
    int32_t lateralSpeed;
    int32_t hook;
    std::span<const StrokePoint> points;
    bool carriesStroke;
    bool carriesLane;
    StrokePoint penDown;
    StrokePoint penUp;
    int32_t oil;
    int32_t strokeDifficulty;
    int32_t tableDifficulty;
};
BallView ballView(const HistoryBall& ball);

// The orders a ball's fields are written in: a game line's, and the balls
// file's (by name).
enum class BallOrder { IN_LINE, BY_NAME };

// One ball as a JSON object, its fields in that order; the stroke's group
// (pen_down, pen_up, stroke_difficulty) and the lane's (oil,
// table_difficulty) only when it carries them.
void writeBall(LineText& out, const BallView& ball, BallOrder order);

// The bytes every game line the game writes starts with; its id's digits and
// their closing quote follow.
inline constexpr std::string_view GAME_LINE_OPENING = "{\"id\":\"";
static_assert(GAME_LINE_OPENING.substr(2, 2) == GAME_FIELD_NAMES[ID]);

// A whole game line, without its newline.
void writeGameLine(LineText& out, const HistoryGame& game);
std::string gameLineText(const HistoryGame& game);
