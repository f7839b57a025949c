#pragma once

#include "core/protocol/DatagramSender.h"
#include "tools/simulator/SimEncoder.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace sim {

// The socket and the datagrams are shared with the meter.
using protocol::Sender;
using protocol::SenderConfig;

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
