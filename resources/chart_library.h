// The chart library the statistics page carries inside itself, so that the
// page needs no network: Chart.js as Debian ships it, embedded at build time.
#pragma once

extern const char chartLibrary[];
extern const unsigned long chartLibrarySize;
