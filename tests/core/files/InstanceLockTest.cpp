#include "core/files/InstanceLock.h"

#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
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

} // namespace
