// Whole-file reads and writes, and the directory of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads up to size bytes straight into data; returns the number read, or -1
// when the file cannot be opened or a read fails. A short file has still
// overwritten the start of data.
long readWholeFile(const char* path, void* data, size_t size);

// Replaces the file with size bytes so that an interrupted write never loses the
// old contents: the bytes go to a temporary file in the same directory, reach
// the disk, and only then take the old file's name. True only when every byte
// reached the disk; on failure the old file (or none) stays as it was.
bool writeWholeFile(const char* path, const void* data, size_t size);

// The directory of a program path: everything up to and including its last
// '/', or "/" alone when there is no '/' after the first character.
std::string programDirectoryOf(std::string_view programPath);

// The directory of the running program, or "./" when it cannot be found.
std::string runningProgramDirectory();
