#include "meter/measuring/ServiceMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace meter {
namespace {

constexpr double kNone = -70.0; // the protocol's "no value" for loudness
// The histogram keeps libebur128's memory constant for a service that runs
// for months; the range (1 LU tolerance) is read from it. The integrated
// loudness comes from the same 400 ms blocks summed exactly (GatedLoudness).
constexpr int kMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                      EBUR128_MODE_HISTOGRAM;

// Channel order of interleaved audio that comes without a layout: L R C LFE
// Ls Rs, then the back pair of 7.1. The LFE does not count; surrounds weigh
// +1.5 dB; a single channel, and each of more than 8, counts once.
std::vector<int> defaultChannelTypes(unsigned channels) {
    static const int order[8] = {EBUR128_LEFT,          EBUR128_RIGHT,
                                 EBUR128_CENTER,        EBUR128_UNUSED,
                                 EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND,
                                 EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    if (channels == 1 || channels > 8)
        return std::vector<int>(channels, EBUR128_CENTER);
    return std::vector<int>(order, order + channels);
}

// One decimal, as the report result carries it.
double toTenth(double value) {
    return std::round(value * 10.0) / 10.0;
}

// A sample beyond +-1000 (+60 dB over full scale) comes from no real signal,
// only from a broken file or decoder; squared into a block's energy, one such
// sample would outweigh hours of programme in the integrated value. It is
// dropped like a NaN. The comparison is false for a NaN too.
constexpr float kLargestSample = 1000.0f;

bool sampleUsable(float sample) {
    return std::fabs(sample) <= kLargestSample;
}

bool frameUsable(const float* frame, unsigned channels) {
    for (unsigned c = 0; c < channels; ++c)
        if (!sampleUsable(frame[c]))
            return false;
    return true;
}

double orNone(double lufs) {
    return lufs >= kNone ? lufs : kNone;
}

// Mean-square energy of the weighted channel sum and its loudness (the
// loudness formula's -0.691 dB offset).
double toEnergy(double lufs) {
    return std::pow(10.0, (lufs + 0.691) / 10.0);
}
double toLufs(double energy) {
    return -0.691 + 10.0 * std::log10(energy);
}

std::uint16_t historyValue(double lufs) {
    // Tenths of a LU below 0 LUFS; silence is drawn at the bottom (-70).
    const double below = std::clamp(-orNone(lufs), 0.0, -kNone);
    return static_cast<std::uint16_t>(std::lround(below * 10.0));
}

} // namespace

std::string localTimestamp() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

ServiceMeter::ServiceMeter(std::uint8_t index, ServiceConfig config, Emit emit, Clock clock)
    : index_(index), config_(std::move(config)), emit_(std::move(emit)),
      clock_(clock ? std::move(clock) : Clock(localTimestamp)) {}

ServiceMeter::~ServiceMeter() {
    if (state_)
        ebur128_destroy(&state_);
}

void ServiceMeter::resetFormat(unsigned rate, const std::vector<int>& channelTypes) {
    if (state_)
        ebur128_destroy(&state_);
    const auto channels = unsigned(channelTypes.size());
    state_ = ebur128_init(channels, rate, kMode);
    rate_ = state_ ? rate : 0;
    channels_ = state_ ? channels : 0;
    channelTypes_ = state_ ? channelTypes : std::vector<int>{};
    if (!state_)
        return;
    for (unsigned c = 0; c < channels; ++c)
        ebur128_set_channel(state_, c, channelTypes[c]);
    stepFrames_ = std::max<std::size_t>(1, (rate + 5) / 10);
    framesInStep_ = 0;
    steps_ = 0;
    totalFrames_ = 0;
    momentary_ = shortTerm_ = -HUGE_VAL;
    maxMomentary_ = maxShortTerm_ = -HUGE_VAL;
    serviceGated_.clear();
    stepPeak_.assign(channels, 0.0);
    levels_.assign(channels, -60.0f);
    // A running programme goes on; its blocks restart with the new format.
    programme_.steps = 0;
}

bool ServiceMeter::addAudio(unsigned rate, unsigned channels, const float* samples,
                            std::size_t frames, const std::vector<int>& channelTypes) {
    if (channels == 0 || channels > kMaxChannels || rate < 8000 || rate > 384000 ||
        (!channelTypes.empty() && channelTypes.size() != channels))
        return false;
    // No audio: the service is not announced running on an empty buffer.
    if (frames == 0)
        return true;
    const std::vector<int> types =
        channelTypes.empty() ? defaultChannelTypes(channels) : channelTypes;
    std::lock_guard lock(mutex_);
    if (rate != rate_ || channels != channels_ || types != channelTypes_)
        resetFormat(rate, types);
    if (!state_)
        return false;
    if (!running_) {
        running_ = true;
        announced_ = true;
        publishLocked();
        if (!pendingEventId_.empty()) {
            startLocked(pendingEventId_, pendingName_);
            pendingEventId_.clear();
        }
    }
    // A frame with an unusable sample is left out whole (the channels stay
    // aligned); the runs of good frames between are measured.
    std::size_t good = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = samples + f * channels;
        if (frameUsable(frame, channels)) {
            ++good;
            continue;
        }
        addFiniteFrames(frame - good * channels, good);
        good = 0;
        for (unsigned c = 0; c < channels; ++c)
            droppedSamples_ += sampleUsable(frame[c]) ? 0 : 1;
    }
    addFiniteFrames(samples + (frames - good) * channels, good);
    return true;
}

