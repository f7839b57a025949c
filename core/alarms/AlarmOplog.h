#pragma once

#include "core/alarms/QueuedAlarmObserver.h"

#include <string>

// Writes one line per raise, acknowledge (with who) and clear into the
// operational log (area "alarms"):
//   alarm raised: service 3 "Radio 1": loudness (alarm) -10.0 LUFS
//   alarm acknowledged by anna@wall-2: service 3 "Radio 1": loudness (alarm) -10.0 LUFS
//   alarm cleared: service 3 "Radio 1": loudness (alarm) -10.0 LUFS
// The program's log writes to its file and standard error as it is told, so
// the lines are written on a worker thread of this observer's own, never on
// the thread that changed the alarm.
class AlarmOplog : public QueuedAlarmObserver {
  public:
    static constexpr std::size_t kQueued = 256;

    explicit AlarmOplog(AlarmWallClock clock = AlarmWallClock());
    ~AlarmOplog() override;

    // The line of an event. Services as the menus count them (1 to 32); the
    // system's no-data alarm has none.
    static std::string lineOf(const AlarmEvent& event);

  protected:
    void handle(const AlarmEvent& event) override;
    void overflowed(std::uint64_t count) override;
};
