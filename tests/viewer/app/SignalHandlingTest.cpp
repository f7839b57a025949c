// The viewer's signal handler, run on the test's own thread by raise().
#include "viewer/app/SignalHandling.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// A handler that runs between a failing call and the read of its errno (the
// receive thread's receive error) must leave errno as it was, also when its
// own write fails. Nothing reads the signal pipe here, so after as many
// SIGUSR1 as the pipe holds bytes (16 pages by default) every further write
// of the handler fails with EAGAIN.
TEST(SignalHandling, TheHandlerLeavesErrnoAsItFoundIt) {
    installSignalHandlers();
    const long pipeBytes = 16 * ::sysconf(_SC_PAGESIZE);
    const int setBefore = ENOTSOCK;
    for (long i = 0; i < pipeBytes + 16; ++i) {
        errno = setBefore;
        ASSERT_EQ(std::raise(SIGUSR1), 0);
        const int after = errno;
        ASSERT_EQ(after, setBefore)
            << "after " << i + 1 << " signals errno reads " << std::strerror(after);
    }
    EXPECT_FALSE(terminationRequested()) << "SIGUSR1 only raises the window";
}

} // namespace
