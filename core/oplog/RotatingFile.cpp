/*
 * Appends lines to one file under a mutex. The file is opened on the first append and again after
 * any failed write. Before each line, append compares the tracked size with maxBytes; when the
 * line would pass that size, rotateLocked shifts the numbered files and a fresh file is opened.
 */
#include "core/oplog/RotatingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace oplog {

RotatingFile::RotatingFile(std::string path, std::uint64_t maxBytes, int keep)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(keep < 1 ? 1 : keep) {}

RotatingFile::~RotatingFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RotatingFile::openLocked() {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return false;
    struct stat info {};
    // The size of a file that already exists counts toward maxBytes; a failed fstat counts the
    // file as empty.
    size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

void RotatingFile::rotateLocked() {
    ::close(fd_);
    fd_ = -1;
    // The oldest kept file is replaced by the rename onto it.
    for (int i = keep_ - 1; i >= 1; --i) {
        const std::string from = i == 1 ? path_ : path_ + "." + std::to_string(i - 1);
        const std::string to = path_ + "." + std::to_string(i);
        std::rename(from.c_str(), to.c_str());
    }
    // With keep 1 no rename runs, so the file is deleted and started again.
    if (keep_ == 1)
        ::unlink(path_.c_str());
}

bool RotatingFile::append(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 && !openLocked())
        return false;
    // The size_ > 0 test lets a line longer than maxBytes go into an empty file rather than
    // rotating on every line.
    if (size_ > 0 && size_ + line.size() > maxBytes_) {
        rotateLocked();
        if (!openLocked())
            return false;
    }
    std::size_t done = 0;
    // Loops because one write may take only part of the line.
    while (done < line.size()) {
        ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // A lost file (removed folder, full disk): reopen on the next line.
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    size_ += line.size();
    return true;
}

} // namespace oplog
