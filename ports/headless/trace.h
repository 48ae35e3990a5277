// The trace of a headless run: one line "<virtual ms> <event>" per event.
#pragma once

#include <cstdint>
#include <string>

// Opens the trace file (false when it cannot be created).
bool openTrace(const std::string& path);
void writeTraceLine(int64_t virtualMs, const std::string& event);
// Whether a trace is being written: what only the trace shows need not be made.
bool traceOpen();
// Closes the trace; false when any line could not be written.
bool closeTrace();
