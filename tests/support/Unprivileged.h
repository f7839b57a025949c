#pragma once

#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `operation` in a child process as the unprivileged user "nobody"
// (uid and gid 65534) when the tests run as root, as CI does: root may write
// any file, so permission rules are only seen by an ordinary user. Without
// root the child keeps the caller's user. The child reports back two ints.
struct ChildOutcome {
    int ok = -1; // 1 true, 0 false, -1 the child did not report
    int error = 0;
};

inline constexpr uid_t kNobody = 65534;

inline ChildOutcome asUnprivileged(const std::function<ChildOutcome()>& operation) {
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        ChildOutcome outcome = operation();
        [[maybe_unused]] ssize_t written = ::write(channel[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(channel[1]);
    ChildOutcome outcome;
    if (::read(channel[0], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome))
        outcome = {};
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return outcome;
}

// Hands a test folder (and what is in it) to the user the child runs as.
inline void giveToChild(const std::string& path) {
    if (::geteuid() == 0) [[maybe_unused]]
        int ignored = ::lchown(path.c_str(), kNobody, kNobody);
}
