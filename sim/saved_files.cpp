#include "sim/saved_files.h"

#include <cstring>

#include "platform/files.h"
#include "platform/platform.h"
#include "sim/upcalls.h"

namespace {

constexpr const char* MATCH_STEM = "zdsave";
constexpr const char* HIGH_SCORE_STEM = "zdhs";
constexpr const char* SETTINGS_STEM = "zdprefs";
constexpr int FILE_NUMBER = 0;

constexpr size_t NAME_CAPACITY = sizeof game.programDirectory + 16;

bool inRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

bool isFlag(uint8_t value) {
    return value <= 1;
}

bool lettersInRange(const int32_t (&letters)[2][3]) {
    for (const auto& player : letters) {
        for (int32_t letter : player) {
            if (!inRange(letter, -1, 25)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void findProgramDirectory() {
    const char* directory = platformDataDirectory();
    const size_t length = directory ? std::strlen(directory) : 0;
    if (length == 0 || length >= sizeof game.programDirectory) {
        // No usable directory: every file operation then fails.
        game.programDirectory[0] = '\0';
        return;
    }
    std::memcpy(game.programDirectory, directory, length + 1);
}

bool dataFileName(int number, const char* stem, char* name, size_t capacity) {
    const size_t directoryLength = std::strlen(game.programDirectory);
    const size_t stemLength = std::strlen(stem);
    if (directoryLength == 0 || number < 0 || number > 9) {
        return false;
    }
    const size_t length = directoryLength + stemLength + 1 + 4;
    if (length >= capacity) {
        return false;
    }
    std::memcpy(name, game.programDirectory, directoryLength);
    std::memcpy(name + directoryLength, stem, stemLength);
    char* tail = name + directoryLength + stemLength;
    tail[0] = static_cast<char>('0' + number);
    std::memcpy(tail + 1, ".dat", 5);
    return true;
}

bool readDataFile(int number, const char* stem, void* record, size_t size) {
    char name[NAME_CAPACITY];
    if (!dataFileName(number, stem, name, sizeof name)) {
        return false;
    }
    return readWholeFile(name, record, size) == static_cast<long>(size);
}

bool writeDataFile(int number, const char* stem, const void* record, size_t size) {
    char name[NAME_CAPACITY];
    if (!dataFileName(number, stem, name, sizeof name)) {
        return false;
    }
    return writeWholeFile(name, record, size);
}

bool loadGameFiles() {
    const bool matchRead = readDataFile(FILE_NUMBER, MATCH_STEM, &game.match, sizeof game.match);
    const bool tableRead =
        readDataFile(FILE_NUMBER, HIGH_SCORE_STEM, &game.highScores, sizeof game.highScores);

    // Both values index tables, so a damaged file may not hand them on as they are.
    const int32_t difficulty = game.settings.throwDifficulty;
    game.highScoreIndex = inRange(difficulty, 1, 8) ? difficulty - 1 : 0;
    const int32_t drawer = game.match.drawerState;
    restoreDrawerPositions(inRange(drawer, 0, 4) ? drawer : 0);

    return matchRead && tableRead;
}

bool saveGameFiles() {
    game.match.drawerState = game.laneView.drawerState;
    const bool matchWritten =
        writeDataFile(FILE_NUMBER, MATCH_STEM, &game.match, sizeof game.match);
    const bool tableWritten =
        writeDataFile(FILE_NUMBER, HIGH_SCORE_STEM, &game.highScores, sizeof game.highScores);
    return matchWritten && tableWritten;
}

bool loadSettings() {
    return readDataFile(FILE_NUMBER, SETTINGS_STEM, &game.settings, sizeof game.settings);
}

bool saveSettings() {
    return writeDataFile(FILE_NUMBER, SETTINGS_STEM, &game.settings, sizeof game.settings);
}

bool scoreSheetInRange(const ScoreSheet& sheet) {
    if (!inRange(sheet.ballInFrame, 1, 3) || !inRange(sheet.frame, 1, 11) ||
        !inRange(sheet.marksShown, 0, 22) || !inRange(sheet.framesShown, 0, 11) ||
        !isFlag(sheet.finished)) {
        return false;
    }
    for (int32_t mark : sheet.marks) {
        if (!inRange(mark, 0, MARK_NONE) && mark != MARK_STRIKE_SLOT) {
            return false;
        }
    }
    for (int32_t pins : sheet.framePins) {
        if (!inRange(pins, 0, 30)) {
            return false;
        }
    }
    for (int32_t total : sheet.totals) {
        if (!inRange(total, 0, 300) && total != TOTAL_UNKNOWN) {
            return false;
        }
    }
    return true;
}

bool matchRecordInRange(const MatchRecord& match) {
    if (!isFlag(match.matchOver) || !isFlag(match.vsComputer) || !isFlag(match.awaitingThrow) ||
        !isFlag(match.awaitingContinue)) {
        return false;
    }
    if (!inRange(match.playerCount, 1, 2) ||
        !inRange(match.currentPlayer, 0, match.playerCount - 1)) {
        return false;
    }
    if (match.vsComputer && match.playerCount != 2) {
        return false;
    }
    for (const ScoreSheet& sheet : match.sheets) {
        if (!scoreSheetInRange(sheet)) {
            return false;
        }
    }
    for (int32_t pin : match.pins) {
        if (!inRange(pin, 0, 1)) {
            return false;
        }
    }
    return lettersInRange(match.initials) && inRange(match.drawerState, 0, 4);
}

bool settingsInRange(const Settings& settings) {
    // animationSpeed is left out: the tick period clamps it and stores it back.
    return inRange(settings.volume, 1, 8) && inRange(settings.laneOil, 1, 8) &&
           inRange(settings.opponentDifficulty, 1, 8) && inRange(settings.throwDifficulty, 1, 8);
}

bool highScoreEntryInRange(const HighScoreEntry& entry) {
    return scoreSheetInRange(entry.games[0]) && scoreSheetInRange(entry.games[1]) &&
           lettersInRange(entry.gameInitials);
}
