#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

FileStepHook stepHook = nullptr;
FileReadHook readHook = nullptr;
int lockFd = -1;
uint32_t savedCount = 0; // saves that reached the disk in this run
uint32_t savedLines = 0; // of which lines added to a file of lines
std::string lockPath;
std::vector<std::string> failures;

void noteFileSaved() {
    ++savedCount;
}

// Saving allocates nothing, so that a save in the middle of play keeps the
// game free of allocations: every name lives in a fixed buffer.
constexpr size_t PATH_CAPACITY = 4096;
struct Path {
    char text[PATH_CAPACITY];
};

// The seam: 0 lets the step run, anything else is the errno it fails with.
int injected(FileStep step, const char* path) {
    return stepHook != nullptr ? stepHook(step, path) : 0;
}

// Fails the step with err, as the system call would have.
bool fail(int err, int* error) {
    if (error != nullptr) {
        *error = err;
    }
    return false;
}

// The length of path's directory part, its trailing '/' included (0 for none).
size_t directoryLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// The directory of path, or "." for the current one.
void directoryOf(const char* path, Path& out) {
    const size_t length = directoryLength(path);
    if (length == 0) {
        std::memcpy(out.text, ".", 2);
        return;
    }
    std::memcpy(out.text, path, length);
    out.text[length] = '\0';
}

} // namespace

bool writeAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool syncDirectoryOf(const char* path, int* error) {
    Path directory;
    directoryOf(path, directory);
    if (const int err = injected(FileStep::SyncDirectory, directory.text); err != 0) {
        return fail(err, error);
    }
    const int fd = ::open(directory.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return fail(errno, error);
    }
    // Some file systems cannot sync a directory; the rename is then as safe as
    // that file system makes it.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int err = errno;
    ::close(fd);
    return ok || fail(err, error);
}

namespace {

// A name that something else than a regular file holds is never replaced: a
// symbolic link (even one to nothing) is looked at, never followed.
bool replaceable(const char* path, int* error) {
    struct stat st {};
    if (::lstat(path, &st) != 0) {
        return true; // nothing there yet
    }
    return S_ISREG(st.st_mode) || fail(NOT_A_REGULAR_FILE, error);
}

// Why an open without following links failed: a link in the file's place is
// no regular file.
int openError(const char* path) {
    const int err = errno;
    struct stat st {};
    return err == ELOOP && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) ? NOT_A_REGULAR_FILE
                                                                          : err;
}

// Six letters or digits from the system's random source, so that a temporary
// name never meets one a dead process left behind.
void randomSuffix(char (&suffix)[7]) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getentropy(bytes, sizeof bytes) != 0) {
        // Without the random source the clock and the process still differ.
        const auto mix = static_cast<unsigned long>(::getpid()) * 2654435761UL ^
                         static_cast<unsigned long>(::time(nullptr));
        for (size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
        }
    }
    for (size_t i = 0; i < sizeof bytes; ++i) {
        suffix[i] = letters[bytes[i] % (sizeof letters - 1)];
    }
    suffix[6] = '\0';
}

// Makes a new temporary file beside path, under a name nothing else had (so
// that nothing already there, a link, a FIFO or another name of a file
// elsewhere, is ever opened), and opens it for writing: the descriptor, or -1
// with error set. faults: the writer's test hook may fail the step.
int createTemporary(const char* path, Path& temporary, int* error, bool faults,
                    mode_t mode = 0666) {
    const size_t split = directoryLength(path);
    const char* base = path + split;
    if (*base == '\0') {
        fail(EISDIR, error);
        return -1;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[7];
        randomSuffix(suffix);
        const int n = std::snprintf(temporary.text, sizeof temporary.text, "%.*s.%s.%s.tmp",
                                    static_cast<int>(split), path, base, suffix);
        if (n < 0 || static_cast<size_t>(n) >= sizeof temporary.text) {
            fail(ENAMETOOLONG, error);
            return -1;
        }
        if (const int err = faults ? injected(FileStep::Create, temporary.text) : 0; err != 0) {
            fail(err, error);
            return -1;
        }
        const int fd =
            ::open(temporary.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) {
                fail(errno, error);
            }
            return fd;
        }
    }
    fail(EEXIST, error);
    return -1;
}

