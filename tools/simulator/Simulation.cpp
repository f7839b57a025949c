/*
 * Produces simulated loudness measurements for up to 32 services and hands them out as encoded
 * datagrams through a caller-supplied Emit callback. The constructor clamps the configuration and
 * seeds each service. advanceTo walks simulated time in steps no longer than one status period,
 * sends a service count one simulated second apart, and calls advanceService for each service in
 * index order. advanceService moves the levels, starts and ends programmes, records history and
 * sends statuses when due. All random draws come from the one generator seeded from the
 * configuration, so the values follow the seed and the sequence of advanceTo calls, while event
 * timestamps come from the wall clock.
 */
#include "tools/simulator/Simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace sim {
namespace {

// Sixteen names; services from index 16 on reuse them by index modulo 16 with " 2" appended.
constexpr const char* kServiceNames[] = {
    "Channel One HD", "News 24", "Sport Live", "Kids",           "Culture",        "Radio Classic",
    "Radio Pop",      "Weather", "Parliament", "Regional North", "Regional South", "Music TV",
    "Movies",         "Docs",    "Radio Talk", "Radio Jazz"};
// Ten titles, picked by (service index + programme number) modulo 10 at both the start and the end
// of a programme, so the report names the title that was started.
constexpr const char* kProgrammes[] = {"Morning News", "Weather Report", "Football Highlights",
                                       "Evening Film", "Quiz Night",     "Documentary",
                                       "Late Show",    "Concert",        "Cartoons",
                                       "Debate"};

// Turns a level in dB into relative power, so programme loudness averages power rather than
// decibels: -23 gives 10^-2.3, about 0.005.
double dbToEnergy(double lufs) {
    return std::pow(10.0, lufs / 10.0);
}

// History values are tenths of an LU below zero, held to 0..1000: -23.44 gives 234, anything above
// 0 gives 0, and anything below -100 gives 1000.
std::uint16_t historyValue(double lufs) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(-10.0 * lufs), 0L, 1000L));
}

} // namespace

// Clamping keeps the uint8 index casts in range, the status period finite, and programme lengths
// at least 0.75 s.
Simulation::Simulation(const SimulationConfig& config) : config_(config), random_(config.seed) {
    config_.services = std::clamp(config_.services, 1, 32);
    config_.statusRate = std::clamp(config_.statusRate, 0.1, 1000.0);
    config_.programmeSeconds = std::max(config_.programmeSeconds, 1.0);
    services_.resize(static_cast<std::size_t>(config_.services));
    std::uniform_real_distribution<double> phase(0.0, 6.283);
    for (int i = 0; i < config_.services; ++i) {
        Service& s = services_[static_cast<std::size_t>(i)];
        s.name = kServiceNames[i % 16];
        if (i >= 16)
            s.name += " 2";
        // Indices 6, 13, 20 and 27 never start programmes, but they still move their levels and
        // send statuses.
        s.running = i % 7 != 6; // every seventh service is not running
        // (i * 3) % 7 runs 0..6, so i = 0, 1, 2, 3 get 2, 5, 8 and 4 channels.
        s.channels = static_cast<std::uint8_t>(2 + (i * 3) % 7); // 2 to 8
        const bool lkfs = i % 2 == 1;                            // -24 LKFS beside -23 LUFS
        s.target = lkfs ? -24.0f : -23.0f;
        s.programTolerance = lkfs ? 2.0f : 1.0f;
        s.phase = phase(random_);
        s.momentary = s.shortTerm = s.serviceLoudness = s.target;
        // With 8 services at 10 per second, the period is 0.1 s and service 3 is first due at 3 /
        // 80 = 0.0375 s.
        s.nextStatusAt = i / (config_.statusRate * config_.services); // spread over the period
        s.history.reserve(kHistoryValues);
    }
}

