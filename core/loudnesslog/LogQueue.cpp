/*
 * Implements a bounded, mutex-guarded hand-over list: `push` appends under the lock or counts a
 * drop after releasing it, and `takeAll` swaps out everything at once.
 */
#include "core/loudnesslog/LogQueue.h"

namespace loudnesslog {

bool LogQueue::push(LogItem item) {
    {
        std::lock_guard lock(mutex_);
        if (items_.size() < capacity_) {
            items_.push_back(std::move(item));
            return true;
        }
    }
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void LogQueue::takeAll(std::vector<LogItem>& out) {
    out.clear();
    // The reserve happens before locking; the swap gives `items_` that capacity, so the next
    // pushes need no allocation.
    out.reserve(capacity_);
    std::lock_guard lock(mutex_);
    items_.swap(out);
}

} // namespace loudnesslog
