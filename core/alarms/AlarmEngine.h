#pragma once

#include "core/alarms/AlarmObserver.h"
#include "core/alarms/AlarmSettings.h"
#include "core/alarms/AlarmTypes.h"
#include "core/alarms/Debounce.h"
#include "core/reception/ServiceSlot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A finished programme as a report-result datagram gives it.
struct ProgrammeResult {
    int serviceIndex = 0;
    std::string_view programmeName; // valid only during the evaluation
    float integrated = 0.0f;        // LUFS
    float deviation = 0.0f;         // LU from the target
    bool inRange = true;
    float momentaryFault = 0.0f; // LU beyond the momentary limit; 0: none
    float shortTermFault = 0.0f; // LU beyond the short-term limit; 0: none

    bool hasFault() const { return !inRange || momentaryFault != 0.0f || shortTermFault != 0.0f; }
};

// The result in the 8 fields of a report result (date, event id, name,
// integrated, deviation, in range, momentary, short-term); nullopt for any
// other count. Reads the fields in place: no allocation.
std::optional<ProgrammeResult> programmeResultFromFields(int serviceIndex,
                                                         std::span<const std::string_view> fields);

// The alarm engine: evaluates every status and report of the measuring
// system against the rules and keeps the list of alarms. Fed on the receive
// path (or a thread of its own), never on the user interface thread; the
// interface reads the list with snapshot() and acknowledges through it.
//
// Every alarm has a fixed place (service x rule stage, one for no-data, and
// a few for the unacknowledged alarms of services that went away), so the
// engine never allocates after construction and a flapping condition brings
// back the same alarm instead of adding to the list. All calls are safe from
// any thread; each takes one short lock.
class AlarmEngine {
  public:
    using Clock = std::function<std::int64_t()>; // milliseconds of a steady clock
    static constexpr int kServices = AlarmSettings::kServices;

    static std::int64_t steadyMilliseconds();

    explicit AlarmEngine(const AlarmSettings& settings = {}, Clock clock = &steadyMilliseconds);

    // Installed before the feed starts; never removed.
    void addObserver(AlarmObserver& observer) { observers_.push_back(&observer); }
    // Takes effect from the next evaluation; a rule turned off clears there.
    void setSettings(const AlarmSettings& settings);
    // The viewer's StaleAfterSeconds in milliseconds (effective value); 0: off.
    void setStaleAfterMs(std::uint32_t ms);

    // ---- The feed ----
    // Every accepted status; its name is read during the call only.
    void evaluate(const StatusRecord& status);
    // Every finished programme result.
    void evaluate(const ProgrammeResult& result);
    // Any other datagram from the measuring system: it is not silent.
    void noteDatagram();
    // The service count: services at and beyond it are gone, their alarms
    // clear (a latched programme alarm stays until acknowledged).
    void setServiceCount(int count);
    // Reception (re)started: the no-data time counts from now.
    void feedStarted();
    // The time-driven rules (stale, no-data); a few times a second.
    void tick();

    // ---- The user interface ----
    // The alarms on the list (raised, acknowledged, cleared-unacknowledged)
    // in the order they were first raised. Reuses the storage of `out`.
    void snapshot(std::vector<Alarm>& out) const;
    // Grows with every change of the list: a reader copies only when it moved.
    std::uint64_t changeCount() const { return changes_.load(std::memory_order_acquire); }
    // False when no alarm with that id is on the list or it was acknowledged.
    bool acknowledge(std::uint64_t id, const AlarmActor& by);
    // Every unacknowledged alarm on the list; returns how many.
    int acknowledgeAll(const AlarmActor& by);

  private:
    // The places of one service's alarms.
    enum Place : int {
        LoudnessWarning,
        LoudnessAlarm,
        SilencePlace,
        PeakPlace,
        NotRunningPlace,
        StalePlace,
        ProgrammePlace,
        kPlacesPerService
    };
    static constexpr int kNoDataEntry = kServices * kPlacesPerService;

    struct Entry {
        Alarm alarm;
        bool listed = false;
        Debounce debounce;
    };
    struct Service {
        bool known = false; // a status arrived and the service was not retired since
        bool running = false;
        std::int64_t lastStatus = 0;
        float target = 0.0f;
        float tolerance = 0.0f;
        FixedText<100> name;
    };
    struct Sample {
        bool condition;
        float value;
    };
    // Who an alarm is about, set at each raise.
    struct Identity {
        AlarmRule rule;
        AlarmLevel level;
        int service; // Alarm::kSystem for no-data
    };
    // Alarms of a service that went away (new name, smaller count) that
    // nobody acknowledged yet: they leave their places to the new service and
    // wait here. Beyond this many the oldest leaves the list.
    static constexpr int kParked = 64;

    Entry& entry(int service, Place place) { return entries_[service * kPlacesPerService + place]; }
    void noteFeed(std::int64_t now);
    void takeStatusIdentity(int index, const StatusRecord& status, std::int64_t now);
    void evaluateMeasurements(int index, const StatusRecord& status, std::int64_t now);
    void evaluateStale(int index, std::int64_t now);
    void evaluateNoData(std::int64_t now);
    void retireService(int index, std::int64_t now);
    void apply(Entry& e, const Identity& who, Sample sample, std::int64_t now);
    void raise(Entry& e, const Identity& who, float value, std::int64_t now);
    void clear(Entry& e, std::int64_t now);
    void park(Entry& e);
    bool acknowledgeEntry(Entry& e, const AlarmActor& by, std::int64_t now);
    bool ruleOn(int service, AlarmRule rule) const;
    std::int64_t gapMs() const;
    std::int64_t noDataMs() const;
    void changed() { changes_.fetch_add(1, std::memory_order_acq_rel); }

    template <class Fn> void tellObservers(Fn&& fn) {
        for (AlarmObserver* observer : observers_)
            fn(*observer);
    }

    mutable std::mutex mutex_;
    Clock clock_;
    AlarmSettings settings_;
    std::uint32_t staleAfterMs_ = 3000;
    std::int64_t lastDatagram_ = 0;
    std::uint64_t nextId_ = 1;
    std::array<Service, kServices> services_{};
    std::array<Entry, kNoDataEntry + 1> entries_{};
    std::array<Entry, kParked> parked_{};
    std::vector<AlarmObserver*> observers_;
    std::atomic<std::uint64_t> changes_{0};
};
