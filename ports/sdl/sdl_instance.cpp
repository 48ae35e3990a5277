/*
 * Decides which start is the first by binding a Unix stream socket at a per-user path: the process
 * that binds it listens, and one that finds the address taken connects to it instead. The claim,
 * the polling and the release share the path and the listening descriptor, so claimInstance has to
 * come first. While listener is -1 the other two do nothing.
 */
#include "ports/sdl/sdl_instance.h"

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
    // The user id keeps the sockets of different users apart in the shared /tmp.
    return "/tmp/zandrel-" + std::to_string(getuid()) + ".sock";
}

bool fillAddress(sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused rather than cut short.
    if (socketPath.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    return true;
}

// Whether the other end of a connection is a process of this same user.
bool peerIsThisUser(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == getuid();
}

enum class Answer { None, ThisUser, OtherUser };

// Asks a running game to come forward. Only a game of this user counts: a
// socket that another user put in our place must not stop this game.
Answer askRunningGame(const sockaddr_un& address) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) {
        return Answer::None;
    }
    Answer answer = Answer::None;
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        answer = peerIsThisUser(client) ? Answer::ThisUser : Answer::OtherUser;
    }
    if (answer == Answer::ThisUser) {
        const char request[] = "raise\n";
        [[maybe_unused]] const ssize_t sent = write(client, request, sizeof request - 1);
    }
    close(client);
    return answer;
}

} // namespace

InstanceClaim claimInstance() {
    socketPath = chooseSocketPath();
    sockaddr_un address;
    if (!fillAddress(address)) {
        return InstanceClaim::Unknown;
    }
    // The second attempt is for binding again once a leftover socket file has been unlinked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            return InstanceClaim::Unknown;
        }
        // The mask leaves the socket file to its owner alone; it holds for the whole process, so
        // it is put back straight after bind.
        const mode_t previous = umask(0077);
        const bool bound =
            bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        umask(previous);
        if (bound && listen(listener, 4) == 0) {
            return InstanceClaim::First;
        }
        // Kept before close, which may overwrite errno.
        const int error = errno;
        close(listener);
        listener = -1;
        if (error != EADDRINUSE) {
            return InstanceClaim::Unknown;
        }
        const Answer answer = askRunningGame(address);
        if (answer == Answer::ThisUser) {
            return InstanceClaim::Second;
        }
        if (answer == Answer::OtherUser) {
            return InstanceClaim::Unknown;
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
    // The listener does not block, so this fails at once when nobody waits. Connecting is itself
    // the signal: the request's text is not read.
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return false;
    }
    const bool fromThisUser = peerIsThisUser(client);
    close(client);
    return fromThisUser;
}

void releaseInstance() {
    // Only the process that listens removes the socket file, and a repeated call finds -1 and does
    // nothing.
    if (listener >= 0) {
        close(listener);
        listener = -1;
        unlink(socketPath.c_str());
    }
}
