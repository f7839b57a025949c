#pragma once

#include "core/alarms/AlarmEngine.h"
#include "core/threads/StopWake.h"

#include <chrono>
#include <thread>

// The thread that drives the engine's time-driven rules (stale, no-data)
// while no datagram arrives: tick() every period until stopped. Never the
// user interface thread; a stop ends it within one wait.
class AlarmTicker {
  public:
    explicit AlarmTicker(AlarmEngine& engine,
                         std::chrono::milliseconds period = std::chrono::milliseconds(250))
        : engine_(engine), period_(period) {}
    ~AlarmTicker() { stop(); }
    AlarmTicker(const AlarmTicker&) = delete;
    AlarmTicker& operator=(const AlarmTicker&) = delete;

    // False when the thread could not be started (the engine then gets no ticks).
    bool start();
    void stop();

  private:
    void run();

    AlarmEngine& engine_;
    std::chrono::milliseconds period_;
    StopWake stopWake_;
    std::thread thread_;
};
