/*
 * Lets one game at a time hold a Unix socket: the process that binds the path is the first, and a
 * later one connects to it and learns that it is the second. claimInstance sets the path and
 * listener that the other calls share, so it comes first. The first game then polls
 * instanceRaiseRequested, and releaseInstance closes the listener and removes the socket file.
 */
#include "platform/sdl/sdl_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int listener = -1;
std::string socketPath;

std::string chooseSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        return std::string(runtime) + "/zandrel.sock";
    }
    return "/tmp/zandrel-" + std::to_string(getuid()) + ".sock";
}

bool fillAddress(sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (socketPath.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    return true;
}

// Asks a running game to come forward; false when none answers.
bool askRunningGame(const sockaddr_un& address) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) {
        return false;
    }
    const bool answered =
        connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (answered) {
        const char request[] = "raise\n";
        [[maybe_unused]] const ssize_t sent = write(client, request, sizeof request - 1);
    }
    close(client);
    return answered;
}

} // namespace

InstanceClaim claimInstance() {
    socketPath = chooseSocketPath();
    sockaddr_un address;
    if (!fillAddress(address)) {
        return InstanceClaim::Unknown;
    }
    // The second pass binds again once a stale socket file has been removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            return InstanceClaim::Unknown;
        }
        // The mask keeps the new socket file to its owner; it is process-wide, so it is put back
        // at once.
        const mode_t previous = umask(0077);
        const bool bound =
            bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        umask(previous);
        if (bound && listen(listener, 4) == 0) {
            return InstanceClaim::First;
        }
        // Saved first, since close may change errno.
        const int error = errno;
        close(listener);
        listener = -1;
        if (error != EADDRINUSE) {
            return InstanceClaim::Unknown;
        }
        if (askRunningGame(address)) {
            return InstanceClaim::Second;
        }
        // Left behind by a game that ended without tidying up.
        unlink(socketPath.c_str());
    }
    return InstanceClaim::Unknown;
}

bool instanceRaiseRequested() {
    if (listener < 0) {
        return false;
    }
    // The listener is non-blocking, so this returns at once when nobody waits; the connection
    // itself is the request, and its text is not read.
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return false;
    }
    close(client);
    return true;
}

void releaseInstance() {
    if (listener >= 0) {
        close(listener);
        listener = -1;
        unlink(socketPath.c_str());
    }
}
