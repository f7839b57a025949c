/*
 * Enters a new network namespace once per process, brings up its loopback with multicast and a
 * multicast route, and returns an empty string or the failing step.
 */
#include "PrivateNetwork.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testnet {
namespace {

std::string setUp() {
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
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
    // Runs setUp only on the first call; later calls get the same outcome, including a failure.
    static const std::string failure = setUp();
    return failure;
}

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace testnet
