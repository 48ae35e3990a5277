// Whole-file reads and writes, the crash-safe saving of several files as one
// set, the lock on the data folder, and the directory of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Why a file operation failed: an errno value, or NOT_A_REGULAR_FILE when the
// name belongs to a directory, a FIFO, a device or a socket.
constexpr int NOT_A_REGULAR_FILE = -1;
// The words for a failure code, as the system words its errors.
std::string fileErrorText(int error);

// Reads up to size bytes straight into data; returns the number read, or -1
// when the file cannot be opened, is not a regular file, or a read fails, with
// error (when given) saying why: ENOENT only when nothing has the name. A
// short file has still overwritten the start of data. Never blocks on a FIFO.
long readWholeFile(const char* path, void* data, size_t size, int* error = nullptr);

// Replaces the file with size bytes so that an interrupted write never loses the
// old contents: the bytes go to a temporary file in the same directory, reach
// the disk, and only then take the old file's name. True only when every byte
// reached the disk; on failure the old file (or none) stays as it was, and
// error (when given) says why. A name held by anything but a regular file is
// never replaced.
bool writeWholeFile(const char* path, const void* data, size_t size, int* error = nullptr);

// The same for a file that holds a secret: made readable and writable by its
// owner alone (0600) from its first byte on.
bool writePrivateFile(const char* path, const void* data, size_t size, int* error = nullptr);

// Removes a saved file that is no longer wanted (a regular file only; none
// there is no failure) and makes its going durable, counted as a save so
// that a copy of the folder kept elsewhere follows.
bool removeSavedFile(const char* path, int* error = nullptr);

// Writes all of size bytes to fd, riding out short writes and interruptions;
// false, with errno saying why, when the system refuses.
bool writeAll(int fd, const void* data, size_t size);

// A regular file held open for reads at any offset, from several threads at once.
struct ReadableFile {
    int fd;
    size_t size; // its size when it was opened
};
// Opens a regular file for reading without waiting on a FIFO in its place.
// False when it cannot: error is then ENOENT for a missing file, another errno
// value, or NOT_A_REGULAR_FILE.
bool openReadableFile(const char* path, ReadableFile& file, int& error);
// Copies up to count bytes at offset into out, riding out interruptions; the
// number copied (0 at the end), or -1 when the read fails.
long readFileAt(const ReadableFile& file, void* out, size_t count, size_t offset);
void closeReadableFile(ReadableFile& file);

// What a file was when it was looked at: any write to it changes one of these.
struct FileStamp {
    uint64_t size;
    int64_t modifiedNs; // the last change of its contents, in ns since 1970
    uint64_t inode;
    uint64_t device;
    bool operator==(const FileStamp&) const = default;
};

// Adds bytes after the last whole line of a file of lines that only grows,
// creating it when missing, never waiting on a FIFO and never following a
// link. plan is shown the file's bytes up to the end of its last line ended by
// a newline (mapped, so only the bytes it reads are read from the disk), the
// bytes after it (a last line without its newline) and the file's stamp; it
// sets the bytes to add and whether that last line stays (lastLineStays), and
// returns 0 to go on, or a code that refuses the append, which then becomes
// error. With nothing to add the file is left as it was; otherwise a last line
// without its newline is cut away first, or, when it stays, given its newline,
// and the bytes reach the disk (and a new file's name its directory) before it
// returns true, counted as one save, with written (when given) the file's stamp
// after the write. False with error set to an errno value, NOT_A_REGULAR_FILE,
// or plan's code.
using LineFilePlan =
    std::function<int(std::string_view whole, std::string_view last, const FileStamp& stamp,
                      std::string& bytes, bool& lastLineStays)>;
bool appendToLineFile(const char* path, const LineFilePlan& plan, int& error,
                      FileStamp* written = nullptr);

// Replaces a file that can always be made again from others (a cache), with
// no wait for the disk: through a new temporary file of its own renamed onto
// it, so that a reader sees the old bytes or the new, but a crash may leave it
// old, cut short or missing. A name held by anything but a regular file is
// never replaced. False when it cannot be written.
bool replaceCacheFile(const char* path, const void* data, size_t size);
// Makes the names just made or replaced in path's directory durable; false
// (error, when given, says why) when the directory cannot be synced.
bool syncDirectoryOf(const char* path, int* error = nullptr);

// One file of a set that is saved together.
struct FileWrite {
    const char* path;
    const void* data;
    size_t size;
};

// Saves every file of the set, or none of them, whatever moment a crash or a
// power cut strikes:
//  1. each file's bytes go whole to a temporary file of its own and reach the disk;
//  2. a journal naming every temporary file, its size and the name it takes is
//     saved with writeWholeFile: the moment its name appears the set counts as
//     saved;
//  3. each temporary file is renamed onto its file, the directory synced, and
//     the journal removed.
// A crash before step 2 leaves the old set (its temporary files are removed at
// the next start); a crash after it is completed by finishInterruptedSave at
// the next start. All files and the journal live in one directory. On failure
// error says why and failedPath names the file at fault (the first of the set
// when the journal or the directory failed).
// At most eight files, and nothing is allocated.
bool writeFileSet(const FileWrite* files, size_t count, const char* journalPath, int* error,
                  const char** failedPath);