// Puts the bytes into a new temporary file beside path, on the disk and closed.
bool writeTemporary(const char* path, const void* data, size_t size, Path& temporary, int* error,
                    mode_t mode = 0666) {
    const int fd = createTemporary(path, temporary, error, true, mode);
    if (fd < 0) {
        return false;
    }
    int err = injected(FileStep::Write, temporary.text);
    if (err == 0 && !writeAll(fd, data, size)) {
        err = errno;
    }
    if (err == 0) {
        err = injected(FileStep::Sync, temporary.text);
    }
    if (err == 0 && ::fsync(fd) != 0) {
        err = errno;
    }
    if (err == 0) {
        err = injected(FileStep::Close, temporary.text);
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(temporary.text);
        return fail(err, error);
    }
    return true;
}

bool renameOnto(const char* from, const char* to, int* error) {
    if (const int err = injected(FileStep::Rename, to); err != 0) {
        return fail(err, error);
    }
    return std::rename(from, to) == 0 || fail(errno, error);
}

// Whether name is one of our temporary files for target: "." + target + "." +
// a suffix of ours + ".tmp". Our suffixes are letters and digits, or an older
// process number and attempt joined by '-'.
bool temporaryOf(const std::string& name, const std::string& target) {
    const std::string head = "." + target + ".";
    const std::string tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    bool ours = middle.size() <= 24;
    for (char ch : middle) {
        ours = ours && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-');
    }
    return ours;
}

bool regularFileOfSize(const std::string& path, long long size) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<long long>(st.st_size) == size;
}

} // namespace

std::string fileErrorText(int error) {
    if (error == NOT_A_REGULAR_FILE) {
        return "Not a regular file";
    }
    return std::strerror(error);
}

long readWholeFile(const char* path, void* data, size_t size, int* error) {
    if (const int err = readHook != nullptr ? readHook(path) : 0; err != 0) {
        fail(err, error);
        return -1;
    }
    // Opened without blocking, so that a FIFO in the file's place cannot hold
    // the game; only a regular file is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(errno, error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : NOT_A_REGULAR_FILE;
        ::close(fd);
        fail(err, error);
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (err != 0) {
        fail(err, error);
        return -1;
    }
    return static_cast<long>(done);
}

bool openReadableFile(const char* path, ReadableFile& file, int& error) {
    // Without waiting: a pipe in the file's place would hold the open until
    // something wrote to it. Only a regular file is read.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = NOT_A_REGULAR_FILE;
        ::close(fd);
        return false;
    }
    file = ReadableFile{fd, static_cast<size_t>(info.st_size)};
    return true;
}

long readFileAt(const ReadableFile& file, void* out, size_t count, size_t offset) {
    while (true) {
        const ssize_t got = ::pread(file.fd, out, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

void closeReadableFile(ReadableFile& file) {
    if (file.fd >= 0) {
        ::close(file.fd);
    }
    file.fd = -1;
}

namespace {

FileStamp stampOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_dev)};
}

} // namespace

