#include "tests/support/PrivateNetwork.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace testnet {
namespace {

bool writeFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    // The stream state is read after close flushes the text, so a failed open, write or flush all
    // give false.
    return static_cast<bool>(out);
}

// Without root: a user namespace of our own, where we are root, owns the
// network namespace (needs a single-threaded process, which a test is here).
std::string enterAsUser() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
    // setgroups must be denied before an unprivileged process may write gid_map; each map gives
    // the caller's id the id 0 inside, one id wide.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map the user into its namespace";
    return {};
}

std::string setUp() {
    if (unshare(CLONE_NEWNET) != 0) {
        const std::string asRoot = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        if (std::string asUser = enterAsUser(); !asUser.empty())
            return asRoot + "; " + asUser;
    }
    const char* commands[] = {
        "ip link set lo up",
        "ip link set lo multicast on",
        "ip route add 224.0.0.0/4 dev lo src 127.0.0.1",
    };
    for (const char* command : commands)
        if (std::system(command) != 0)
            return std::string("'") + command + "' failed";
    return {};
}

} // namespace

const std::string& enterPrivateNetwork() {
    static const std::string failure = setUp();
    return failure;
}

} // namespace testnet
