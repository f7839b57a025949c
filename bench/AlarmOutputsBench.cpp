// What an alarm output costs the thread that changed the alarm (the receive
// thread, with the engine's lock held): the loudness log's record into the
// writer's queue, and the copy into the ring of an output with a thread of
// its own (the operational log's lines, the command hook).
#include "core/alarms/AlarmCommandHook.h"
#include "core/alarms/AlarmLogRecorder.h"

#include <benchmark/benchmark.h>

namespace {

Alarm loudAlarm(const char* name) {
    Alarm a;
    a.id = 1;
    a.rule = AlarmRule::Loudness;
    a.level = AlarmLevel::Alarm;
    a.serviceIndex = 2;
    a.serviceName.assign(name);
    a.value = -10.0f;
    return a;
}

// Names within and beyond a short string's inline room.
void BM_RecordIntoLogQueue(benchmark::State& state) {
    loudnesslog::LogQueue queue(4096);
    AlarmLogRecorder recorder(queue);
    const Alarm a = loudAlarm(state.range(0) ? "Radio One Digital, the long name" : "Radio 1");
    std::vector<loudnesslog::LogItem> taken;
    int n = 0;
    for (auto _ : state) {
        recorder.alarmRaised(a);
        if (++n == 4000) { // the writer's share, as it empties the queue
            state.PauseTiming();
            queue.takeAll(taken);
            n = 0;
            state.ResumeTiming();
        }
    }
}

// A hook without a program takes each change at once: the call is the copy
// into the ring and the wake-up of the worker.
void BM_QueueForOwnThread(benchmark::State& state) {
    AlarmCommandHook hook({"", 10});
    const Alarm a = loudAlarm("Radio 1");
    for (auto _ : state)
        hook.alarmRaised(a);
    state.counters["left_out"] = static_cast<double>(hook.overflowCount());
}

} // namespace

BENCHMARK(BM_RecordIntoLogQueue)->Arg(0)->Arg(1);
BENCHMARK(BM_QueueForOwnThread);
