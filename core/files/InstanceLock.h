#pragma once

#include <string>
#include <sys/types.h>

// One running program per data folder: a lock on the file ".quelvox-lv.lock"
// in the folder, which holds the owner's process id (for people; the program
// never acts on it). The system releases the lock when its holder ends in any
// way, so a crash leaves no stale lock.
//
// A second start asks the holder to come to the front through the Unix
// socket ".quelvox-lv.socket" in the same folder, which only the holder
// listens on: it is made after the lock is taken. A process id written in a
// file may belong to anyone (a stale id, another PID namespace, a folder
// shared between hosts), so no signal is ever sent to one.
class InstanceLock {
  public:
    static constexpr const char* kFileName = ".quelvox-lv.lock";
    static constexpr const char* kSocketName = ".quelvox-lv.socket";

    enum class Result {
        Acquired,
        HeldByOther, // another process holds it; its written id is in `holder` when known (else 0)
        Unavailable, // no lock file can be made or opened there (the caller runs without one)
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // `dataDirectory` ends in "/". On Acquired the raise socket listens too,
    // where one can be made (see raiseSocket).
    Result acquire(const std::string& dataDirectory, pid_t& holder);

    // The holder's listening socket (non-blocking), to watch for readability;
    // -1 when none could be made (the folder's path is too long for a socket
    // name, or the folder is not writable).
    int raiseSocket() const { return listenFd_; }
    // Takes the waiting requests; true when at least one asked to come to the front.
    bool takeRaiseRequests();

    // From a second start: asks the holder of `dataDirectory` to come to the
    // front. False when nobody listens there.
    static bool askHolderToRaise(const std::string& dataDirectory);

  private:
    void listenForRaise(const std::string& dataDirectory);

    int fd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
};
