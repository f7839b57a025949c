#include "core/files/InstanceLock.h"

#include "core/files/TextNumbers.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::~InstanceLock() {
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
    return Result::Acquired;
}