bool appendToLineFile(const char* path, const LineFilePlan& plan, int& error, FileStamp* written) {
    // Without blocking, so that a FIFO in the file's place cannot hold the
    // game, and without following a link, which would write outside the folder.
    const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = openError(path);
        return false;
    }
    const auto refuse = [&](int why) {
        error = why;
        ::close(fd);
        return false;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return refuse(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return refuse(NOT_A_REGULAR_FILE);
    }
    const size_t size = static_cast<size_t>(info.st_size);
    size_t whole = 0; // up to the end of the last whole line
    std::string bytes;
    bool lastLineStays = false;
    int verdict = 0;
    if (size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            return refuse(errno);
        }
        const char* data = static_cast<const char*>(map);
        const char* lastNewline = static_cast<const char*>(memrchr(data, '\n', size));
        whole = lastNewline ? static_cast<size_t>(lastNewline - data) + 1 : 0;
        verdict = plan(std::string_view(data, whole), std::string_view(data + whole, size - whole),
                       stampOf(info), bytes, lastLineStays);
        ::munmap(map, size);
    } else {
        verdict = plan(std::string_view(), std::string_view(), stampOf(info), bytes, lastLineStays);
    }
    if (verdict != 0) {
        return refuse(verdict);
    }
    if (bytes.empty()) {
        ::close(fd);
        return true;
    }
    if (lastLineStays && whole < size) {
        bytes.insert(bytes.begin(), '\n'); // the kept line's newline, then the new lines
        whole = size;
    }
    if (whole < size && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
        return refuse(errno);
    }
    if (::lseek(fd, static_cast<off_t>(whole), SEEK_SET) < 0 ||
        !writeAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
        return refuse(errno);
    }
    if (written != nullptr) {
        struct stat after {};
        *written = ::fstat(fd, &after) == 0 ? stampOf(after) : FileStamp{};
    }
    if (::close(fd) != 0) {
        error = errno;
        return false;
    }
    if (size == 0) {
        syncDirectoryOf(path);
    }
    noteFileSaved();
    ++savedLines;
    return true;
}

bool replaceCacheFile(const char* path, const void* data, size_t size) {
    if (!replaceable(path, nullptr)) {
        return false;
    }
    // What a writer killed between its write and its rename left goes first.
    const std::string directory(path, directoryLength(path));
    const char* name = path + directory.size();
    removeStaleTemporaries(directory.c_str(), &name, 1);
    Path temporary;
    const int fd = createTemporary(path, temporary, nullptr, false);
    if (fd < 0) {
        return false;
    }
    const bool wrote = writeAll(fd, data, size);
    if (::close(fd) != 0 || !wrote || ::rename(temporary.text, path) != 0) {
        ::unlink(temporary.text);
        return false;
    }
    return true;
}

// writeWholeFile without counting the save, for the set's journal, which is
// one step of its set's save.
static bool replaceWholeFile(const char* path, const void* data, size_t size, int* error,
                             mode_t mode = 0666) {
    if (!replaceable(path, error)) {
        return false;
    }
    Path temporary;
    if (!writeTemporary(path, data, size, temporary, error, mode)) {
        return false;
    }
    if (!renameOnto(temporary.text, path, error)) {
        ::unlink(temporary.text);
        return false;
    }
    return syncDirectoryOf(path, error);
}

bool writeWholeFile(const char* path, const void* data, size_t size, int* error) {
    if (!replaceWholeFile(path, data, size, error)) {
        return false;
    }
    noteFileSaved();
    return true;
}

bool writePrivateFile(const char* path, const void* data, size_t size, int* error) {
    if (!replaceWholeFile(path, data, size, error, 0600)) {
        return false;
    }
    noteFileSaved();
    return true;
}

bool removeSavedFile(const char* path, int* error) {
    struct stat info {};
    if (::lstat(path, &info) != 0) {
        return errno == ENOENT || fail(errno, error);
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(NOT_A_REGULAR_FILE, error);
    }
    if (::unlink(path) != 0 && errno != ENOENT) {
        return fail(errno, error);
    }
    if (!syncDirectoryOf(path, error)) {
        return false;
    }
    noteFileSaved();
    return true;
}

