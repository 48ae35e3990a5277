// The real game window on SDL2.
#pragma once

#include <string>

int runWindow(int argc, char** argv);

// One line "<ms since start> <event>" of the window's trace (--trace); nothing
// when no trace is written. For the window's other services (sound: "tone F",
// "effect ID").
void windowTrace(const std::string& event);
