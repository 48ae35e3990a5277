#include "sim/saved_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "sim/ball_log.h"
#include "sim/upcalls.h"

namespace {

constexpr const char* MATCH_STEM = "zdsave";
constexpr const char* HIGH_SCORE_STEM = "zdhs";
constexpr const char* SETTINGS_STEM = "zdprefs";
constexpr int FILE_NUMBER = 0;
// The journal of the match's set of files (see saveGameFiles).
constexpr const char* JOURNAL_STEM = "zdsave";
constexpr const char* JOURNAL_TAIL = ".set";

constexpr size_t NAME_CAPACITY = sizeof game.programDirectory + 16;

bool inRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// The files saved together, crash-safe, as one set: the match and whatever
// must never disagree with it. A finished game's score lives in the
// high-score table, so a crash may leave neither the match that says "over"
// without that score nor the score with a match that still lets the game be
// finished again. A further file of the same set joins by adding its line.
struct SetMember {
    const char* stem;
    void* record;
    size_t size;
};

// The balls of the games in progress (sim/ball_log.h) join the set as its
// third file whenever a game is followed.
const SetMember MATCH_SET[] = {
    {MATCH_STEM, &game.match, sizeof game.match},
    {HIGH_SCORE_STEM, &game.highScores, sizeof game.highScores},
};

// The names the match's set may give its files, the only ones its journal may name.
const char* const SET_NAMES[] = {"zdsave0.dat", "zdhs0.dat", BALLS_FILE_NAME};

// The names of every file we save, whose stale temporary files start-up removes.
const char* const SAVED_NAMES[] = {"zdsave0.dat", "zdhs0.dat", "zdprefs0.dat", "zdsave0.dat.set",
                                   BALLS_FILE_NAME};

// The slot of a saved file in game.unreadableFiles.
int32_t& unreadable(const char* stem) {
    const char* const stems[] = {MATCH_STEM, HIGH_SCORE_STEM, SETTINGS_STEM};
    size_t i = 0;
    while (i + 1 < std::size(stems) && std::strcmp(stems[i], stem) != 0) {
        ++i;
    }
    return game.unreadableFiles[i];
}

// A file that could not be read at start-up is never written in this run: its
// save is refused and told with the reason it could not be read.
bool refusedAsUnreadable(const char* stem, const char* name) {
    const int32_t error = unreadable(stem);
    if (error != 0) {
        reportFailedSave(name, error);
    }
    return error != 0;
}

bool journalName(char* name, size_t capacity) {
    if (!dataFileName(FILE_NUMBER, JOURNAL_STEM, name, capacity)) {
        return false;
    }
    const size_t length = std::strlen(name);
    if (length + std::strlen(JOURNAL_TAIL) >= capacity) {
        return false;
    }
    std::memcpy(name + length, JOURNAL_TAIL, std::strlen(JOURNAL_TAIL) + 1);
    return true;
}

// The bytes between the fields are written as zeros, whatever a loaded file held.
void clearPadding(ScoreSheet& sheet) {
    std::memset(sheet.padding, 0, sizeof sheet.padding);
}

void clearPadding() {
    MatchRecord& m = game.match;
    std::memset(m.padding0, 0, sizeof m.padding0);
    std::memset(m.padding1, 0, sizeof m.padding1);
    std::memset(m.padding2, 0, sizeof m.padding2);
    for (ScoreSheet& sheet : m.sheets) {
        clearPadding(sheet);
    }
    for (HighScoreEntry& entry : game.highScores.entries) {
        for (ScoreSheet& sheet : entry.games) {
            clearPadding(sheet);
        }
    }
}

// A save whose name cannot be built is told with the directory it was meant for.
void reportUnnamed(int number, const char* stem) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d.dat", stem, number);
    reportFailedSave(std::string(game.programDirectory) + name, ENAMETOOLONG);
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
        // No usable directory: every file operation then fails, told once here.
        game.programDirectory[0] = '\0';
        if (length > 0) {
            std::fprintf(stderr, "zandrel: the data folder %s is too long to keep the files in\n",
                         directory);
            reportFailedSave(std::string(directory) + "/", ENAMETOOLONG);
        }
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
    int error = 0;
    const long got = readWholeFile(name, record, size, &error);
    if (got < 0 && error != ENOENT) {
        // Only a missing file is missing: one that is there but unreadable
        // keeps the player's data, so the game plays on the defaults without
        // ever saving over it.
        unreadable(stem) = error;
        std::fprintf(stderr,
                     "zandrel: could not read %s in %s: %s; playing on its defaults, and it is "
                     "not saved over in this run\n",
                     name + std::strlen(game.programDirectory),
                     folderInMessages(game.programDirectory).c_str(), fileErrorText(error).c_str());
    }
    return got == static_cast<long>(size);
}

