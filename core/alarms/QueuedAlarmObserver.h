#pragma once

#include "core/alarms/AlarmEvents.h"
#include "core/alarms/AlarmObserver.h"
#include "core/threads/StopWake.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// An alarm output that does its work (a line on disk, a program started) on
// a worker thread of its own. The engine's calls only copy the event into a
// ring of fixed size made at construction and wake the worker: one short
// lock, no allocation, never a wait for the work. When the ring is full the
// event is left out and counted; the worker tells the count once for each
// run of overflows (overflowed()).
class QueuedAlarmObserver : public AlarmObserver {
  public:
    QueuedAlarmObserver(std::size_t capacity, AlarmWallClock clock);
    ~QueuedAlarmObserver() override;
    QueuedAlarmObserver(const QueuedAlarmObserver&) = delete;
    QueuedAlarmObserver& operator=(const QueuedAlarmObserver&) = delete;

    void alarmRaised(const Alarm& alarm) override { push(AlarmChange::Raised, alarm); }
    void alarmAcknowledged(const Alarm& alarm) override { push(AlarmChange::Acknowledged, alarm); }
    void alarmCleared(const Alarm& alarm) override { push(AlarmChange::Cleared, alarm); }

    // Events left out because the ring was full, since the start.
    std::uint64_t overflowCount() const { return overflows_.load(); }
    // Waits until every event queued before the call was handled (tests,
    // and an orderly end).
    void drain();

  protected:
    // The derived class starts the worker at the end of its constructor and
    // stops it first thing in its destructor, so that handle() never runs
    // on a half-made or half-gone object. stop() handles what is queued.
    void start();
    void stop();
    // On the worker thread, one event at a time, in the order of the changes.
    virtual void handle(const AlarmEvent& event) = 0;
    // On the worker thread: `count` events were left out since the last
    // time it was called (once per run of overflows).
    virtual void overflowed(std::uint64_t count) = 0;
    // For handle(): waits up to `timeout`; true as soon as the observer is
    // being stopped.
    bool waitForStop(std::chrono::milliseconds timeout);
    bool stopping() const { return wake_.stopRequested(); }

  private:
    void push(AlarmChange change, const Alarm& alarm);
    void run();
    bool takeOne(AlarmEvent& out);

    AlarmWallClock clock_;
    std::vector<AlarmEvent> ring_;
    std::size_t head_ = 0, count_ = 0; // guarded by mutex_
    std::uint64_t pushed_ = 0, handled_ = 0;
    std::uint64_t told_ = 0; // overflows told (worker only)
    std::mutex mutex_;
    std::condition_variable handledMore_;
    std::atomic<std::uint64_t> overflows_{0};
    StopWake wake_;
    std::thread thread_;
};
