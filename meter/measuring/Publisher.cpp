/*
 * Serializes every use of the single sender behind one mutex, so the services' threads can send
 * and read its counters at the same time. `send` reports on stderr only the changes between
 * refusing and sending.
 */
#include "meter/measuring/Publisher.h"

#include <cstdio>

namespace meter {

bool Publisher::open(const protocol::SenderConfig& config, std::string& error) {
    std::lock_guard lock(mutex_);
    return sender_.open(config, error);
}

void Publisher::send(const protocol::Datagram& datagram) {
    std::lock_guard lock(mutex_);
    const bool ok = sender_.send(datagram);
    if (!ok && !failing_)
        std::fprintf(stderr, "quelvox-meter: the system refuses to send: %s\n",
                     sender_.lastError().c_str());
    if (ok && failing_)
        std::fprintf(stderr, "quelvox-meter: sending again\n");
    // Each send overwrites the flag, so a run of refusals prints one line and the first success
    // after it prints "sending again" once.
    failing_ = !ok;
}

std::uint64_t Publisher::sent() const {
    std::lock_guard lock(mutex_);
    return sender_.sent();
}

std::uint64_t Publisher::failed() const {
    std::lock_guard lock(mutex_);
    return sender_.failed();
}

} // namespace meter
