#pragma once

#include "core/loudnesslog/LogRecords.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace loudnesslog {

// The hand-over from the receive thread to the writer thread. push() never
// waits for the writer: the lock is only ever held for one append or one swap
// of the whole content, and a full queue drops the record and counts it.
class LogQueue {
  public:
    explicit LogQueue(std::size_t capacity) : capacity_(capacity) { items_.reserve(capacity); }

    // False (and counted) when the queue is full.
    bool push(LogItem item);
    // Moves everything queued into `out` (which is cleared first).
    void takeAll(std::vector<LogItem>& out);
    // Records dropped since the last call.
    std::uint64_t takeDropped() { return dropped_.exchange(0); }
    std::size_t capacity() const { return capacity_; }

  private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::vector<LogItem> items_;
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace loudnesslog
