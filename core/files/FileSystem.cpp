/*
 * Reads and writes whole files with POSIX calls and removes what interrupted saves leave behind. A
 * save goes through AtomicOutput, and rewriteInPlace overwrites the target's bytes directly only
 * when the folder refuses a temporary file. readWholeFile refuses anything but a regular file
 * before reading it and reports kNotRegularFile, which fileErrorText turns into text alongside
 * errno values. removeLeftoverTemporaries scans the target's folder for its temporary names and
 * deletes those whose writer, as judged by runsThisProgram, no longer runs.
 */
#include "core/files/FileSystem.h"

#include "core/files/AtomicOutput.h"
#include "core/files/PosixFile.h"
#include "core/files/TextNumbers.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For a folder that lets no temporary file be made: the file's own bytes are
// replaced. Space is reserved first, so a full disk fails before the old
// content is touched.
bool rewriteInPlace(const std::string& target, std::string_view bytes, int& error) {
    // O_NOFOLLOW makes the open fail on a symbolic link at the target, and O_NONBLOCK keeps the
    // open from waiting when the target is a FIFO.
    FileHandle file(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        error = errno;
        return false;
    }
    int reserved = ::posix_fallocate(file.get(), 0, static_cast<off_t>(bytes.size()));
    // posix_fallocate returns the error number itself instead of setting errno. EOPNOTSUPP and
    // EINVAL only mean that this file system cannot reserve space, so the write goes ahead without
    // a reservation, while ENOSPC stops it before a byte changes.
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        error = reserved;
        return false;
    }
    // Truncating after the write cuts off the old tail when the new content is shorter: 100 old
    // bytes and 40 new leave 40. fsync pushes the bytes to disk before success is reported.
    bool ok = writeAll(file.get(), bytes) &&
              ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 &&
              ::fsync(file.get()) == 0;
    if (ok)
        ok = file.close();
    error = ok ? 0 : errno;
    return ok;
}

// Whether the process with this id runs the same program as this one.
bool runsThisProgram(long pid) {
    if (pid == ::getpid())
        return true;
    // Signal 0 only checks that the process exists. ESRCH means it is gone, while EPERM (another
    // user's process) falls through to the executable comparison.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    char self[4096];
    char other[4096];
    // readlink does not zero-end its result, so the lengths are compared first and memcmp covers
    // exactly selfLength bytes. An unreadable link of the other process gives -1, which never
    // matches.
    ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self);
    ssize_t otherLength =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), other, sizeof other);
    if (selfLength < 0)
        return true; // cannot tell: keep the file
    return otherLength == selfLength && std::memcmp(self, other, selfLength) == 0;
}

} // namespace

std::string fileErrorText(int error) {
    // kNotRegularFile is -1, not an errno value, so it is checked before strerror. The system text
    // is cut at its first line break.
    if (error == kNotRegularFile)
        return "not a regular file";
    std::string text = std::strerror(error);
    return text.substr(0, text.find_first_of("\r\n"));
}

void createDirectories(const std::string& path) {
    // i starts at 1 so a leading "/" never yields an empty prefix: "a/b/c" makes "a", then "a/b",
    // and below "a/b/c". A separator right after ':' is skipped, so "C:/x" never asks for "C:".
    for (std::size_t i = 1; i < path.size(); ++i) {
        bool separator = path[i] == '/' || path[i] == '\\';
        if (separator && path[i - 1] != ':')
            ::mkdir(path.substr(0, i).c_str(), 0777);
    }
    if (!path.empty())
        ::mkdir(path.c_str(), 0777);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, int& error) {
    AtomicOutput output(path);
    // Only a temporary that the folder refused leads to the in-place rewrite. Any other open
    // failure still goes through write and commit, and their outcome is returned.
    if (!output.isOpen() && output.folderRefusedTemporary())
        return rewriteInPlace(output.target(), bytes, error);
    output.write(bytes);
    const bool ok = output.commit();
    error = output.error();
    return ok;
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
    // One byte beyond the reported size lets the end show without growing the buffer. A 10-byte
    // file fills 10 of 11 bytes, the next read returns 0, and the string is cut to 10. An empty
    // file gets 1 byte.
    data.resize(static_cast<std::size_t>(info.st_size) + 1);
    for (;;) {
        // A file that grew past the hint doubles the buffer, from 11 to 22 bytes for example.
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
    // out is assigned only here, so on any failure it keeps its earlier content.
    out = std::move(data);
    error = 0;
    return true;
}

int removeLeftoverTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    // The prefix is the bare name plus the infix: "/home/u/settings.ini" gives
    // "settings.ini.tmp-".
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
        // Accepts exactly digits, one dash, digits. "1234-7" passes with the dash at 4, while
        // "-7", "1234-" and "12-3-4" are skipped. At most 9 pid digits keep the value within
        // parseWholeInteger's range.
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos ||
            rest.find('-', dash + 1) != std::string_view::npos || dash > 9)
            continue;
        long long pid = 0;
        parseWholeInteger(rest.substr(0, dash), 0, 999'999'999, pid); // checked digits above
        const std::string full = folder + "/" + std::string(name);
        struct stat info {};
        // lstat does not follow links, so a matching symbolic link is never removed, and neither
        // is another user's file.
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || runsThisProgram(pid))
            continue;
        if (::unlink(full.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
