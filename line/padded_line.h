// A line with readable bytes after its end, which the line reader reads past
// the line in steps of a whole word or 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

// The bytes a line needs after its end.
constexpr size_t LINE_PADDING = 64;

// One line inside a buffer that holds LINE_PADDING bytes or more after it,
// the first of them not a digit (the line's newline, or a space), so that a
// number at the line's end ends there. A line without them stops the
// program: it is a caller's fault, never the file's.
class PaddedLine {
  public:
    PaddedLine(const char* line, size_t size, const char* bufferEnd) : at(line), bytes(size) {
        const bool room = bufferEnd >= line && static_cast<size_t>(bufferEnd - line) >= size &&
                          static_cast<size_t>(bufferEnd - line) - size >= LINE_PADDING;
        if (!room || static_cast<unsigned>(line[size] - '0') <= 9) {
            std::abort();
        }
    }
    const char* data() const { return at; }
    size_t size() const { return bytes; }
    std::string_view text() const { return {at, bytes}; }

  private:
    const char* at;
    size_t bytes;
};

// A copy of a line with its padding, for a line that comes without it.
class PaddedCopy {
  public:
    explicit PaddedCopy(std::string_view line) : bytes(line.begin(), line.end()) {
        bytes.resize(bytes.size() + LINE_PADDING, ' ');
    }
    PaddedLine line() const {
        return PaddedLine(bytes.data(), bytes.size() - LINE_PADDING, bytes.data() + bytes.size());
    }

  private:
    std::vector<char> bytes;
};
