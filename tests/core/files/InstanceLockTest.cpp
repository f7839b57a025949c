#include "core/files/InstanceLock.h"

#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The answer another process gets for the folder: 0 acquired, 1 held (and
// the holder's id matched `expectedHolder`), 2 held by someone else, 3 none.
int answerInAnotherProcess(const std::string& folder, pid_t expectedHolder) {
    pid_t child = ::fork();
    if (child == 0) {
        InstanceLock lock;
        pid_t holder = 0;
        switch (lock.acquire(folder, holder)) {
        case InstanceLock::Result::Acquired:
            ::_exit(0);
        case InstanceLock::Result::HeldByOther:
            ::_exit(holder == expectedHolder ? 1 : 2);
        case InstanceLock::Result::Unavailable:
            ::_exit(3);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstanceLockTest, OneHolderPerFolderUntilItEnds) {
    TempDirectory dir;
    {
        InstanceLock first;
        pid_t holder = -1;
        ASSERT_EQ(first.acquire(dir.path(), holder), InstanceLock::Result::Acquired);
        EXPECT_EQ(answerInAnotherProcess(dir.path(), ::getpid()), 1);
        TempDirectory other;
        EXPECT_EQ(answerInAnotherProcess(other.path(), 0), 0); // another folder is free
    }
    EXPECT_EQ(answerInAnotherProcess(dir.path(), 0), 0); // released with its holder
}

// A holder that is killed leaves no stale lock.
TEST(InstanceLockTest, KilledHolderLeavesNoLock) {
    TempDirectory dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        InstanceLock lock;
        pid_t holder = 0;
        char byte = lock.acquire(dir.path(), holder) == InstanceLock::Result::Acquired ? 1 : 0;
        [[maybe_unused]] ssize_t w = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    InstanceLock lock;
    pid_t holder = 0;
    EXPECT_EQ(lock.acquire(dir.path(), holder), InstanceLock::Result::HeldByOther);
    EXPECT_EQ(holder, child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(lock.acquire(dir.path(), holder), InstanceLock::Result::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLockTest, MissingFolderGivesNoLock) {
    TempDirectory dir;
    InstanceLock lock;
    pid_t holder = 0;
    EXPECT_EQ(lock.acquire(dir.path() + "missing/", holder), InstanceLock::Result::Unavailable);
}

// Asks from another process, as a second start does; its answer is the exit status.
int askInAnotherProcess(const std::string& folder) {
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(InstanceLock::askHolderToRaise(folder) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstanceLockTest, ASecondStartReachesTheHolderThroughItsSocket) {
    TempDirectory dir;
    InstanceLock lock;
    pid_t holder = 0;
    ASSERT_EQ(lock.acquire(dir.path(), holder), InstanceLock::Result::Acquired);
    ASSERT_GE(lock.raiseSocket(), 0);
    EXPECT_FALSE(lock.takeRaiseRequests()) << "nobody asked yet";
    EXPECT_EQ(askInAnotherProcess(dir.path()), 0);
    EXPECT_TRUE(lock.takeRaiseRequests());
    EXPECT_FALSE(lock.takeRaiseRequests()) << "each request is taken once";
}

// The second start once sent SIGUSR1 to whatever id the lock file held: a
// stale id, or one from another PID namespace or host, killed a stranger.
// Now only a listener on the socket hears it; a written id is never used.
TEST(InstanceLockTest, AWrittenIdIsNeverSignalled) {
    TempDirectory dir;
    pid_t stranger = ::fork();
    if (stranger == 0) {
        ::pause();
        ::_exit(0);
    }
    // The lock taken by a process that is no viewer, with the stranger's id written.
    int fd = ::open((dir.path() + InstanceLock::kFileName).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string id = std::to_string(stranger) + "\n";
    ASSERT_EQ(::write(fd, id.data(), id.size()), static_cast<ssize_t>(id.size()));
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    pid_t holder = 0;
    {
        InstanceLock second;
        EXPECT_EQ(second.acquire(dir.path(), holder), InstanceLock::Result::HeldByOther);
    }
    EXPECT_EQ(holder, stranger);
    EXPECT_EQ(askInAnotherProcess(dir.path()), 1) << "nobody listens";
    int status = 0;
    EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "the stranger was signalled";
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    ::close(fd);
}

// A socket file left behind (a killed holder, or put there by anyone) is
// replaced by the next holder's own.
TEST(InstanceLockTest, ALeftoverSocketFileIsReplaced) {
    TempDirectory dir;
    const std::string socketPath = dir.path() + InstanceLock::kSocketName;
    { std::ofstream(socketPath) << "not a socket"; }
    InstanceLock lock;
    pid_t holder = 0;
    ASSERT_EQ(lock.acquire(dir.path(), holder), InstanceLock::Result::Acquired);
    struct stat info {};
    ASSERT_EQ(::lstat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(askInAnotherProcess(dir.path()), 0);
    EXPECT_TRUE(lock.takeRaiseRequests());
}

TEST(InstanceLockTest, AFolderPathTooLongForASocketStillLocks) {
    TempDirectory dir;
    std::string deep = dir.path();
    while (deep.size() < 120) {
        deep += "folder-of-some-length/";
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    InstanceLock lock;
    pid_t holder = 0;
    ASSERT_EQ(lock.acquire(deep, holder), InstanceLock::Result::Acquired);
    EXPECT_EQ(lock.raiseSocket(), -1);
    EXPECT_EQ(askInAnotherProcess(deep), 1);
}

} // namespace
