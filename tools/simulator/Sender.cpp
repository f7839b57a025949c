/*
 * Runs the flood load test. It builds one status datagram per service up front and sends a
 * service-count datagram. It then sends the prebuilt datagrams in turn, paced against a steady
 * clock, until the count, the time or the stop flag ends it. Finally it reports the sender's
 * counter changes.
 */
#include "tools/simulator/Sender.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace sim {

FloodResult flood(Sender& sender, const FloodConfig& requested, const std::atomic<bool>* stop) {
    using Clock = std::chrono::steady_clock;
    FloodConfig config = requested;
    // Out-of-range requests run at the nearest limit instead of failing.
    config.rate = std::clamp(config.rate, 1.0, FloodConfig::kMaxRate);
    config.seconds = std::clamp(config.seconds, 0.1, FloodConfig::kMaxSeconds);
    config.services = std::clamp(config.services, 1, 32);

    std::vector<Datagram> statuses;
    for (int i = 0; i < config.services; ++i) {
        StatusFields s;
        s.serviceIndex = static_cast<std::uint8_t>(i);
        s.name = "Flood " + std::to_string(i + 1);
        s.momentary = -23.0f;
        s.integrated = -23.0f;
        s.history.assign(300, 230);
        statuses.push_back(encodeStatus(s));
    }
    FloodResult result;
    // Counted as differences, so sends made earlier through the same sender are left out.
    const std::uint64_t before = sender.sent(), failedBefore = sender.failed();
    const bool countSent =
        sender.send(encodeServiceCount(static_cast<std::uint8_t>(config.services), 1, 0));
    // Truncated: 10000/s for 5 s gives 50000, while 1/s for 0.1 s gives 0 and sends no status.
    const std::uint64_t total = static_cast<std::uint64_t>(config.rate * config.seconds);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(config.seconds));
    std::uint64_t issued = 0;
    // Send what is due, then sleep to the next millisecond, so bursts stay
    // small. A sender that falls behind does not catch up after the time is
    // over: it reports the rate it reached.
    for (auto now = start; issued < total && now < end && !(stop && stop->load());
         now = Clock::now()) {
        const double elapsed = std::chrono::duration<double>(now - start).count();
        // The +1 sends the first datagram at time zero; at 10000/s after 0.0025 s, due is 25 + 1 =
        // 26.
        const auto due =
            std::min<std::uint64_t>(total, static_cast<std::uint64_t>(elapsed * config.rate) + 1);
        while (issued < due) {
            sender.send(statuses[issued++ % statuses.size()]);
            // Every 64 sends the clock is checked, so a large backlog cannot run past the end.
            if (issued % 64 == 0 && Clock::now() >= end)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Takes off one only when the service-count send returned true.
    result.sent = sender.sent() - before - (countSent ? 1 : 0); // statuses only
    result.failed = sender.failed() - failedBefore;
    return result;
}

} // namespace sim
