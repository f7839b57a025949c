#pragma once

#include "core/protocol/DatagramSender.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace meter {

// The one socket of the meter, shared by every service's thread. A refused
// datagram is counted, and the first refusal after a good send is told once
// on stderr (a route that vanishes must not flood the log 320 times a second).
class Publisher {
  public:
    bool open(const protocol::SenderConfig& config, std::string& error);
    void send(const protocol::Datagram& datagram);

    std::uint64_t sent() const;
    std::uint64_t failed() const;

  private:
    mutable std::mutex mutex_;
    protocol::Sender sender_;
    bool failing_ = false;
};

} // namespace meter
