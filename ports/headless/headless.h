// The headless binding: no window and no audio device, virtual time, driven by
// a script; writes a trace and PNG shots.
#pragma once

#include <cstdint>
#include <string>

int runHeadless(int argc, char** argv);

// One trace line "<virtual ms> <event>" (nothing when no trace is written).
void headlessTrace(const std::string& event);
// Blocking work (a tone) moves virtual time on by ms.
void headlessBlockFor(int32_t ms);
