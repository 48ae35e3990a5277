/*
 * Holds the one trace file and a failure flag that opening clears, a failed write sets and closing
 * reports.
 */
#include "ports/headless/trace.h"

#include <cinttypes>
#include <cstdio>

namespace {
std::FILE* traceFile = nullptr;
bool traceFailed = false;
} // namespace

bool openTrace(const std::string& path) {
    traceFailed = false;
    traceFile = std::fopen(path.c_str(), "w");
    return traceFile != nullptr;
}

void writeTraceLine(int64_t virtualMs, const std::string& event) {
    if (traceFile == nullptr) {
        return;
    }
    if (std::fprintf(traceFile, "%" PRId64 " %s\n", virtualMs, event.c_str()) < 0) {
        traceFailed = true;
    }
}

bool traceOpen() {
    return traceFile != nullptr;
}

bool closeTrace() {
    if (traceFile == nullptr) {
        return true;
    }
    // Buffered lines may reach the disk only here, so the result of closing counts as well.
    const bool closed = std::fclose(traceFile) == 0;
    traceFile = nullptr;
    return closed && !traceFailed;
}