std::uint64_t ServiceMeter::droppedSamples() const {
    std::lock_guard lock(mutex_);
    return droppedSamples_;
}

void ServiceMeter::addFiniteFrames(const float* samples, std::size_t frames) {
    while (frames > 0) {
        const std::size_t take = std::min(frames, stepFrames_ - framesInStep_);
        ebur128_add_frames_float(state_, samples, take);
        for (unsigned c = 0; c < channels_; ++c) {
            double peak = 0.0;
            ebur128_prev_true_peak(state_, c, &peak);
            stepPeak_[c] = std::max(stepPeak_[c], peak);
        }
        samples += take * channels_;
        frames -= take;
        framesInStep_ += take;
        totalFrames_ += take;
        if (framesInStep_ == stepFrames_)
            endStep();
    }
}

void ServiceMeter::endStep() {
    framesInStep_ = 0;
    ++steps_;
    // Momentary (400 ms) and short-term (3 s) loudness are the mean energy
    // of the last 4 and 30 steps: one 100 ms window read per step instead of
    // summing both windows anew (the short-term one is 30 times as long).
    double step = -HUGE_VAL;
    ebur128_loudness_window(state_, 100, &step);
    stepEnergy_[steps_ % stepEnergy_.size()] = std::isfinite(step) ? toEnergy(step) : 0.0;
    auto meanOfLast = [this](std::size_t n) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += stepEnergy_[(steps_ - i) % stepEnergy_.size()];
        return sum > 0.0 ? toLufs(sum / double(n)) : -HUGE_VAL;
    };
    // Until a window is full, its value would count the silence before the start.
    const double m = steps_ >= 4 ? meanOfLast(4) : -HUGE_VAL;
    const double s = steps_ >= 30 ? meanOfLast(30) : -HUGE_VAL;
    momentary_ = m;
    shortTerm_ = s;
    serviceGated_.addBlock(momentary_);
    maxMomentary_ = std::max(maxMomentary_, momentary_);
    maxShortTerm_ = std::max(maxShortTerm_, shortTerm_);
    for (unsigned c = 0; c < channels_; ++c) {
        const double db = stepPeak_[c] > 0.0 ? 20.0 * std::log10(stepPeak_[c]) : -60.0;
        levels_[c] = static_cast<float>(std::max(-60.0, db));
        stepPeak_[c] = 0.0;
    }
    if (steps_ % 2 == 0) {
        history_.insert(history_.begin(), historyValue(momentary_));
        if (history_.size() > kHistoryValues)
            history_.pop_back();
    }
    if (programme_.running) {
        // The momentary value at a step end is one 400 ms gating block; the
        // first three of a programme would reach back before its start.
        ++programme_.steps;
        if (programme_.steps >= 4 && steps_ >= 4) {
            programme_.gated.addBlock(m);
            programme_.maxMomentary = std::max(programme_.maxMomentary, m);
        }
        if (programme_.steps >= 30 && steps_ >= 30)
            programme_.maxShortTerm = std::max(programme_.maxShortTerm, s);
    }
    applySilenceRule(momentary_);
    publishLocked();
}