bool writeFileSet(const FileWrite* files, size_t count, const char* journalPath, int* error,
                  const char** failedPath) {
    constexpr size_t MOST = 8;
    if (count == 0 || count > MOST) {
        *failedPath = journalPath;
        return fail(E2BIG, error);
    }
    Path temporaries[MOST];
    auto removeTemporaries = [&](size_t made) {
        for (size_t i = 0; i < made; ++i) {
            ::unlink(temporaries[i].text);
        }
    };

    // 1. Every file's bytes whole on the disk under a temporary name.
    char journal[MOST * 2 * 300] = {};
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* path = files[i].path;
        if (!replaceable(path, error) ||
            !writeTemporary(path, files[i].data, files[i].size, temporaries[i], error)) {
            removeTemporaries(i);
            *failedPath = path;
            return false;
        }
        const int n =
            std::snprintf(journal + used, sizeof journal - used, "%zu %s %s\n", files[i].size,
                          temporaries[i].text + directoryLength(temporaries[i].text),
                          path + directoryLength(path));
        if (n < 0 || static_cast<size_t>(n) >= sizeof journal - used) {
            removeTemporaries(i + 1);
            *failedPath = path;
            return fail(ENAMETOOLONG, error);
        }
        used += static_cast<size_t>(n);
    }

    // 2. The journal: from here on the set is saved.
    // A journal or a directory that fails is told as the set's first file: that
    // is what the player did not get saved.
    if (!replaceWholeFile(journalPath, journal, used, error)) {
        removeTemporaries(count);
        *failedPath = files[0].path;
        return false;
    }

    // 3. Each file takes its new contents. Should a rename fail now, the
    // journal stays, and the next start completes the set.
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        if (!renameOnto(temporaries[i].text, files[i].path, error) && ok) {
            *failedPath = files[i].path;
            ok = false;
        }
    }
    if (!ok) {
        return false;
    }
    if (!syncDirectoryOf(journalPath, error)) {
        *failedPath = files[0].path;
        return false;
    }
    // A journal whose files have all moved is harmless: the next start finds
    // none of them and only removes it.
    if (injected(FileStep::Remove, journalPath) == 0) {
        ::unlink(journalPath);
    }
    noteFileSaved();
    return true;
}

JournalOutcome finishInterruptedSave(const char* journalPath, const char* const* targets,
                                     size_t count, int* error) {
    char text[8192]; // more than the longest journal writeFileSet writes
    int readError = 0;
    const long length = readWholeFile(journalPath, text, sizeof text, &readError);
    if (length < 0 && readError == ENOENT) {
        return JournalOutcome::Absent;
    }
    if (length < 0 && readError != NOT_A_REGULAR_FILE) {
        fail(readError, error);
        return JournalOutcome::Unreadable;
    }
    const std::string directory(journalPath, directoryLength(journalPath));
    struct Move {
        std::string from;
        std::string to;
        long long size;
    };
    std::vector<Move> moves;
    // A journal is written whole, each line "SIZE TEMPORARY NAME" ending with its
    // newline, and names only the set's own files, each from a temporary file of
    // its own. Anything else (cut short, crafted, or not ours) applies nothing.
    bool whole =
        length > 0 && static_cast<size_t>(length) < sizeof text && text[length - 1] == '\n';
    const std::string journal(text, whole ? static_cast<size_t>(length) : 0);
    size_t at = 0;
    while (whole && at < journal.size()) {
        const size_t end = journal.find('\n', at);
        const std::string line = journal.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos || first == 0 || first > 18 ||
            line.find(' ', second + 1) != std::string::npos) {
            whole = false;
            break;
        }
        const std::string size = line.substr(0, first);
        const std::string from = line.substr(first + 1, second - first - 1);
        const std::string to = line.substr(second + 1);
        bool known = false;
        for (size_t i = 0; i < count; ++i) {
            known = known || to == targets[i];
        }
        for (const Move& m : moves) {
            known = known && m.to != directory + to;
        }
        if (!known || size.find_first_not_of("0123456789") != std::string::npos ||
            !temporaryOf(from, to)) {
            whole = false;
            break;
        }
        moves.push_back({directory + from, directory + to, std::stoll(size)});
    }
    // A temporary file that is still there must be whole; one that has gone
    // was moved before the crash.
    for (const Move& m : moves) {
        if (::access(m.from.c_str(), F_OK) == 0 && !regularFileOfSize(m.from, m.size)) {
            whole = false;
        }
    }
    if (whole) {
        for (const Move& m : moves) {
            if (::access(m.from.c_str(), F_OK) == 0) {
                std::rename(m.from.c_str(), m.to.c_str());
            }
        }
        syncDirectoryOf(journalPath, nullptr);
    }
    ::unlink(journalPath);
    return whole ? JournalOutcome::Completed : JournalOutcome::Refused;
}

