/*
 * Keeps the receive thread's waiting socket requests in a fixed ring under one mutex: post appends
 * at the end, take removes the oldest, clear empties it.
 */
#include "core/reception/ReceiveRequests.h"

void ReceiveRequests::post(ReceiveRequest request) {
    std::lock_guard lock(mutex_);
    if (size_ > 0 && ring_[(first_ + size_ - 1) % kCapacity] == request)
        return;
    // When full, the oldest request is dropped so the newest one still fits.
    if (size_ == kCapacity) {
        first_ = (first_ + 1) % kCapacity;
        --size_;
    }
    ring_[(first_ + size_) % kCapacity] = request;
    ++size_;
}

bool ReceiveRequests::take(ReceiveRequest& request) {
    std::lock_guard lock(mutex_);
    if (size_ == 0)
        return false;
    request = ring_[first_];
    first_ = (first_ + 1) % kCapacity;
    --size_;
    return true;
}

void ReceiveRequests::clear() {
    std::lock_guard lock(mutex_);
    first_ = size_ = 0;
}