void ServiceMeter::applySilenceRule(double momentary) {
    if (config_.silenceSeconds <= 0.0f || steps_ < 4)
        return;
    const bool silent = !(momentary >= config_.silenceThreshold);
    silentSteps_ = silent ? silentSteps_ + 1 : 0;
    if (silent && double(silentSteps_) * 0.1 >= double(config_.silenceSeconds)) {
        silenceArmed_ = true;
        if (programme_.running)
            stopLocked(nullptr);
    } else if (!silent && silenceArmed_) {
        silenceArmed_ = false;
        if (!programme_.running)
            startLocked("AUTO-" + std::to_string(++autoProgrammes_), config_.name);
    }
}

void ServiceMeter::setRunning(bool running) {
    std::lock_guard lock(mutex_);
    if (running_ == running && announced_)
        return;
    running_ = running;
    announced_ = true;
    if (!running) {
        momentary_ = shortTerm_ = -HUGE_VAL;
        std::fill(levels_.begin(), levels_.end(), -60.0f);
        // The stream starts anew: its first windows are incomplete again.
        steps_ = 0;
        framesInStep_ = 0;
        std::fill(stepPeak_.begin(), stepPeak_.end(), 0.0);
        programme_.steps = 0;
    }
    publishLocked();
}

void ServiceMeter::tick(std::uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Until its source has answered, a service is not announced at all: a
    // viewer would take "not running" for a change of state and empty the
    // service's results, each time the meter restarts.
    if (!announced_)
        return;
    // Audio publishes at every step end; only a service without it needs the tick.
    if (publishedSinceTick_ && running_) {
        publishedSinceTick_ = false;
        lastPublishMs_ = nowMs;
        return;
    }
    if (nowMs - lastPublishMs_ >= 90 || !running_) {
        publishLocked();
        lastPublishMs_ = nowMs;
    }
    publishedSinceTick_ = false;
}

void ServiceMeter::startProgramme(const std::string& eventId, const std::string& name) {
    std::lock_guard lock(mutex_);
    startLocked(eventId, name);
}

void ServiceMeter::startProgrammeOnAudio(const std::string& eventId, const std::string& name) {
    std::lock_guard lock(mutex_);
    pendingEventId_ = eventId;
    pendingName_ = name;
}

bool ServiceMeter::stopProgramme(ProgrammeResult* result) {
    std::lock_guard lock(mutex_);
    return stopLocked(result);
}

bool ServiceMeter::stopProgrammeIf(const std::string& eventId, ProgrammeResult* result) {
    std::lock_guard lock(mutex_);
    if (!programme_.running || programme_.eventId != eventId)
        return false;
    return stopLocked(result);
}

bool ServiceMeter::programmeRunning() const {
    std::lock_guard lock(mutex_);
    return programme_.running;
}

std::string ServiceMeter::programmeEventId() const {
    std::lock_guard lock(mutex_);
    return programme_.running ? programme_.eventId : std::string();
}

