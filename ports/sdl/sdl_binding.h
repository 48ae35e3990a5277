// The real game window on SDL2.
#pragma once

#include <string>

int runWindow(int argc, char** argv);
// The folder the window keeps its saved files in when no --data-dir is given.
std::string windowSavesFolder();
