#include "core/files/AtomicOutput.h"

#include "core/files/FileSystem.h"
#include "core/files/PosixFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <streambuf>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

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

} // namespace

// The stream's buffer: full blocks go to the temporary file as they fill,
// and the first failure is kept by the owner.
class AtomicOutput::Buffer : public std::streambuf {
  public:
    explicit Buffer(AtomicOutput& owner) : owner_(owner) { setp(data_, data_ + sizeof data_); }

    bool drain() {
        return put(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
    }

  protected:
    int_type overflow(int_type c) override {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    // Large pieces skip the copy.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (count < static_cast<std::streamsize>(sizeof data_))
            return std::streambuf::xsputn(bytes, count);
        return drain() && put(std::string_view(bytes, static_cast<std::size_t>(count))) ? count : 0;
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    bool put(std::string_view bytes) {
        setp(data_, data_ + sizeof data_);
        if (owner_.error_ != 0)
            return false;
        if (!writeAll(owner_.fd_, bytes)) {
            owner_.fail(errno);
            return false;
        }
        return true;
    }

    AtomicOutput& owner_;
    char data_[1 << 16];
};

AtomicOutput::AtomicOutput(const std::string& path)
    : buffer_(std::make_unique<Buffer>(*this)),
      stream_(std::make_unique<std::ostream>(buffer_.get())) {
    bool exists = false;
    struct stat old {};
    int error = 0;
    if (!finalTarget(path, target_, error) || !mayReplace(target_, exists, old, error)) {
        fail(error);
        return;
    }
    fd_ = createTemporary(target_, tempPath_);
    if (fd_ < 0) {
        const int reason = errno;
        folderRefused_ = exists && (reason == EACCES || reason == EPERM);
        tempPath_.clear();
        fail(reason);
        return;
    }
    if (exists)
        keepOwnerAndMode(fd_, old);
}

AtomicOutput::~AtomicOutput() {
    if (!committed_)
        discard();
}

bool AtomicOutput::isOpen() const {
    return fd_ >= 0;
}

void AtomicOutput::fail(int error) {
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
    stream_->setstate(std::ios::badbit);
}

bool AtomicOutput::write(std::string_view bytes) {
    stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return error_ == 0;
}

std::ostream& AtomicOutput::stream() {
    return *stream_;
}

bool AtomicOutput::commit() {
    if (committed_)
        return true;
    if (fd_ < 0) {
        fail(EBADF);
        return false;
    }
    if (!buffer_->drain() || !*stream_)
        fail(EIO); // keeps an earlier errno; EIO for a stream failure without one
    if (error_ == 0 && ::fsync(fd_) != 0)
        fail(errno);
    // A failed close can be the first report of a failed write (NFS, quotas).
    if (::close(std::exchange(fd_, -1)) != 0)
        fail(errno);
    if (error_ == 0 && ::rename(tempPath_.c_str(), target_.c_str()) != 0)
        fail(errno);
    if (error_ != 0) {
        discard();
        return false;
    }
    tempPath_.clear();
    committed_ = true;
    // The rename itself reaches the disk with the folder.
    syncFolder(target_);
    return true;
}

void AtomicOutput::discard() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!tempPath_.empty())
        ::unlink(tempPath_.c_str());
    tempPath_.clear();
}
