#pragma once

#include "core/alarms/AlarmCommandHook.h"
#include "core/alarms/AlarmLogRecorder.h"
#include "core/alarms/AlarmObserver.h"
#include "core/alarms/AlarmOplog.h"

#include <memory>
#include <mutex>
#include <string>

namespace loudnesslog {
class LogQueue;
}

// Where the alarm engine's changes go besides the wall: the operational log,
// the loudness log and the facility's command. Installed on the engine once,
// before the feed starts; the command can change while alarms run
// (Preferences), so it sits behind a short lock of its own.
class AlarmOutputs : public AlarmObserver {
  public:
    // The loudness log's queue; none when logging is off. Before the feed starts.
    void setLog(loudnesslog::LogQueue* queue);
    // The program run on every change (empty: none), with its time limit. A
    // program still running under the previous command is stopped.
    void setCommand(const std::string& program, int timeLimitSeconds);

    void alarmRaised(const Alarm& alarm) override;
    void alarmAcknowledged(const Alarm& alarm) override;
    void alarmCleared(const Alarm& alarm) override;

  private:
    template <class Fn> void forward(Fn&& fn);

    AlarmOplog oplog_;
    std::unique_ptr<AlarmLogRecorder> recorder_;
    std::mutex hookMutex_;
    std::unique_ptr<AlarmCommandHook> hook_;
    std::string program_;
    int timeLimitSeconds_ = 0;
};