bool writeDataFile(int number, const char* stem, const void* record, size_t size) {
    char name[NAME_CAPACITY];
    if (!dataFileName(number, stem, name, sizeof name)) {
        if (game.programDirectory[0] != '\0') {
            reportUnnamed(number, stem);
        }
        return false;
    }
    if (refusedAsUnreadable(stem, name)) {
        return false;
    }
    int error = 0;
    if (!writeWholeFile(name, record, size, &error)) {
        reportFailedSave(name, error);
        return false;
    }
    return true;
}

void recoverSavedFiles() {
    if (!dataFolderLocked() || game.programDirectory[0] == '\0') {
        return;
    }
    char journal[NAME_CAPACITY];
    if (!journalName(journal, sizeof journal)) {
        return;
    }
    int error = 0;
    const JournalOutcome outcome =
        finishInterruptedSave(journal, SET_NAMES, std::size(SET_NAMES), &error);
    const char* name = journal + std::strlen(game.programDirectory);
    if (outcome == JournalOutcome::Unreadable) {
        // Like any saved file that cannot be read: kept, with the files it
        // names, for when the disk recovers.
        std::fprintf(stderr,
                     "zandrel: could not read the unfinished save %s in %s: %s; it and its "
                     "files are left as they are\n",
                     name, folderInMessages(game.programDirectory).c_str(),
                     fileErrorText(error).c_str());
        return;
    }
    if (outcome == JournalOutcome::Refused) {
        std::fprintf(stderr,
                     "zandrel: the unfinished save %s in %s is damaged or not ours: nothing of it "
                     "was applied, and it was removed\n",
                     name, folderInMessages(game.programDirectory).c_str());
    }
    removeStaleTemporaries(game.programDirectory, SAVED_NAMES, std::size(SAVED_NAMES));
}

bool loadGameFiles() {
    const bool matchRead = readDataFile(FILE_NUMBER, MATCH_STEM, &game.match, sizeof game.match);
    loadBallLogs();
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
    clearPadding();
    constexpr size_t COUNT = std::size(MATCH_SET);
    char names[COUNT][NAME_CAPACITY];
    FileWrite files[COUNT + 1];
    for (size_t i = 0; i < COUNT; ++i) {
        if (!dataFileName(FILE_NUMBER, MATCH_SET[i].stem, names[i], sizeof names[i])) {
            if (game.programDirectory[0] != '\0') {
                reportUnnamed(FILE_NUMBER, MATCH_SET[i].stem);
            }
            return false;
        }
        files[i] = {names[i], MATCH_SET[i].record, MATCH_SET[i].size};
    }
    // The set is saved whole or not at all: one file that may not be written
    // keeps every other one as it was too.
    for (size_t i = 0; i < COUNT; ++i) {
        if (refusedAsUnreadable(MATCH_SET[i].stem, names[i])) {
            return false;
        }
    }
    // The balls of the games in progress belong to this match: they join its set.
    size_t count = COUNT;
    char ballsName[NAME_CAPACITY];
    const bool named = ballsFileName(ballsName, sizeof ballsName);
    const char* balls = nullptr;
    size_t ballsSize = 0;
    const bool followed = named && ballLogsForSave(balls, ballsSize);
    if (followed) {
        files[count++] = {ballsName, balls, ballsSize};
    }
    char journal[NAME_CAPACITY];
    if (!journalName(journal, sizeof journal)) {
        reportUnnamed(FILE_NUMBER, JOURNAL_STEM);
        return false;
    }
    int error = 0;
    const char* failed = journal;
    if (!writeFileSet(files, count, journal, &error, &failed)) {
        reportFailedSave(failed, error);
        return false;
    }
    // No game is followed any more: its balls go (a regular file only), after the match that no
    // longer needs them is saved. Should a crash keep them, the next start
    // finds them finished and in the history, or not matching the match, and
    // drops them.
    struct stat info {};
    if (named && !followed && ::lstat(ballsName, &info) == 0 && S_ISREG(info.st_mode)) {
        ::unlink(ballsName);
    }
    return true;
}

bool loadSettings() {
    return readDataFile(FILE_NUMBER, SETTINGS_STEM, &game.settings, sizeof game.settings);
}

bool readSavedSettings(const std::string& folder, Settings& settings) {
    const std::string name = folder + SETTINGS_STEM + std::to_string(FILE_NUMBER) + ".dat";
    Settings saved{};
    if (readWholeFile(name.c_str(), &saved, sizeof saved) != static_cast<long>(sizeof saved) ||
        !settingsInRange(saved)) {
        return false;
    }
    settings = saved;
    return true;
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
    return lettersInRange(match.initials) && inRange(match.drawerState, 0, 4) &&
           inRange(match.throwDifficulty, 0, 8) && inRange(match.liveSeat, 0, 3);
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
