/*
 * Turns each alarm change into a loudness-log AlarmRecord and pushes it onto the writer's queue.
 * record takes the wall time at the call, and recordOf fills the fields from the alarm.
 */
#include "core/alarms/AlarmLogRecorder.h"

AlarmLogRecorder::AlarmLogRecorder(loudnesslog::LogQueue& queue, AlarmWallClock clock)
    : queue_(queue), clock_(std::move(clock)) {}

loudnesslog::AlarmRecord AlarmLogRecorder::recordOf(AlarmChange change, const Alarm& a,
                                                    std::int64_t wallMs) const {
    loudnesslog::AlarmRecord r;
    r.receivedMs = wallMs;
    r.source = loudnesslog::Source{source_.load(std::memory_order_relaxed), 0};
    // A negative index (the system's no-data alarm) maps to the record's own kSystem marker.
    r.service = a.serviceIndex < 0 ? loudnesslog::AlarmRecord::kSystem : a.serviceIndex;
    r.serviceName = a.serviceName.view();
    r.rule = ruleName(a.rule);
    r.level = levelName(a.level);
    r.state = changeName(change);
    // Only an acknowledge record names who did it; raise and clear leave these fields at their
    // defaults.
    if (change == AlarmChange::Acknowledged) {
        r.byUser = a.acknowledgedBy.user.view();
        r.byHost = a.acknowledgedBy.host.view();
    }
    r.value = a.value;
    r.detail = a.detail.view();
    // The alarm id is the episode, so the raise, acknowledge and clear of one alarm share it.
    r.episode = static_cast<std::int64_t>(a.id);
    return r;
}

void AlarmLogRecorder::record(AlarmChange change, const Alarm& alarm) {
    queue_.push(recordOf(change, alarm, clock_.wallTimeOf(change, alarm)));
}
