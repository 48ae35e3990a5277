// The three saved files: the match in progress, the high-score table and the
// settings, each one record written byte for byte, little-endian.
#pragma once

#include <cstddef>
#include <string>

#include "data/game_data.h"

// Takes the directory the platform keeps the saved files in.
void findProgramDirectory();

// Builds directory + stem + digit + ".dat" into name; false when it does not fit.
bool dataFileName(int number, const char* stem, char* name, size_t capacity);

// Fills size bytes of the record from the named file; true only if all size
// bytes were there. A short file still overwrites the start of the record.
bool readDataFile(int number, const char* stem, void* record, size_t size);
// Replaces the named file with size bytes of the record; a failed write leaves
// the old file as it was and is reported on standard error.
bool writeDataFile(int number, const char* stem, const void* record, size_t size);

// While the data folder is locked: completes a save of the match's set that a
// crash interrupted, and removes the temporary files of interrupted saves.
void recoverSavedFiles();

bool loadGameFiles();
// The match and the high-score table, saved as one crash-safe set: after a
// crash at any moment both files hold either the old or the new contents.
// A failure is reported on standard error.
bool saveGameFiles();
bool loadSettings();
bool saveSettings();
// The settings file as a data folder (ending with a path separator) keeps it,
// read without loading it into the game and without a word on failure; false
// when it is missing, damaged or out of range.
bool readSavedSettings(const std::string& folder, Settings& settings);

// Whether every value of a loaded record lies in the range the game relies on.
// A record that fails is treated like one with a wrong magic number.
bool scoreSheetInRange(const ScoreSheet& sheet);
bool matchRecordInRange(const MatchRecord& match);
bool settingsInRange(const Settings& settings);
bool highScoreEntryInRange(const HighScoreEntry& entry);
