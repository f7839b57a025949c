#pragma once

#include "core/alarms/AlarmTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// An alarm's change as the outputs keep and pass it on (the loudness log,
// the operational log, the command hook): what happened, the alarm as it was
// then, and when, on the wall clock.

enum class AlarmChange : std::uint8_t { Raised, Acknowledged, Cleared };

// "raised", "acknowledged", "cleared": the stored and shown words. (The
// alarm's own state says more: an acknowledge after the clear leaves it
// Cleared, a clear before the acknowledge ClearedUnacknowledged.)
std::string_view changeName(AlarmChange change);

struct AlarmEvent {
    AlarmChange change = AlarmChange::Raised;
    Alarm alarm;
    std::int64_t wallMs = 0; // UTC milliseconds since 1970
};

// The engine's times are a steady clock's milliseconds, which mean nothing
// outside the run. An output turns the time of a change into wall time when
// it is told of it, as "now on the wall clock, less how long ago the change
// was on the steady clock": the observer is called at the change, so the
// difference is near zero and a wall clock set meanwhile (NTP) moves only
// the events after it.
class AlarmWallClock {
  public:
    using Clock = std::function<std::int64_t()>; // milliseconds
    // Defaults: the system's UTC clock and the engine's own steady clock.
    explicit AlarmWallClock(Clock wall = {}, Clock steady = {});

    std::int64_t wallTimeOf(std::int64_t steadyMs) const;
    // The wall time of the change (the last raise, the acknowledge, the clear).
    std::int64_t wallTimeOf(AlarmChange change, const Alarm& alarm) const;
    // The event of `alarm` with that time.
    AlarmEvent eventOf(AlarmChange change, const Alarm& alarm) const;

  private:
    Clock wall_;
    Clock steady_;
};

// The service as the menus count it (1 to 32); empty for the system alarm.
std::string serviceNumberText(const Alarm& alarm);
// The measured value with its unit: "-10.0 LUFS" (loudness, silence),
// "-0.5 dB" (peak), "+4.2 LU" (programme: the deviation), "12 s" (stale,
// no-data: how long nothing came); empty for not-running, which has none.
std::string valueText(AlarmRule rule, float value);
// The value alone, as the command hook passes it: "-10.0", "" for none.
std::string valueNumber(AlarmRule rule, float value);
// The unit of a rule's value ("LUFS", "dB", "LU", "s"); empty for not-running.
std::string_view valueUnit(AlarmRule rule);