void ServiceMeter::startLocked(const std::string& eventId, const std::string& name) {
    if (programme_.running)
        stopLocked(nullptr);
    programme_.running = true;
    programme_.date = clock_();
    programme_.eventId = eventId;
    programme_.name = name;
    programme_.steps = 0;
    programme_.gated.clear();
    programme_.maxMomentary = programme_.maxShortTerm = -HUGE_VAL;
    emit_(protocol::encodeRecordingStarted(index_, programme_.date, eventId, name));
}

bool ServiceMeter::stopLocked(ProgrammeResult* out) {
    if (!programme_.running)
        return false;
    programme_.running = false;
    ProgrammeResult r;
    r.date = clock_();
    r.eventId = programme_.eventId;
    r.name = programme_.name;
    r.integrated = toTenth(orNone(programme_.gated.integrated()));
    r.deviation = toTenth(r.integrated - double(config_.target));
    // The tolerance is compared with the deviation as published: a tolerance
    // of 0.5 holds -0.5 and refuses -0.6, whatever the digits behind.
    r.inRange = programme_.gated.blocks() > 0 &&
                std::fabs(r.deviation) <= double(config_.programTolerance) + 1e-6;
    r.momentaryFault =
        std::max(0.0, programme_.maxMomentary - (double(config_.target) + config_.momentaryLimit));
    r.shortTermFault =
        std::max(0.0, programme_.maxShortTerm - (double(config_.target) + config_.shortTermLimit));
    protocol::ReportResultFields fields;
    fields.date = r.date;
    fields.eventId = r.eventId;
    fields.name = r.name;
    fields.integrated = float(r.integrated);
    fields.deviation = float(r.deviation);
    fields.inRange = r.inRange;
    fields.mmlFault = float(r.momentaryFault);
    fields.mslFault = float(r.shortTermFault);
    emit_(protocol::encodeReportResult(index_, fields));
    if (out)
        *out = r;
    return true;
}

protocol::StatusFields ServiceMeter::status() const {
    std::lock_guard lock(mutex_);
    return statusLocked();
}

protocol::StatusFields ServiceMeter::statusLocked() const {
    protocol::StatusFields f;
    f.serviceIndex = index_;
    f.running = running_;
    f.channelCount = static_cast<std::uint8_t>(channels_ ? channels_ : 2);
    f.name = config_.name;
    f.target = config_.target;
    f.serviceTolerance = config_.serviceTolerance;
    f.programTolerance = config_.programTolerance;
    if (state_) {
        const double integrated = serviceGated_.integrated();
        double range = 0.0;
        ebur128_loudness_range(state_, &range);
        const bool hasIntegrated = integrated >= kNone;
        f.integrated = hasIntegrated ? float(integrated) : 100.0f;
        f.loudnessRange = hasIntegrated ? float(range) : -100.0f;
    }
    f.momentary = float(orNone(momentary_));
    f.serviceLoudness = float(orNone(shortTerm_));
    if (programme_.running)
        f.programLoudness = float(orNone(programme_.gated.integrated()));
    for (std::size_t c = 0; c < levels_.size() && c < f.channelLevels.size(); ++c)
        f.channelLevels[c] = levels_[c];
    f.history = history_;
    return f;
}

void ServiceMeter::publishLocked() {
    emit_(protocol::encodeStatus(statusLocked()));
    publishedSinceTick_ = true;
}

Summary ServiceMeter::summary() const {
    std::lock_guard lock(mutex_);
    Summary s;
    s.channels = channels_;
    s.maxMomentary = maxMomentary_;
    s.maxShortTerm = maxShortTerm_;
    if (!state_)
        return s;
    s.integrated = serviceGated_.integrated();
    ebur128_loudness_range(state_, &s.range);
    double peak = 0.0;
    for (unsigned c = 0; c < channels_; ++c) {
        double p = 0.0;
        ebur128_true_peak(state_, c, &p);
        peak = std::max(peak, p);
    }
    s.truePeak = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    s.seconds = rate_ ? double(totalFrames_) / rate_ : 0.0;
    return s;
}

} // namespace meter