// Completes a set whose journal survived a crash: every temporary file it
// names that is still there, whole, takes its file's name; then the journal
// goes. Only a journal that ends with its newline, names only targets (plain
// names in the journal's directory), each once and each from a temporary file
// of its own, is obeyed; any other is removed without applying any of it
// (Refused). Nothing happens without a journal (Absent), nor to one that is
// there but cannot be read (Unreadable, error says why). Only while the folder
// is locked.
enum class JournalOutcome { Absent, Completed, Refused, Unreadable };
JournalOutcome finishInterruptedSave(const char* journalPath, const char* const* targets,
                                     size_t count, int* error);

// Removes the temporary files an interrupted save left in directory: regular
// files named "." + one of names + "." + a suffix of ours + ".tmp", and
// nothing else. Only while the folder is locked.
void removeStaleTemporaries(const char* directory, const char* const* names, size_t count);

// A test seam in the writer: called before each step of a write with the file
// the step works on. A hook that returns an errno value makes that step fail
// with it; one that ends the process shows what a crash at that step leaves.
enum class FileStep { Create, Write, Sync, Close, Rename, SyncDirectory, Remove };
using FileStepHook = int (*)(FileStep step, const char* path);
void setFileStepHook(FileStepHook hook);
// The same seam for reads: a hook that returns an errno value for a path makes
// reading that file fail with it.
using FileReadHook = int (*)(const char* path);
void setFileReadHook(FileReadHook hook);

// Takes an exclusive advisory lock (flock, without waiting) on the file at
// path, made when missing: never through a symbolic link, never on anything
// but a regular file, and never on a file that another holder removed
// meanwhile. The open descriptor, held until it is closed (a holder removes
// the file first, as releaseDataFolder does), or -1 with error set: EWOULDBLOCK
// when another process holds it, NOT_A_REGULAR_FILE, or the errno of the open.
int takeFileLock(const std::string& path, int* error);

// Takes the advisory lock on .zdlock that keeps every other game out of the
// data folder and holds it until the process ends or releaseDataFolder, which
// removes the file again. False when another process holds it (error is then
// EWOULDBLOCK) or the lock file cannot be opened.
bool lockDataFolder(const char* directory, int* error);
void releaseDataFolder();
bool dataFolderLocked();

// Creates directory and any missing parents; true when it then exists.
bool makeDirectories(const std::string& directory, int* error);

// The data folder, made when missing. False, said in one line on standard
// error, when the path cannot be a folder (a file stands there, or the
// folder cannot be made): the game then ends at once rather than play on
// with every save failing.
bool prepareDataFolder(const std::string& directory);

// The directory of a program path: everything up to and including its last
// '/', or "/" alone when there is no '/' after the first character.
std::string programDirectoryOf(std::string_view programPath);

// The directory of the running program, or "./" when it cannot be found.
std::string runningProgramDirectory();

// A folder as messages name it: without the separator the game keeps at its
// end ("/" stays "/").
std::string folderInMessages(std::string folder);

// Where the saved files live when no folder is asked for. Beside the program
// when it runs from its build tree (CMake's CMakeCache.txt beside it) or is a
// portable copy (a file named "portable" beside it); otherwise, an installed
// copy, in the user's data folder: $XDG_DATA_HOME/zandrel/, by default
// ~/.local/share/zandrel/ ("./" without a home). Ends with a '/'.
std::string defaultSavesFolder();

// How many saves have reached the disk in this run: every whole file, every
// set and every history line. A binding that keeps the data folder elsewhere as
// well (the page copies it into the browser's storage) copies it again when the
// count moves, so that a save never waits for the page to be closed.
uint32_t filesSavedCount();
// Of those, the lines added by appendToLineFile (the history's): a copy that
// keeps such a file apart copies it again only when this count moves.
uint32_t linesSavedCount();

// Failed saves, each told once on standard error as
// "zandrel: could not save NAME in DIRECTORY: REASON" and counted, so that the
// run can end with a failure status and the window can show the last one.
void reportFailedSave(const std::string& path, int error);
int failedSaveCount();
// The messages of every failed save since the last forgetFailedSaves, without
// the program's name, oldest first.
std::vector<std::string> failedSaveMessages();
void forgetFailedSaves();

// Everything the writer keeps for the run: the lock on the data folder, the
// saves counted, the failures told and the test seam. A game played on a
// scratch copy of the area sets it aside (the writer then starts with no lock
// and nothing counted) and puts it back after, so that nothing the scratch
// game does is held, counted or told as the player's.
struct FileWriterState {
    int lockFd;
    std::string lockPath;
    uint32_t savedCount;
    std::vector<std::string> failures;
    FileStepHook stepHook;
};
FileWriterState setAsideFileWriter();
void restoreFileWriter(FileWriterState state);
