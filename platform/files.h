// Whole-file reads and writes.
#pragma once

#include <cstddef>

// Reads up to size bytes; returns the number read, or -1 when the file cannot be opened.
long readWholeFile(const char* path, void* data, size_t size);
// Replaces the file with size bytes so that an interrupted write never loses the
// old contents; true only when every byte reached the disk.
bool writeWholeFile(const char* path, const void* data, size_t size);
