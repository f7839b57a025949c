#pragma once

#include "core/protocol/DatagramEncoder.h"

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace protocol {

struct SenderConfig {
    std::string address = "239.100.1.1"; // group, broadcast, unicast address or host name
    int port = 1234;
    std::string interfaceAddress; // outgoing interface for multicast; empty: system's choice
    int ttl = 1;
};

// The measuring system's UDP socket towards the viewers. One thread sends.
class Sender {
  public:
    Sender() = default;
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // False with a reason in `error` when the destination or an option is refused.
    bool open(const SenderConfig& config, std::string& error);
    // False when the system refused the datagram.
    bool send(const Datagram& datagram);

    std::uint64_t sent() const { return sent_; }
    std::uint64_t failed() const { return failed_; }
    // The system's reason for the last refused datagram; empty when none was refused.
    const std::string& lastError() const { return lastError_; }

  private:
    int fd_ = -1;
    sockaddr_in destination_{};
    std::uint64_t sent_ = 0;
    std::uint64_t failed_ = 0;
    std::string lastError_;
};

} // namespace protocol