void Simulation::advanceTo(double seconds, const Emit& emit) {
    // Walk in steps of at most one status period so every datagram is due in order.
    const double period = 1.0 / config_.statusRate;
    // Nothing happens when seconds is not past now_. The last step is cut short so that it lands
    // exactly on seconds.
    while (now_ < seconds) {
        double next = std::min(seconds, now_ + period);
        // nextCountAt_ starts at 0, so the first step sends the count; at most one count goes out
        // per step.
        if (nextCountAt_ <= next) {
            emit(encodeServiceCount(static_cast<std::uint8_t>(config_.services), config_.scaleMode,
                                    config_.unitMode));
            nextCountAt_ += 1.0;
        }
        // lastStepAt_ always equals now_ here, so dt is this step's length.
        const double dt = next - lastStepAt_;
        // All services draw from random_, so their order decides which draws each one gets.
        for (std::size_t i = 0; i < services_.size(); ++i)
            advanceService(services_[i], static_cast<int>(i), next, dt, emit);
        lastStepAt_ = next;
        now_ = next;
    }
}

void Simulation::advanceService(Service& s, int index, double now, double dt, const Emit& emit) {
    std::normal_distribution<double> noise(0.0, 1.0);
    // The slow swing turns at 0.9 rad per simulated second, a period of about 7 s.
    s.phase += dt * 0.9;
    // Speech-like swing around the programme's level, smoothed into a short-term value.
    const double level =
        s.target + s.bias + 3.0 * std::sin(s.phase) + 0.8 * std::sin(s.phase * 3.7);
    s.momentary = std::clamp(level + noise(random_) * 0.6, -69.0, -1.0);
    // Smoothing is scaled by step length. At 10 statuses per second, dt is 0.1 s and short-term
    // closes 1/30 of the gap per step, while service loudness uses a 60 s scale. The cap at 1
    // stops a long step from overshooting.
    const double smoothing = std::min(1.0, dt / 3.0);
    s.shortTerm += (s.momentary - s.shortTerm) * smoothing;
    s.serviceLoudness += (s.shortTerm - s.serviceLoudness) * std::min(1.0, dt / 60.0);

    if (s.running) {
        // programmeNumber 0 marks the first call, which starts a programme without reporting one.
        // Otherwise the old programme is reported before startProgramme resets its sums.
        if (s.programmeNumber == 0 || now >= s.programmeEndsAt) {
            if (s.programmeNumber > 0)
                endProgramme(s, index, emit);
            startProgramme(s, index, now, emit);
        }
        // Energy is weighted by dt and energyCount holds seconds, so uneven steps still give a
        // time average.
        s.energySum += dbToEnergy(s.momentary) * dt;
        s.energyCount += dt;
        s.minShort = std::min(s.minShort, s.shortTerm);
        s.maxShort = std::max(s.maxShort, s.shortTerm);
    }
    // A step longer than kHistorySpacing adds one value per 0.2 s passed, all with the same
    // short-term level. Values go in newest first, capped at 300 values, which is 60 s.
    while (s.nextHistoryAt <= now) {
        s.history.insert(s.history.begin(), historyValue(s.shortTerm));
        if (s.history.size() > kHistoryValues)
            s.history.pop_back();
        s.nextHistoryAt += kHistorySpacing;
    }
    // At most one status goes out per service per step. Example at 10 per second: due at 1.0 and
    // now 1.35; 1.1 has already passed, so the next one is due at 1.45 rather than at 1.1, 1.2 and
    // 1.3 on the following steps.
    if (s.nextStatusAt <= now) {
        emit(encodeStatus(statusOf(s, index)));
        s.nextStatusAt += 1.0 / config_.statusRate;
        if (s.nextStatusAt <= now) // fell behind: do not burst to catch up
            s.nextStatusAt = now + 1.0 / config_.statusRate;
    }
}

