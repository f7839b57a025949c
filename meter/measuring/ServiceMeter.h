#pragma once

#include "core/protocol/DatagramEncoder.h"
#include "meter/measuring/GatedLoudness.h"
#include "meter/measuring/MeterConfig.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <ebur128.h>

namespace meter {

// What a file or stream measured as a whole (batch mode, tests).
struct Summary {
    double integrated = 0.0;   // LUFS; -inf when nothing passed the gates
    double range = 0.0;        // LU
    double maxMomentary = 0.0; // LUFS
    double maxShortTerm = 0.0; // LUFS
    double truePeak = 0.0;     // dBTP, the highest of all channels
    double seconds = 0.0;      // audio measured
    unsigned channels = 0;
};

struct ProgrammeResult {
    std::string date, eventId, name;
    // As published, to one decimal: the verdict is taken on these figures,
    // so that two results that read the same never get opposite verdicts.
    double integrated = -70.0; // LUFS; -70 when no block passed the gates
    double deviation = 0.0;    // LU from the target
    bool inRange = false;
    double momentaryFault = 0.0; // LU above the limit, 0 when within it
    double shortTermFault = 0.0;
};

// The loudness of one service: one libebur128 state fed in 100 ms steps. At
// the end of every step it publishes the service's status (so status goes
// out 10 times a second while audio flows, and a value leaves the meter as
// soon as its step is complete), keeps the momentary history and measures
// the programme on air. Audio arrives on the source's thread, commands on
// the control thread: one lock guards the state, and datagrams are emitted
// under it, so a service's datagrams leave in the order they were made.
class ServiceMeter {
  public:
    using Emit = std::function<void(const protocol::Datagram&)>;
    // Local wall-clock time as the results show it.
    using Clock = std::function<std::string()>;

    // Loudness is measured over every channel of a source; the status
    // datagram has room for the levels of the first 8.
    static constexpr unsigned kMaxChannels = 64;
    static constexpr unsigned kPublishedLevels = 8;
    static constexpr std::size_t kHistoryValues = 300; // one per 200 ms: the last 60 s

    ServiceMeter(std::uint8_t index, ServiceConfig config, Emit emit, Clock clock);
    ~ServiceMeter();
    ServiceMeter(const ServiceMeter&) = delete;
    ServiceMeter& operator=(const ServiceMeter&) = delete;

    // Interleaved 32-bit float samples. A new rate, channel count or layout
    // starts a fresh measurement. False when the format cannot be measured
    // (0 or more than 64 channels, a rate outside 8 kHz..384 kHz, a layout
    // of another channel count). `channelTypes` holds the libebur128 channel
    // type of each channel (its weight in the sum); without it, the channels
    // are taken in the order L R C LFE Ls Rs Lb Rb (a single one counts once,
    // more than 8 each once).
    bool addAudio(unsigned rate, unsigned channels, const float* samples, std::size_t frames,
                  const std::vector<int>& channelTypes = {});
    // Samples that were NaN, infinite or beyond +-1000 (+60 dB over full
    // scale), dropped with their frames: one such sample would poison the
    // weighting filters or the integrated value for good.
    std::uint64_t droppedSamples() const;
    // The source's state: a lost or ended stream is not running.
    void setRunning(bool running);
    // Called about 10 times a second: a service whose audio does not flow
    // still announces its state 10 times a second.
    void tick(std::uint64_t nowMs);

    // A running programme is stopped (with its result) before the new one starts.
    void startProgramme(const std::string& eventId, const std::string& name);
    // Starts the programme when the first audio arrives, after the status
    // that announces the service running (a viewer empties a service's
    // results when its running state changes, so the start must come after).
    void startProgrammeOnAudio(const std::string& eventId, const std::string& name);
    // False when no programme runs.
    bool stopProgramme(ProgrammeResult* result = nullptr);
    // Stops the programme on air only when it is `eventId`, in one step
    // under the lock, so a programme started meanwhile on another thread (a
    // command, the silence rule) is never ended in its place. False when
    // another programme or none runs.
    bool stopProgrammeIf(const std::string& eventId, ProgrammeResult* result = nullptr);
    bool programmeRunning() const;
    // The event id of the programme on air; empty when none runs.
    std::string programmeEventId() const;

    Summary summary() const;
    protocol::StatusFields status() const;
    const ServiceConfig& config() const { return config_; }
    std::uint8_t index() const { return index_; }

  private:
    void resetFormat(unsigned rate, const std::vector<int>& channelTypes);
    void addFiniteFrames(const float* samples, std::size_t frames);
    void endStep();
    void applySilenceRule(double momentary);
    void startLocked(const std::string& eventId, const std::string& name);
    bool stopLocked(ProgrammeResult* result);
    protocol::StatusFields statusLocked() const;
    void publishLocked();

    const std::uint8_t index_;
    const ServiceConfig config_;
    Emit emit_;
    Clock clock_;
    mutable std::mutex mutex_;

    ebur128_state* state_ = nullptr;
    unsigned rate_ = 0, channels_ = 0;
    std::vector<int> channelTypes_;
    std::uint64_t droppedSamples_ = 0;
    std::size_t stepFrames_ = 0; // 100 ms of audio
    std::size_t framesInStep_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t totalFrames_ = 0;
    bool running_ = false;
    bool announced_ = false;          // audio arrived, or the source said it has none
    std::uint64_t lastPublishMs_ = 0; // of tick's clock
    bool publishedSinceTick_ = false;

    GatedLoudness serviceGated_; // since the start of the stream's format
    double momentary_ = -HUGE_VAL, shortTerm_ = -HUGE_VAL;
    double maxMomentary_ = -HUGE_VAL, maxShortTerm_ = -HUGE_VAL;
    std::array<double, 30> stepEnergy_{}; // of the last 30 steps, by step number
    std::vector<double> stepPeak_;        // linear true peak of the current step, per channel
    std::vector<float> levels_;           // dB of the last complete step
    std::vector<std::uint16_t> history_;  // newest first

    struct Programme {
        bool running = false;
        std::string date, eventId, name;
        std::uint64_t steps = 0;
        GatedLoudness gated;
        double maxMomentary = -HUGE_VAL, maxShortTerm = -HUGE_VAL;
    } programme_;
    std::string pendingEventId_, pendingName_; // startProgrammeOnAudio
    bool silenceArmed_ = true; // the silence rule starts a programme when sound follows silence
    std::uint64_t silentSteps_ = 0;
    std::uint64_t autoProgrammes_ = 0;
};

// "YYYY-MM-DD HH:MM:SS" of the local time now.
std::string localTimestamp();

} // namespace meter
