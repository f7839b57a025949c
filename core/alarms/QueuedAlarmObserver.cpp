/*
 * Queues alarm changes in a fixed ring under one mutex and handles them on a worker thread. push()
 * copies the event into the slot after the last queued one, and takeOne() removes from head_.
 * run() handles everything queued after each wake-up or one-second wait, then reports the
 * overflows counted since its last report. pushed_ and handled_ let drain() wait for what was
 * queued before its call.
 */
#include "core/alarms/QueuedAlarmObserver.h"

#include "core/threads/WorkerThread.h"

QueuedAlarmObserver::QueuedAlarmObserver(std::size_t capacity, AlarmWallClock clock)
    : clock_(std::move(clock)), ring_(capacity > 0 ? capacity : 1) {}

QueuedAlarmObserver::~QueuedAlarmObserver() {
    stop();
}

void QueuedAlarmObserver::start() {
    if (thread_.joinable())
        return;
    wake_.reset();
    thread_ = startWorkerThread([this] { run(); });
}

void QueuedAlarmObserver::stop() {
    if (!thread_.joinable())
        return;
    wake_.requestStop();
    thread_.join();
}

void QueuedAlarmObserver::push(AlarmChange change, const Alarm& alarm) {
    // The wall time is read here, at the change, not when the worker gets to it.
    const std::int64_t wallMs = clock_.wallTimeOf(change, alarm);
    {
        std::lock_guard lock(mutex_);
        if (count_ == ring_.size()) {
            overflows_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        AlarmEvent& slot = ring_[(head_ + count_) % ring_.size()];
        slot.change = change;
        slot.alarm = alarm;
        slot.wallMs = wallMs;
        ++count_;
        ++pushed_;
    }
    wake_.wake();
}

bool QueuedAlarmObserver::takeOne(AlarmEvent& out) {
    std::lock_guard lock(mutex_);
    if (count_ == 0)
        return false;
    out = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
}

void QueuedAlarmObserver::run() {
    AlarmEvent event;
    for (;;) {
        // The stop is checked before the queue is emptied, so events pushed before stop() are
        // still handled before the loop returns.
        const bool stopping = wake_.waitFor(std::chrono::seconds(1)) == StopWake::Result::Stopped;
        while (takeOne(event)) {
            // handle() runs without the lock, so push() from the engine never waits for the work.
            handle(event);
            std::lock_guard lock(mutex_);
            ++handled_;
            handledMore_.notify_all();
        }
        if (const std::uint64_t lost = overflows_.load(); lost > told_) {
            overflowed(lost - told_);
            told_ = lost;
        }
        if (stopping)
            return;
    }
}

void QueuedAlarmObserver::drain() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = pushed_;
    handledMore_.wait(lock, [&] { return handled_ >= target || !thread_.joinable(); });
}

bool QueuedAlarmObserver::waitForStop(std::chrono::milliseconds timeout) {
    // A wake-up taken here only meant another event: the run loop takes
    // every queued event after handle() returns.
    return wake_.waitFor(timeout) == StopWake::Result::Stopped;
}
