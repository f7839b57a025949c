#pragma once

#include "tools/simulator/SimEncoder.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace sim {

struct SimulationConfig {
    int services = 8;               // 1..32
    double statusRate = 10.0;       // status datagrams per service per second
    double programmeSeconds = 60.0; // mean programme length, s
    std::uint8_t scaleMode = 1;
    std::uint8_t unitMode = 0;
    std::uint32_t seed = 1;
};

// Plausible, smoothly moving measurements of N services, with programmes
// that start and end. Driven by simulated time, so it is deterministic for a
// seed and testable without a clock.
class Simulation {
  public:
    using Emit = std::function<void(const Datagram&)>;

    explicit Simulation(const SimulationConfig& config);

    // Advances to `seconds` since the start and emits every datagram due on
    // the way: the service count each second, each service's status at the
    // status rate, recording starts and report results.
    void advanceTo(double seconds, const Emit& emit);

    static constexpr double kHistorySpacing = 0.2; // s between history values
    static constexpr std::size_t kHistoryValues = 300;

  private:
    struct Service {
        std::string name;
        bool running = true;
        std::uint8_t channels = 2;
        float target = -23.0f;
        float programTolerance = 1.0f;
        double phase = 0.0;     // rad, of the slow loudness swing
        double bias = 0.0;      // LU, the programme's offset from the target
        double momentary = -23; // LUFS
        double shortTerm = -23; // LUFS
        double energySum = 0.0; // of the programme, for its integrated loudness
        double energyCount = 0.0;
        double minShort = 100.0, maxShort = -100.0; // LUFS, for the loudness range
        double serviceLoudness = -23.0;
        double nextHistoryAt = 0.0;
        double programmeEndsAt = 0.0;
        double nextStatusAt = 0.0;
        int programmeNumber = 0;
        std::vector<std::uint16_t> history;
    };

    // Moves one service's measurements on by `dt` to `now`, starts and ends
    // its programmes, and emits its status when one is due.
    void advanceService(Service& service, int index, double now, double dt, const Emit& emit);
    void startProgramme(Service& service, int index, double now, const Emit& emit);
    void endProgramme(Service& service, int index, const Emit& emit);
    StatusFields statusOf(const Service& service, int index) const;
    double integratedOf(const Service& service) const;
    // Wall-clock time of the event, as the measuring system writes it.
    std::string timestamp() const;

    SimulationConfig config_;
    std::mt19937 random_;
    std::vector<Service> services_;
    double now_ = 0.0;
    double nextCountAt_ = 0.0;
    double lastStepAt_ = 0.0;
};

} // namespace sim
