// The real game window on SDL2.
#pragma once

int runWindow(int argc, char** argv);
