// Writes a window session as a headless script, so that a headless run replays
// it exactly: the clock at start-up, every input event handed to the game, the
// timer expiries handled between them, and how each dialog ended.
#pragma once

#include <string>

#include "platform/platform.h"

bool recordOpen(const std::string& path);
bool recording();
// The first line: the clock as the game first read it.
void recordClock(const TimeOfDay& clock);
// Around the handling of one event: line is its script command, or "tick" for
// a timer expiry. Dialogs that end meanwhile are placed before the event.
void recordBeginEvent();
void recordEndEvent(const std::string& line);
void recordDialogEnd(DialogEnd end);
void recordFinish();

// Copies the three saved files from dataDirectory into folder (created when
// missing); files absent from dataDirectory are absent from folder afterwards.
bool copySavedFiles(const std::string& dataDirectory, const std::string& folder);
