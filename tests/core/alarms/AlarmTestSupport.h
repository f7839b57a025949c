#pragma once

#include "core/alarms/AlarmEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace alarmtest {

// A status of a healthy stereo service at -23 LUFS with a 1 LU tolerance.
inline StatusRecord healthyStatus(std::uint8_t index = 0, const char* name = "One") {
    StatusRecord s;
    s.serviceIndex = index;
    s.running = true;
    s.channelCount = 2;
    s.name = name;
    s.nameLength = std::char_traits<char>::length(name);
    s.target = -23.0f;
    s.serviceTolerance = 1.0f;
    s.serviceLoudness = -23.0f;
    s.momentary = -23.0f;
    s.integrated = -23.0f;
    s.channelLevels.fill(-20.0f);
    return s;
}

// Every event as one line: "raised loudness warning raised One @10000", the
// time in milliseconds from the fixture's start.
class RecordingObserver : public AlarmObserver {
  public:
    explicit RecordingObserver(const std::int64_t& now, std::int64_t start)
        : now_(now), start_(start) {}
    void alarmRaised(const Alarm& a) override { note("raised", a); }
    void alarmAcknowledged(const Alarm& a) override { note("acknowledged", a); }
    void alarmCleared(const Alarm& a) override { note("cleared", a); }

    std::vector<std::string> lines;
    std::vector<Alarm> alarms;

  private:
    void note(const char* what, const Alarm& a) {
        std::string line = std::string(what) + " " + std::string(ruleName(a.rule)) + " " +
                           std::string(levelName(a.level)) + " " + std::string(stateName(a.state));
        if (!a.serviceName.view().empty())
            line += " " + std::string(a.serviceName.view());
        line += " @" + std::to_string(now_ - start_);
        lines.push_back(line);
        alarms.push_back(a);
    }
    const std::int64_t& now_;
    std::int64_t start_;
};

// An engine on a clock the test moves, with a recording observer.
class EngineFixture : public ::testing::Test {
  protected:
    static constexpr std::int64_t kStart = 5'000'000;

    explicit EngineFixture(const AlarmSettings& settings = {})
        : engine(settings, [this] { return now; }) {
        engine.addObserver(recorder);
    }

    std::int64_t elapsed() const { return now - kStart; }

    // Sends `status` every `stepMs` for `ms` (the first at once), moving the
    // clock by each step and ticking the time-driven rules between datagrams.
    void feed(const StatusRecord& status, std::int64_t ms, std::int64_t stepMs = 100) {
        for (std::int64_t t = 0; t < ms; t += stepMs) {
            engine.evaluate(status);
            engine.tick();
            now += stepMs;
        }
    }
    // Several services in turn, every step.
    void feedAll(const std::vector<StatusRecord>& statuses, std::int64_t ms,
                 std::int64_t stepMs = 100) {
        for (std::int64_t t = 0; t < ms; t += stepMs) {
            for (const StatusRecord& s : statuses)
                engine.evaluate(s);
            engine.tick();
            now += stepMs;
        }
    }
    // Nothing arrives; the ticker runs every step.
    void silence(std::int64_t ms, std::int64_t stepMs = 100) {
        for (std::int64_t t = 0; t < ms; t += stepMs) {
            engine.tick();
            now += stepMs;
        }
    }
    std::vector<Alarm> list() const {
        std::vector<Alarm> out;
        engine.snapshot(out);
        return out;
    }
    // "rule level state service" of each alarm on the list, oldest first.
    std::vector<std::string> listLines() const {
        std::vector<std::string> lines;
        for (const Alarm& a : list()) {
            std::string line = std::string(ruleName(a.rule)) + " " +
                               std::string(levelName(a.level)) + " " +
                               std::string(stateName(a.state));
            if (!a.serviceName.view().empty())
                line += " " + std::string(a.serviceName.view());
            lines.push_back(line);
        }
        return lines;
    }

    std::int64_t now = kStart;
    RecordingObserver recorder{now, kStart};
    AlarmEngine engine;
};

inline AlarmActor actor(const char* user, const char* host) {
    AlarmActor a;
    a.user.assign(user);
    a.host.assign(host);
    return a;
}

} // namespace alarmtest
