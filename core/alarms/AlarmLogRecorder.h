#pragma once

#include "core/alarms/AlarmEvents.h"
#include "core/alarms/AlarmObserver.h"
#include "core/loudnesslog/LogQueue.h"

#include <atomic>
#include <cstdint>

// Keeps every raise, acknowledge and clear in the loudness log: each change
// becomes a record in the writer's queue, so alarms travel the path of every
// other record (batches, retries, holding through an outage, the held-records
// file at stop). The call copies the alarm's values into the record and
// appends it, as the receive thread's observer does with a programme result:
// a name longer than a short string's inline room is the only allocation, a
// full queue drops the record and counts it, and nothing ever waits for the
// writer.
class AlarmLogRecorder : public AlarmObserver {
  public:
    explicit AlarmLogRecorder(loudnesslog::LogQueue& queue,
                              AlarmWallClock clock = AlarmWallClock());

    void alarmRaised(const Alarm& alarm) override { record(AlarmChange::Raised, alarm); }
    void alarmAcknowledged(const Alarm& alarm) override {
        record(AlarmChange::Acknowledged, alarm);
    }
    void alarmCleared(const Alarm& alarm) override { record(AlarmChange::Cleared, alarm); }

    // The measuring system's address (IPv4, host byte order) that the alarms
    // are about, from the receive path; 0 (the start) stores none. One
    // atomic store: callable on every datagram.
    void noteSource(std::uint32_t address) { source_.store(address, std::memory_order_relaxed); }

    // The record of a change at `wallMs`, as queued.
    loudnesslog::AlarmRecord recordOf(AlarmChange change, const Alarm& alarm,
                                      std::int64_t wallMs) const;

  private:
    void record(AlarmChange change, const Alarm& alarm);

    loudnesslog::LogQueue& queue_;
    AlarmWallClock clock_;
    std::atomic<std::uint32_t> source_{0};
};
