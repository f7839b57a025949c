#pragma once

#include "core/alarms/AlarmTypes.h"

// Told of every change of an alarm: the loudness log, the operational log, a
// command hook. Called on the thread that caused the change (the receive
// thread, the ticker, or the thread that acknowledged) with the engine's lock
// held, so events reach an observer in the order they happened. An
// implementation copies what it needs and hands it on: it must never block
// and never call back into the engine.
class AlarmObserver {
  public:
    virtual ~AlarmObserver() = default;
    // First raise of an episode, and a raise again after a clear that was not
    // acknowledged (raiseCount > 1), or a programme fault added to a latched one.
    virtual void alarmRaised(const Alarm& /*alarm*/) {}
    // state Acknowledged, or Cleared when it had already cleared.
    virtual void alarmAcknowledged(const Alarm& /*alarm*/) {}
    // state ClearedUnacknowledged (stays on the list) or Cleared (gone).
    virtual void alarmCleared(const Alarm& /*alarm*/) {}
};
