#include "files/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor on every path out of a function.
class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    int get() const { return fd_; }
    bool close() {
        if (fd_ < 0)
            return true;
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// A fresh name beside `path`: the process id and a counter keep two writers
// of this process, and two processes, apart.
int createTemporary(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

void createDirectories(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        bool separator = path[i] == '/' || path[i] == '\\';
        if (separator && path[i - 1] != ':')
            ::mkdir(path.substr(0, i).c_str(), 0777);
    }
    if (!path.empty())
        ::mkdir(path.c_str(), 0777);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, int& error) {
    std::string tempPath;
    FileHandle file(createTemporary(path, tempPath));
    if (file.get() < 0) {
        error = errno;
        return false;
    }
    bool ok = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    if (ok)
        ok = file.close();
    if (ok)
        ok = ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = errno;
        file.close();
        ::unlink(tempPath.c_str());
        return false;
    }
    // The folder is not synced: after a power loss the rename may be lost,
    // which brings back the old file, never a partial one.
    error = 0;
    return true;
}

bool readWholeFile(const std::string& path, std::string& out, int& error) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        error = errno;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return false;
    }
    // Read straight into the result; the size is only a hint (the file may
    // change while it is read, and special files report 0).
    std::string data;
    std::size_t used = 0;
    data.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 65536);
    for (;;) {
        if (used == data.size())
            data.resize(data.size() * 2);
        ssize_t got = ::read(file.get(), data.data() + used, data.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    data.resize(used);
    out = std::move(data);
    error = 0;
    return true;
}