void Simulation::startProgramme(Service& s, int index, double now, const Emit& emit) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ++s.programmeNumber;
    // Most programmes sit close to the target; some miss the tolerance.
    s.bias = unit(random_) < 0.7 ? (unit(random_) - 0.5)
                                 : (unit(random_) < 0.5 ? -1 : 1) * (1.5 + 2.0 * unit(random_));
    s.energySum = s.energyCount = 0.0;
    // These are sentinels: statusOf reads a maxShort still at -100 as "no short-term value yet".
    s.minShort = 100.0;
    s.maxShort = -100.0;
    // Programme lengths fall between 0.75 and 1.25 times programmeSeconds, for example 45 to 75 s
    // for the default 60.
    s.programmeEndsAt = now + config_.programmeSeconds * (0.75 + 0.5 * unit(random_));
    const char* title = kProgrammes[(index + s.programmeNumber) % 10];
    char eventId[32];
    // Service 3, programme 12 gives "EV03-00012". endProgramme builds the same text because it
    // runs before the number is incremented.
    std::snprintf(eventId, sizeof eventId, "EV%02d-%05d", index, s.programmeNumber);
    emit(encodeRecordingStarted(static_cast<std::uint8_t>(index), timestamp(), eventId, title));
}

void Simulation::endProgramme(Service& s, int index, const Emit& emit) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ReportResultFields r;
    r.date = timestamp();
    char eventId[32];
    std::snprintf(eventId, sizeof eventId, "EV%02d-%05d", index, s.programmeNumber);
    r.eventId = eventId;
    r.name = kProgrammes[(index + s.programmeNumber) % 10];
    r.integrated = static_cast<float>(integratedOf(s));
    // Deviation is integrated minus target: -25.3 against -24 gives -1.3, which is in range under
    // an LKFS service's 2 LU tolerance.
    r.deviation = r.integrated - s.target;
    r.inRange = std::fabs(r.deviation) <= s.programTolerance;
    // Occasional maximum-momentary and maximum-short-term faults.
    if (unit(random_) < 0.15)
        r.mmlFault = static_cast<float>(0.5 + 3.0 * unit(random_));
    if (unit(random_) < 0.10)
        r.mslFault = static_cast<float>(0.5 + 2.0 * unit(random_));
    emit(encodeReportResult(static_cast<std::uint8_t>(index), r));
}

double Simulation::integratedOf(const Service& s) const {
    // Returns -70 when no running time has been summed since the programme began.
    if (s.energyCount <= 0.0)
        return -70.0;
    // This is a power mean converted back to dB: half the time at -20 and half at -26 gives about
    // -22.0, not -23.
    return 10.0 * std::log10(s.energySum / s.energyCount);
}

StatusFields Simulation::statusOf(const Service& s, int index) const {
    StatusFields f;
    f.serviceIndex = static_cast<std::uint8_t>(index);
    f.running = s.running;
    f.channelCount = s.channels;
    f.name = s.name;
    f.target = s.target;
    f.serviceTolerance = 1.0f;
    f.programTolerance = s.programTolerance;
    // A stopped service sends only its identity and settings; its loudness fields and history keep
    // the StatusFields defaults.
    if (s.running) {
        f.momentary = static_cast<float>(s.momentary);
        f.integrated = static_cast<float>(integratedOf(s));
        f.loudnessRange =
            s.maxShort > -100.0 ? static_cast<float>(s.maxShort - s.minShort) : -100.0f;
        f.serviceLoudness = static_cast<float>(s.serviceLoudness);
        f.programLoudness = f.integrated;
        // Channel levels are derived from momentary: at -23 they read -15, -16.5, -18 and so on,
        // held to -60..0, for at most 8 channels.
        for (int c = 0; c < s.channels && c < 8; ++c)
            f.channelLevels[static_cast<std::size_t>(c)] =
                static_cast<float>(std::clamp(s.momentary + 8.0 - 1.5 * c, -60.0, 0.0));
        f.history = s.history;
    }
    return f;
}

// Returns local wall-clock time as YYYY-MM-DD hh:mm:ss via POSIX localtime_r; it does not follow
// simulated time.
std::string Simulation::timestamp() const {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace sim
