/*
 * Turns the events of a session into script lines, holding back what depends on what follows.
 * Timer expiries are only counted, and the count is written before the next event that needs a
 * line of its own. Dialog ends reported between recordBeginEvent and recordEndEvent are collected,
 * so that a changed answer can be written ahead of the event that opened the dialog.
 */
#include "ports/sdl/sdl_record.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

FILE* script = nullptr;
bool clockWritten = false;
int pendingTicks = 0;
int eventDepth = 0;
DialogEnd answerMode = DialogEnd::Ok; // what a replay answers dialogs with until told otherwise
std::vector<DialogEnd> dialogEnds;

void writeLine(const std::string& line) {
    if (script) {
        std::fprintf(script, "%s\n", line.c_str());
    }
}

void flushTicks() {
    if (pendingTicks > 0) {
        // Three expiries in a row become "tick 3", a single one plain "tick".
        writeLine(pendingTicks == 1 ? "tick" : "tick " + std::to_string(pendingTicks));
        pendingTicks = 0;
    }
}

} // namespace

bool recordOpen(const std::string& path) {
    script = std::fopen(path.c_str(), "w");
    return script != nullptr;
}

bool recording() {
    return script != nullptr;
}

void recordClock(const TimeOfDay& clock) {
    if (!script || clockWritten) {
        return;
    }
    char line[32];
    std::snprintf(line, sizeof line, "clock %02d:%02d:%02d.%03d", clock.hour, clock.minute,
                  clock.second, clock.millisecond);
    writeLine(line);
    std::fflush(script);
    clockWritten = true;
}

void recordBeginEvent() {
    // Events can nest: only the outermost begin clears the list, and only its matching end writes
    // a line.
    if (eventDepth++ == 0) {
        dialogEnds.clear();
    }
}

void recordEndEvent(const std::string& line) {
    // The depth is lowered first, so that it stays balanced even without a script.
    if (--eventDepth > 0 || !script) {
        return;
    }
    // A tick during which a dialog ended is not merged into the count, since its answer may have
    // to stand right before it.
    if (dialogEnds.empty() && line == "tick") {
        ++pendingTicks;
        return;
    }
    flushTicks();
    if (!dialogEnds.empty() && dialogEnds.front() != answerMode) {
        // The replay's answer is set once per event: every dialog one event
        // opens ends the way the first of them did.
        answerMode = dialogEnds.front();
        writeLine(answerMode == DialogEnd::Deactivated ? "dialog deactivate" : "dialog ok");
    }
    writeLine(line);
    std::fflush(script);
}

void recordDialogEnd(DialogEnd end) {
    if (end != DialogEnd::Failed) {
        dialogEnds.push_back(end);
    }
}

void recordFinish() {
    if (!script) {
        return;
    }
    flushTicks();
    std::fclose(script);
    script = nullptr;
}

bool copySavedFiles(const std::string& dataDirectory, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    // The folder itself is tested because create_directories also returns false when it already
    // exists.
    if (!fs::is_directory(folder, error)) {
        return false;
    }
    bool copied = true;
    for (const char* name : {"zdsave0.dat", "zdhs0.dat", "zdprefs0.dat"}) {
        const fs::path from = fs::path(dataDirectory) / name;
        const fs::path to = fs::path(folder) / name;
        fs::remove(to, error);
        if (fs::exists(from, error)) {
            // The copy stands before copied in the condition, so one failure does not keep the
            // remaining files from being tried.
            copied = fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && copied;
        }
    }
    return copied;
}
