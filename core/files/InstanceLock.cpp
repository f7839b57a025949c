#include "core/files/InstanceLock.h"

#include "core/files/TextNumbers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRaiseRequest = 'R';

// False when `path` does not fit a socket address.
bool socketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

} // namespace

InstanceLock::~InstanceLock() {
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str()); // still ours: we hold the lock until below
    }
    if (fd_ >= 0)
        ::close(fd_);
}

InstanceLock::Result InstanceLock::acquire(const std::string& dataDirectory, pid_t& holder) {
    holder = 0;
    const std::string path = dataDirectory + kFileName;
    // A folder the user may not write still allows a lock on an existing file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        char text[32] = {};
        ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        if (got > 0)
            holder = static_cast<pid_t>(textToInt(std::string_view(text, got)));
        ::close(fd);
        return held ? Result::HeldByOther : Result::Unavailable;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    fd_ = fd;
    listenForRaise(dataDirectory);
    return Result::Acquired;
}

// Whatever is at the socket's path was left by an earlier holder (or put
// there by someone else): the lock is ours now, so it is replaced.
void InstanceLock::listenForRaise(const std::string& dataDirectory) {
    const std::string path = dataDirectory + kSocketName;
    sockaddr_un address;
    if (!socketAddress(path, address))
        return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    socketPath_ = path;
}

bool InstanceLock::takeRaiseRequests() {
    bool asked = false;
    for (int n = 0; n < 16 && listenFd_ >= 0; ++n) {
        int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            break;
        // The asker writes its byte before it waits; a peer that sends nothing
        // holds this thread for at most the poll's 100 ms.
        pollfd watched{peer, POLLIN, 0};
        char byte = 0;
        if (::poll(&watched, 1, 100) == 1 && ::recv(peer, &byte, 1, MSG_DONTWAIT) == 1 &&
            byte == kRaiseRequest)
            asked = true;
        ::close(peer);
    }
    return asked;
}

bool InstanceLock::askHolderToRaise(const std::string& dataDirectory) {
    sockaddr_un address;
    if (!socketAddress(dataDirectory + kSocketName, address))
        return false;
    // Non-blocking: a holder that takes no requests (a full backlog) must not
    // hold the second start up.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, &kRaiseRequest, 1, MSG_NOSIGNAL) == 1;
    ::close(fd);
    return sent;
}
