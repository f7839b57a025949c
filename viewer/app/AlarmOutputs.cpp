/*
 * Passes each alarm change to the operational log, then to the loudness-log recorder if one is
 * set, then to the command hook if one is set. Only the hook is replaced while alarms run, and
 * hookMutex_ guards it.
 */
#include "viewer/app/AlarmOutputs.h"

#include <utility>

void AlarmOutputs::setLog(loudnesslog::LogQueue* queue) {
    recorder_ = queue ? std::make_unique<AlarmLogRecorder>(*queue) : nullptr;
}

void AlarmOutputs::setCommand(const std::string& program, int timeLimitSeconds) {
    // When the program and time limit are unchanged, the running hook is kept.
    if (program == program_ && timeLimitSeconds == timeLimitSeconds_)
        return;
    program_ = program;
    timeLimitSeconds_ = timeLimitSeconds;
    auto fresh = program.empty() ? nullptr
                                 : std::make_unique<AlarmCommandHook>(
                                       AlarmCommandHook::Options{program, timeLimitSeconds});
    {
        const std::lock_guard lock(hookMutex_);
        std::swap(hook_, fresh);
    }
    // The previous hook ends here, outside the lock: the engine never waits for it.
}

template <class Fn> void AlarmOutputs::forward(Fn&& fn) {
    fn(oplog_);
    if (recorder_)
        fn(*recorder_);
    // The lock is held through the hook call, so setCommand's swap waits until that call returns.
    const std::lock_guard lock(hookMutex_);
    if (hook_)
        fn(*hook_);
}

void AlarmOutputs::alarmRaised(const Alarm& alarm) {
    forward([&](AlarmObserver& to) { to.alarmRaised(alarm); });
}

void AlarmOutputs::alarmAcknowledged(const Alarm& alarm) {
    forward([&](AlarmObserver& to) { to.alarmAcknowledged(alarm); });
}

void AlarmOutputs::alarmCleared(const Alarm& alarm) {
    forward([&](AlarmObserver& to) { to.alarmCleared(alarm); });
}
