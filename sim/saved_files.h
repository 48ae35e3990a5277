// The three saved files: the match in progress, the high-score table and the
// settings, each one record written byte for byte.
#pragma once

#include <cstddef>
#include <string>

void findProgramDirectory();
bool readDataFile(int number, const char* stem, void* record, size_t size);
bool writeDataFile(int number, const char* stem, const void* record, size_t size);
bool loadGameFiles();
bool saveGameFiles();
bool loadSettings();
bool saveSettings();
