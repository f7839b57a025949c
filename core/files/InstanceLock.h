#pragma once

#include <string>
#include <sys/types.h>

// One running program per data folder: a lock on the file ".quelvox-lv.lock"
// in the folder, which holds the owner's process id. The system releases the
// lock when its holder ends in any way, so a crash leaves no stale lock.
class InstanceLock {
  public:
    static constexpr const char* kFileName = ".quelvox-lv.lock";

    enum class Result {
        Acquired,
        HeldByOther, // another process holds it; its id is in `holder` when known (else 0)
        Unavailable, // no lock file can be made or opened there (the caller runs without one)
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // `dataDirectory` ends in "/".
    Result acquire(const std::string& dataDirectory, pid_t& holder);

  private:
    int fd_ = -1;
};
