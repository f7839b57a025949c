#include "core/files/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save of `path` replaces: `path` itself, or the final target of
// the symlink chain it starts (which need not exist yet).
bool finalTarget(const std::string& path, std::string& target, int& error) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(info.st_mode))
            return true;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t got = ::readlink(target.c_str(), link.data(), link.size());
        if (got < 0) {
            error = errno;
            return false;
        }
        link.resize(static_cast<std::size_t>(got));
        target = (!link.empty() && link[0] == '/') ? link : folderOf(target) + "/" + link;
    }
    error = ELOOP;
    return false;
}

// Another process's write lock (fcntl or flock) on the file.
bool lockedByOther(int fd) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK)
        return true;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

// A fresh name beside `path`: the process id and a counter keep two writers
// of this process, and two processes, apart. O_EXCL never follows a symlink
// that someone placed under that name.
int createTemporary(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-" +
                   std::to_string(counter++);
        int fd =
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The old file's owner, group and mode on the new one. Owner and group are
// kept where the process may set them; the mode after them, since a change
// of owner clears the set-id bits.
void keepOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) [[maybe_unused]]
        int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
}

void syncFolder(const std::string& path) {
    FileHandle folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

// For a folder that lets no temporary file be made: the file's own bytes are
// replaced. Space is reserved first, so a full disk fails before the old
// content is touched.
bool rewriteInPlace(const std::string& target, std::string_view bytes, int& error) {
    FileHandle file(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        error = errno;
        return false;
    }
    int reserved = ::posix_fallocate(file.get(), 0, static_cast<off_t>(bytes.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        error = reserved;
        return false;
    }
    bool ok = writeAll(file.get(), bytes) &&
              ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 &&
              ::fsync(file.get()) == 0;
    if (ok)
        ok = file.close();
    error = ok ? 0 : errno;
    return ok;
}

// Checks the old file (if any) before anything is written: false with the
// reason when it must not be replaced.
bool mayReplace(const std::string& target, bool& exists, struct stat& old, int& error) {
    FileHandle file(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        exists = false;
        if (errno == ENOENT)
            return true;
        // Unreadable but present: the mode still tells whether it is regular.
        if (::lstat(target.c_str(), &old) != 0) {
            error = errno;
            return false;
        }
        exists = true;
    } else {
        exists = true;
        if (::fstat(file.get(), &old) != 0) {
            error = errno;
            return false;
        }
    }
    if (!S_ISREG(old.st_mode)) {
        error = kNotRegularFile;
        return false;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        error = errno;
        return false;
    }
    if (file.get() >= 0 && lockedByOther(file.get())) {
        error = EAGAIN;
        return false;
    }
    return true;
}

// Whether the process with this id runs the same program as this one.
bool runsThisProgram(long pid) {
    if (pid == ::getpid())
        return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    char self[4096];
    char other[4096];
    ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self);
    ssize_t otherLength =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), other, sizeof other);
    if (selfLength < 0)
        return true; // cannot tell: keep the file
    return otherLength == selfLength && std::memcmp(self, other, selfLength) == 0;
}

} // namespace

std::string fileErrorText(int error) {
    if (error == kNotRegularFile)
        return "not a regular file";
    std::string text = std::strerror(error);
    return text.substr(0, text.find_first_of("\r\n"));
}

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
    std::string target;
    bool exists = false;
    struct stat old {};
    if (!finalTarget(path, target, error) || !mayReplace(target, exists, old, error))
        return false;

    std::string tempPath;
    FileHandle file(createTemporary(target, tempPath));
    if (file.get() < 0) {
        error = errno;
        if (exists && (error == EACCES || error == EPERM))
            return rewriteInPlace(target, bytes, error);
        return false;
    }
    if (exists)
        keepOwnerAndMode(file.get(), old);
    bool ok = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    if (ok)
        ok = file.close();
    if (ok)
        ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        error = errno;
        file.close();
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    syncFolder(target);
    error = 0;
    return true;
}

bool readWholeFile(const std::string& path, std::string& out, int& error) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        error = errno;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = kNotRegularFile;
        return false;
    }
    // Read straight into the result; the size is only a hint (the file may
    // change while it is read).
    std::string data;
    std::size_t used = 0;
    data.resize(static_cast<std::size_t>(info.st_size) + 1);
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

int removeLeftoverTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix =
        path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1) +
        std::string(kTemporaryInfix);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        // "<pid>-<counter>" and nothing else.
        std::string_view rest = name.substr(prefix.size());
        std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos ||
            rest.find('-', dash + 1) != std::string_view::npos || dash > 9)
            continue;
        const long pid = std::stol(std::string(rest.substr(0, dash)));
        const std::string full = folder + "/" + std::string(name);
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || runsThisProgram(pid))
            continue;
        if (::unlink(full.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