void removeStaleTemporaries(const char* directory, const char* const* names, size_t count) {
    DIR* d = ::opendir(*directory != '\0' ? directory : ".");
    if (d == nullptr) {
        return;
    }
    const std::string prefix = directory;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        for (size_t i = 0; i < count; ++i) {
            struct stat st {};
            if (temporaryOf(name, names[i]) && ::lstat((prefix + name).c_str(), &st) == 0 &&
                S_ISREG(st.st_mode)) {
                stale.push_back(prefix + name);
                break;
            }
        }
    }
    ::closedir(d);
    for (const std::string& path : stale) {
        ::unlink(path.c_str());
    }
}

void setFileStepHook(FileStepHook hook) {
    stepHook = hook;
}

void setFileReadHook(FileReadHook hook) {
    readHook = hook;
}

int takeFileLock(const std::string& path, int* error) {
    // The holder removes the file when it lets go, so a lock taken on a file
    // that has meanwhile lost its name holds nothing: try again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            fail(openError(path.c_str()), error);
            return -1;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            fail(NOT_A_REGULAR_FILE, error);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            fail(err, error);
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return fd;
        }
        ::close(fd);
    }
    fail(EAGAIN, error);
    return -1;
}

bool lockDataFolder(const char* directory, int* error) {
    releaseDataFolder();
    lockPath = std::string(directory) + ".zdlock";
    lockFd = takeFileLock(lockPath, error);
    return lockFd >= 0;
}

void releaseDataFolder() {
    if (lockFd >= 0) {
        // Removed while still held, so the folder keeps only the saved files.
        ::unlink(lockPath.c_str());
        ::close(lockFd);
        lockFd = -1;
    }
}

bool dataFolderLocked() {
    return lockFd >= 0;
}

bool makeDirectories(const std::string& directory, int* error) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (std::filesystem::is_directory(directory, ec)) {
        return true;
    }
    return fail(ec ? ec.value() : ENOTDIR, error);
}

bool prepareDataFolder(const std::string& directory) {
    int error = 0;
    if (makeDirectories(directory, &error)) {
        return true;
    }
    std::fprintf(stderr, "zandrel: cannot keep the saved files in %s: %s\n", directory.c_str(),
                 std::strerror(error));
    return false;
}

std::string programDirectoryOf(std::string_view programPath) {
    const size_t slash = programPath.rfind('/');
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return std::string(programPath.substr(0, slash + 1));
}

std::string runningProgramDirectory() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "./";
    }
    return programDirectoryOf(std::string_view(path, static_cast<size_t>(n)));
}

std::string defaultSavesFolder() {
    const std::string program = runningProgramDirectory();
    for (const char* marker : {"portable", "CMakeCache.txt"}) {
        if (::access((program + marker).c_str(), F_OK) == 0) {
            return program;
        }
    }
    // As the desktop's base directories say: an absolute $XDG_DATA_HOME, else
    // ~/.local/share.
    std::string base;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else if (home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        return "./";
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base + "zandrel/";
}

std::string folderInMessages(std::string folder) {
    if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

void reportFailedSave(const std::string& path, int error) {
    const size_t split = directoryLength(path.c_str());
    const std::string directory = folderInMessages(split == 0 ? "." : path.substr(0, split));
    failures.push_back("could not save " + path.substr(split) + " in " + directory + ": " +
                       fileErrorText(error));
    std::fprintf(stderr, "zandrel: %s\n", failures.back().c_str());
}

uint32_t filesSavedCount() {
    return savedCount;
}

uint32_t linesSavedCount() {
    return savedLines;
}

int failedSaveCount() {
    return static_cast<int>(failures.size());
}

std::vector<std::string> failedSaveMessages() {
    return failures;
}

FileWriterState setAsideFileWriter() {
    FileWriterState state{lockFd, std::move(lockPath), savedCount, std::move(failures), stepHook};
    lockFd = -1;
    lockPath.clear();
    savedCount = 0;
    failures.clear();
    stepHook = nullptr;
    return state;
}

void restoreFileWriter(FileWriterState state) {
    lockFd = state.lockFd;
    lockPath = std::move(state.lockPath);
    savedCount = state.savedCount;
    failures = std::move(state.failures);
    stepHook = state.stepHook;
}

void forgetFailedSaves() {
    failures.clear();
}
