#pragma once

// A folder on a full disk, for the failure paths of writers: a small tmpfs
// mounted in a mount namespace private to this test process (nobody else
// sees it), with a folder made in it and then every byte of the tmpfs taken
// by a filler file beside that folder (or all but `roomLeft` bytes, so that
// a writer fails partway, after a first short write). Needs root; made() is false when the
// machine does not allow it (use QUELVOX_SKIP_OUTSIDE_CI then).
//     FullDisk disk(dir.path() + "disk");
//     if (!disk.made()) QUELVOX_SKIP_OUTSIDE_CI(disk.why());
//     write to disk.folder() + "/out.csv": the first block fails with ENOSPC

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class FullDisk {
  public:
    // `before` puts what the test needs into the folder while there is room.
    explicit FullDisk(const std::string& mountPoint,
                      const std::function<void(const std::string& folder)>& before = {},
                      long roomLeft = 0)
        : mountPoint_(mountPoint) {
        if (!privateMounts()) {
            why_ = "a full disk needs root to mount a small tmpfs in a private namespace";
            return;
        }
        if (::mkdir(mountPoint_.c_str(), 0755) != 0 ||
            ::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mkdir(folder().c_str(), 0755) != 0) {
            why_ = std::string("cannot make the folder: ") + std::strerror(errno);
            return;
        }
        if (before)
            before(folder());
        if (!fill(roomLeft)) {
            why_ = std::string("cannot fill the tmpfs: ") + std::strerror(errno);
            return;
        }
        made_ = true;
    }
    ~FullDisk() {
        if (mounted_)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool made() const { return made_; }
    const std::string& why() const { return why_; }
    // An empty folder on the full tmpfs.
    std::string folder() const { return mountPoint_ + "/out"; }

  private:
    static bool privateMounts() {
        static const bool made = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return made;
    }

    // Writes until the tmpfs says ENOSPC (64 KiB: a bounded loop), then gives
    // back `roomLeft` bytes.
    bool fill(long roomLeft) const {
        const int fd =
            ::open((mountPoint_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        char block[4096] = {};
        bool full = false;
        long written = 0;
        for (int k = 0; k < 64 && !full; ++k) {
            const ssize_t n = ::write(fd, block, sizeof block);
            full = n < 0 && errno == ENOSPC;
            written += n > 0 ? n : 0;
        }
        // A last byte, in case the blocks ended exactly at the size.
        full = full || (::write(fd, block, 1) < 0 && errno == ENOSPC);
        const bool room = roomLeft <= 0 || ::ftruncate(fd, written - roomLeft) == 0;
        ::close(fd);
        return full && room;
    }

    std::string mountPoint_;
    std::string why_;
    bool mounted_ = false;
    bool made_ = false;
};
