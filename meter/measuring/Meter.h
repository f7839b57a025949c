#pragma once

#include "meter/measuring/MeterConfig.h"
#include "meter/measuring/Schedule.h"
#include "meter/measuring/ServiceMeter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace meter {

// All services of one meter, their commands and their schedule, over one
// way out for the datagrams.
class Meter {
  public:
    using Emit = ServiceMeter::Emit;

    Meter(const MeterConfig& config, Emit emit, ServiceMeter::Clock clock = nullptr);

    // By name, or by 1-based number; nullptr when there is no such service.
    ServiceMeter* find(const std::string& nameOrNumber);
    std::vector<std::unique_ptr<ServiceMeter>>& services() { return services_; }

    // "start SERVICE [EVENTID NAME]", "stop SERVICE", "status": the reply
    // line, starting with "OK" or "ERROR".
    std::string command(const std::vector<std::string>& words);

    // About 10 times a second: status of services without audio, and the
    // service count once a second.
    void tick(std::uint64_t nowMs);

    // A line for the console about the schedule: an action taken (routine,
    // --quiet hides it) or an entry that could not be carried out (always told).
    struct ScheduleNote {
        bool problem = false;
        std::string text;
        bool operator==(const ScheduleNote&) const = default;
    };

    // Carries out the schedule's starts and stops in (from, to], local epoch
    // seconds. A stop ends only the programme the entry started. Each start
    // and stop happens once: on the night the clocks go back, the repeated
    // hour does not start its programmes again. Returns one note per action
    // taken or entry refused.
    std::vector<ScheduleNote> applySchedule(const Schedule& schedule, std::int64_t from,
                                            std::int64_t to);
    // At the meter's start: the programmes the schedule has on air at `now`
    // start at once, their names marked " (joined late)", as their results
    // cover only a part of them.
    std::vector<ScheduleNote> joinSchedule(const Schedule& schedule, std::int64_t now);

    // Ends every programme on air, with its result (the meter is stopping).
    void stopAllProgrammes();

  private:
    MeterConfig config_;
    Emit emit_;
    std::vector<std::unique_ptr<ServiceMeter>> services_;
    std::uint64_t lastCountMs_ = 0;
    bool countSent_ = false;
    std::uint64_t manualProgrammes_ = 0;
    // The schedule's starts and stops carried out, by service, event id and
    // local time, for two days: a repeated local hour finds them here.
    std::map<std::string, std::int64_t> done_;
    bool firstTime(const ScheduleEvent& event, std::int64_t now);
};

// Local time written as if it were UTC, in seconds (schedule times are read
// the same way, so time zones and summer time need no arithmetic).
std::int64_t localEpochNow();

} // namespace meter
