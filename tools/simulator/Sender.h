#pragma once

#include "tools/simulator/SimEncoder.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace sim {

struct SenderConfig {
    std::string address = "239.100.1.1"; // group, broadcast, unicast address or host name
    int port = 1234;
    std::string interfaceAddress; // outgoing interface for multicast; empty: system's choice
    int ttl = 1;
};

// The simulator's UDP socket towards the viewer.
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

struct FloodConfig {
    static constexpr double kMaxSeconds = 60.0;
    static constexpr double kMaxRate = 1000000.0; // datagrams per second
    double rate = 10000.0;                        // status datagrams per second, 1..kMaxRate
    double seconds = 5.0;                         // 0.1..kMaxSeconds
    int services = 32;                            // the indices cycled through, 1..32
};

struct FloodResult {
    std::uint64_t sent = 0;
    std::uint64_t failed = 0;
    double seconds = 0.0; // actually taken
};

// Sends status datagrams with 300 history values at a steady rate, bounded by
// the configured time (and so by rate x time datagrams). A service-count
// datagram first, so every index sent is accepted. Ends early when `stop` is set.
FloodResult flood(Sender& sender, const FloodConfig& config,
                  const std::atomic<bool>* stop = nullptr);

} // namespace sim
