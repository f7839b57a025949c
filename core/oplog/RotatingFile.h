#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace oplog {

// An append-only text file that is rotated when a line would take it past
// `maxBytes`: the file becomes "<path>.1", "<path>.1" becomes "<path>.2" and
// so on; `keep` files are kept in all, the current one included. The folder
// is created when missing. Safe to call from several threads.
class RotatingFile {
  public:
    static constexpr std::uint64_t kDefaultMaxBytes = 10u * 1024 * 1024;
    static constexpr int kDefaultKeep = 5;

    explicit RotatingFile(std::string path, std::uint64_t maxBytes = kDefaultMaxBytes,
                          int keep = kDefaultKeep);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    // Appends one whole line. False when the file cannot be opened or written
    // (the next call tries again).
    bool append(std::string_view line);
    const std::string& path() const { return path_; }

  private:
    bool openLocked();
    void rotateLocked();

    std::string path_;
    std::uint64_t maxBytes_;
    int keep_;
    std::mutex mutex_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace oplog
