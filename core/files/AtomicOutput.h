#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

// An output file that appears whole or not at all: every saved setting,
// export and report is written through one of these.
//
// The bytes go to a temporary file beside the target (a fresh name made with
// O_EXCL|O_NOFOLLOW, so nothing someone placed there is followed). commit()
// flushes it to disk, renames it over the target and flushes the folder, so a
// crash, a kill or a full disk leaves the old file or the new one, never part
// of one. Without a successful commit() (a write error, a failed read of what
// is being exported, an early return) the temporary file is removed when the
// object goes and the target is untouched.
//
// What the old target was is kept:
// - a symlink is followed, and its final target is the file replaced;
// - the new file gets the old one's mode, and its owner and group where the
//   process may set them;
// - a file the process may not write, or one another process holds a write
//   lock on, is not replaced (EACCES or EAGAIN), as opening it for writing
//   would have failed;
// - a non-regular file (a FIFO, a device, a folder) is never replaced
//   (kNotRegularFile from FileSystem.h).
class AtomicOutput {
  public:
    explicit AtomicOutput(const std::string& path);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // False when the target may not be replaced or no temporary file could
    // be made; error() says why.
    bool isOpen() const;
    // The errno value of the first failure (or kNotRegularFile), 0 if none.
    int error() const { return error_; }

    // Appends to the temporary file. A failure is kept: later writes do
    // nothing and commit() refuses.
    bool write(std::string_view bytes);
    std::ostream& stream();
    // The temporary file's descriptor, for writers that take one (a QFile
    // opened on it without owning it). Not to be mixed with stream().
    int descriptor() const { return fd_; }

    // Flushes, renames over the target and flushes the folder. False, with
    // the target untouched and the temporary file removed, when anything
    // written so far or the flush failed (ENOSPC, EIO, EDQUOT...).
    bool commit();

    // The file replaced: the path, or the end of the symlink chain it starts.
    const std::string& target() const { return target_; }
    // For a caller with another way to save: the target exists and is
    // writable, but its folder let no temporary file be made.
    bool folderRefusedTemporary() const { return folderRefused_; }

  private:
    class Buffer;
    void fail(int error);
    void discard();

    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    int error_ = 0;
    bool folderRefused_ = false;
    bool committed_ = false;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};
