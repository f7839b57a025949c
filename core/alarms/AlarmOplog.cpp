/*
 * Formats each alarm event as one line and writes it to the operational log from the queued
 * observer's worker. The worker is started in the constructor and stopped in the destructor, and
 * overflowed reports events that did not fit the queue as one warning.
 */
#include "core/alarms/AlarmOplog.h"

#include "core/oplog/OperationalLog.h"

// The base gets a queue of kQueued events; start() runs once the object is fully built.
AlarmOplog::AlarmOplog(AlarmWallClock clock) : QueuedAlarmObserver(kQueued, std::move(clock)) {
    start();
}

AlarmOplog::~AlarmOplog() {
    // Stopping here, in the derived destructor, ends the worker before this object's part is
    // destroyed.
    stop();
}

std::string AlarmOplog::lineOf(const AlarmEvent& event) {
    const Alarm& a = event.alarm;
    std::string line = "alarm " + std::string(changeName(event.change));
    // Only an acknowledge names who did it, as user@host.
    if (event.change == AlarmChange::Acknowledged)
        line += " by " + std::string(a.acknowledgedBy.user.view()) + "@" +
                std::string(a.acknowledgedBy.host.view());
    line += ": ";
    // The system alarm has a negative index and so gets no service part.
    if (a.serviceIndex >= 0)
        line +=
            "service " + serviceNumberText(a) + " \"" + std::string(a.serviceName.view()) + "\": ";
    line += std::string(ruleName(a.rule)) + " (" + std::string(levelName(a.level)) + ")";
    // valueText is empty for not-running, so no stray space is added.
    if (const std::string value = valueText(a.rule, a.value); !value.empty())
        line += " " + value;
    if (!a.detail.view().empty())
        line += " \"" + std::string(a.detail.view()) + "\"";
    return line;
}

void AlarmOplog::handle(const AlarmEvent& event) {
    // A raise is what an engineer looks for afterwards; the rest follows it.
    const oplog::Level level =
        event.change == AlarmChange::Raised && event.alarm.level == AlarmLevel::Alarm
            ? oplog::Level::Warning
            : oplog::Level::Info;
    oplog::write(oplog::Area::Alarms, level, lineOf(event));
}

void AlarmOplog::overflowed(std::uint64_t count) {
    oplog::warning(oplog::Area::Alarms,
                   std::to_string(count) +
                       " alarm changes came faster than the log could take them and are not in "
                       "this log (the loudness log keeps them)");
}
