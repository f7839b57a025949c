/*
 * Keeps the alarm list from the measurement feed: status records and programme results arrive
 * through evaluate, tick re-checks the time-based rules, and each rule's condition passes through
 * apply, whose debounce decides when raise or clear fires. Every public entry point takes mutex_
 * and reads clock_ once, so a whole evaluation sees one time. Each service has one entry per
 * place, plus one system entry for no-data; retiring a service moves its still-listed alarms into
 * parked_, where they stay until acknowledged or displaced. An id marks one episode: a re-raise of
 * a listed entry keeps it and increments raiseCount, and observers hear each raise, clear and
 * acknowledge.
 */
#include "core/alarms/AlarmEngine.h"

#include "core/files/TextNumbers.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The measuring system's loudness when it has no measurement.
constexpr float kNoLoudness = -70.0f;
// Without a stale time, a gap in a service's data is this long.
constexpr std::int64_t kMinNoDataMs = 1000;

std::int64_t secondsMs(std::int32_t seconds) {
    // Widening before the multiply keeps large second counts from overflowing: 3,000,000 s gives
    // 3,000,000,000 ms, beyond a 32-bit int.
    return std::int64_t{seconds} * 1000;
}

} // namespace

std::optional<ProgrammeResult> programmeResultFromFields(int serviceIndex,
                                                         std::span<const std::string_view> fields) {
    // Only a record of exactly eight fields is read. Fields 0 and 1 are not used, since the
    // service index comes from the caller.
    if (fields.size() != 8)
        return std::nullopt;
    ProgrammeResult result;
    result.serviceIndex = serviceIndex;
    result.programmeName = fields[2];
    result.integrated = static_cast<float>(textToDouble(fields[3]));
    result.deviation = static_cast<float>(textToDouble(fields[4]));
    result.inRange = textToInt(fields[5]) != 0;
    result.momentaryFault = static_cast<float>(textToDouble(fields[6]));
    result.shortTermFault = static_cast<float>(textToDouble(fields[7]));
    return result;
}

std::int64_t AlarmEngine::steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

AlarmEngine::AlarmEngine(const AlarmSettings& settings, Clock clock)
    : clock_(std::move(clock)), settings_(settings) {
    // No-data counts from construction, so a feed that never starts still raises after the no-data
    // time.
    lastDatagram_ = clock_();
}

void AlarmEngine::setSettings(const AlarmSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void AlarmEngine::setStaleAfterMs(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    staleAfterMs_ = ms;
}

// ---- The feed ----

void AlarmEngine::evaluate(const StatusRecord& status) {
    const int index = status.serviceIndex;
    // Indices at or beyond kServices are dropped before the lock is taken.
    if (index >= kServices)
        return;
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    // Any record counts as feed first, then identity, measurements and stale run in that order.
    // Stale sees the lastStatus just written, so silentFor is 0 and the stale condition is false.
    noteFeed(now);
    takeStatusIdentity(index, status, now);
    evaluateMeasurements(index, status, now);
    evaluateStale(index, now);
}

void AlarmEngine::evaluate(const ProgrammeResult& result) {
    const int index = result.serviceIndex;
    if (index < 0 || index >= kServices)
        return;
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    noteFeed(now);
    // There is no clear path: without a fault, or with the rule off, the programme entry is left
    // as it is.
    if (!result.hasFault() || !ruleOn(index, AlarmRule::Programme))
        return;
    Entry& e = entry(index, ProgrammePlace);
    e.alarm.detail.assign(result.programmeName);
    const AlarmLevel level = settings_.rule(AlarmRule::Programme).level;
    // Latched: there is no clear; a further fault is added to the raised one.
    raise(e, {AlarmRule::Programme, level, index}, result.deviation, now);
}

void AlarmEngine::noteDatagram() {
    std::lock_guard lock(mutex_);
    noteFeed(clock_());
}

void AlarmEngine::setServiceCount(int count) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    noteFeed(now);
    // Negative counts act as 0. A count of 4 retires every known service from index 4 up.
    for (int i = std::max(count, 0); i < kServices; ++i)
        if (services_[i].known)
            retireService(i, now);
}

void AlarmEngine::feedStarted() {
    std::lock_guard lock(mutex_);
    // A raised no-data alarm waits for data, not for a new socket.
    if (!entries_[kNoDataEntry].debounce.active())
        lastDatagram_ = clock_();
}

void AlarmEngine::tick() {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    // tick does not count as feed, so no-data can rise here while the feed is quiet.
    evaluateNoData(now);
    for (int i = 0; i < kServices; ++i)
        evaluateStale(i, now);
}

void AlarmEngine::noteFeed(std::int64_t now) {
    // Resetting lastDatagram_ before the check makes silentFor 0, so no-data's condition is false
    // and its debounce can start a clear.
    lastDatagram_ = now;
    evaluateNoData(now);
}

// A new name is another programme service in this slot: what was raised for
// the old one clears under its old name. A gap in the data, or a new target
// or tolerance, starts every pending run again.
void AlarmEngine::takeStatusIdentity(int index, const StatusRecord& status, std::int64_t now) {
    Service& s = services_[index];
    // A null name reads as empty.
    const std::string_view name(status.name ? status.name : "",
                                status.name ? status.nameLength : 0);
    // The gap is measured against the previous record's time, before lastStatus is overwritten.
    const bool gap = s.known && now - s.lastStatus >= gapMs();
    if (s.known && !(s.name == name))
        retireService(index, now);
    if (!s.known || gap)
        for (int place = 0; place < kPlacesPerService; ++place)
            entry(index, static_cast<Place>(place)).debounce.restartRun();
    // Only the two loudness runs restart, because only they depend on target and tolerance.
    if (s.target != status.target || s.tolerance != status.serviceTolerance) {
        entry(index, LoudnessWarning).debounce.restartRun();
        entry(index, LoudnessAlarm).debounce.restartRun();
    }
    s.known = true;
    s.running = status.running;
    s.lastStatus = now;
    s.target = status.target;
    s.tolerance = status.serviceTolerance;
    s.name.assign(name);
}

void AlarmEngine::evaluateMeasurements(int index, const StatusRecord& status, std::int64_t now) {
    const AlarmSettings& set = settings_;
    const bool running = status.running;
    apply(entry(index, NotRunningPlace),
          {AlarmRule::NotRunning, set.rule(AlarmRule::NotRunning).level, index},
          {ruleOn(index, AlarmRule::NotRunning) && !running, 0.0f}, now);

    // Loudness: a value of the floor is no measurement, not a deviation.
    const float override = set.services[index].toleranceLU;
    // A per-service tolerance above 0 wins: 0 keeps the record's own, while 2.0 uses 2.0.
    const float tolerance = override > 0.0f ? override : status.serviceTolerance;
    const float loudness = status.serviceLoudness;
    // With target -23, loudness -18, tolerance 2 and alarm-beyond 3, off is 5, which is outside (5
    // > 2) but not far (5 > 5 is false), so only the warning condition holds.
    const float off = std::fabs(loudness - status.target);
    const bool outside =
        ruleOn(index, AlarmRule::Loudness) && running && loudness > kNoLoudness && off > tolerance;
    const bool far = outside && off > tolerance + set.loudnessAlarmBeyondLU;
    apply(entry(index, LoudnessWarning), {AlarmRule::Loudness, AlarmLevel::Warning, index},
          {outside, loudness}, now);
    apply(entry(index, LoudnessAlarm), {AlarmRule::Loudness, AlarmLevel::Alarm, index},
          {far, loudness}, now);

    const int channels = std::clamp<int>(status.channelCount, 0, ServiceSlot::kChannelSlots);
    float highest = -INFINITY;
    // With no channels, allLow starts false and highest stays at minus infinity, so neither
    // channel silence nor peak can hold for a finite threshold.
    bool allLow = channels > 0;
    for (int c = 0; c < channels; ++c) {
        highest = std::max(highest, status.channelLevels[c]);
        allLow = allLow && status.channelLevels[c] <= set.silenceChannelDB;
    }
    const bool silent = ruleOn(index, AlarmRule::Silence) && running &&
                        (status.momentary <= set.silenceMomentaryLUFS || allLow);
    apply(entry(index, SilencePlace),
          {AlarmRule::Silence, set.rule(AlarmRule::Silence).level, index},
          {silent, status.momentary}, now);
    const bool peak = ruleOn(index, AlarmRule::Peak) && running && highest >= set.peakChannelDB;
    apply(entry(index, PeakPlace), {AlarmRule::Peak, set.rule(AlarmRule::Peak).level, index},
          {peak, highest}, now);
}

// Stale is about one service falling silent while the others still send.
// While the whole feed is silent the no-data alarm speaks for all of them,
// so stale neither raises nor clears then.
void AlarmEngine::evaluateStale(int index, std::int64_t now) {
    const Service& s = services_[index];
    if (!s.known)
        return;
    const std::int64_t silentFor = now - s.lastStatus;
    // Feed silence only counts when a stale time is set.
    const bool feedSilent = staleAfterMs_ > 0 && now - lastDatagram_ >= staleAfterMs_;
    // A call made right after fresh status (silentFor 0) still evaluates, so a stale alarm can
    // clear then.
    if (feedSilent && silentFor > 0)
        return;
    const bool stale = ruleOn(index, AlarmRule::Stale) && s.running && staleAfterMs_ > 0 &&
                       silentFor >= staleAfterMs_;
    apply(entry(index, StalePlace),
          {AlarmRule::Stale, settings_.rule(AlarmRule::Stale).level, index},
          {stale, static_cast<float>(silentFor) / 1000.0f}, now);
}

void AlarmEngine::evaluateNoData(std::int64_t now) {
    const std::int64_t silentFor = now - lastDatagram_;
    // noDataMs is at least 1000 ms, so zero raise seconds still needs a one-second gap.
    const bool silent = ruleOn(Alarm::kSystem, AlarmRule::NoData) && silentFor >= noDataMs();
    apply(entries_[kNoDataEntry],
          {AlarmRule::NoData, settings_.rule(AlarmRule::NoData).level, Alarm::kSystem},
          {silent, static_cast<float>(silentFor) / 1000.0f}, now);
}

// The service's active alarms clear and, with what was not acknowledged,
// leave its places; its runs start again.
void AlarmEngine::retireService(int index, std::int64_t now) {
    for (int place = 0; place < kPlacesPerService; ++place) {
        Entry& e = entry(index, static_cast<Place>(place));
        // Programme alarms are latched, so they are parked still raised instead of cleared.
        if (place != ProgrammePlace)
            clear(e, now);
        e.debounce.reset();
        park(e);
    }
    services_[index].known = false;
}

void AlarmEngine::apply(Entry& e, const Identity& who, Sample sample, std::int64_t now) {
    const RuleSettings& rule = settings_.rule(who.rule);
    // No-data's raise delay is its condition (that long without anything).
    const std::int64_t raiseMs = who.rule == AlarmRule::NoData ? 0 : secondsMs(rule.raiseSeconds);
    switch (e.debounce.update(sample.condition, now, raiseMs, secondsMs(rule.clearSeconds))) {
    case Debounce::Change::Raise:
        raise(e, who, sample.value, now);
        break;
    case Debounce::Change::Clear:
        clear(e, now);
        break;
    case Debounce::Change::None:
        break;
    }
}

// ---- The list ----

void AlarmEngine::raise(Entry& e, const Identity& who, float value, std::int64_t now) {
    Alarm& a = e.alarm;
    // An unlisted entry starts a new episode with a fresh id and reset times.
    if (!e.listed) {
        a.id = nextId_++;
        a.state = AlarmState::Raised;
        a.raiseCount = 1;
        a.raisedAt = now;
        a.clearedAt = 0;
        a.acknowledgedAt = 0;
        a.acknowledgedBy = {};
        e.listed = true;
    } else {
        // Back after a clear nobody acknowledged, or another programme fault:
        // the same episode, counted.
        a.state = AlarmState::Raised;
        a.clearedAt = 0;
        ++a.raiseCount;
    }
    a.rule = who.rule;
    a.level = who.level;
    a.serviceIndex = who.service;
    // The system alarm has no service name; a service alarm copies its current one.
    if (who.service == Alarm::kSystem)
        a.serviceName.assign({});
    else
        a.serviceName = services_[who.service].name;
    a.lastRaisedAt = now;
    a.value = value;
    changed();
    tellObservers([&a](AlarmObserver& o) { o.alarmRaised(a); });
}

void AlarmEngine::clear(Entry& e, std::int64_t now) {
    Alarm& a = e.alarm;
    // Clearing an entry that is not listed or not active does nothing, so repeated clears are
    // harmless.
    if (!e.listed || !a.isActive())
        return;
    a.clearedAt = now;
    // An unacknowledged alarm stays listed as ClearedUnacknowledged, while an acknowledged one
    // leaves the list.
    if (a.state == AlarmState::Raised) {
        a.state = AlarmState::ClearedUnacknowledged;
    } else {
        a.state = AlarmState::Cleared;
        e.listed = false;
    }
    changed();
    tellObservers([&a](AlarmObserver& o) { o.alarmCleared(a); });
}

void AlarmEngine::park(Entry& e) {
    if (!e.listed)
        return;
    // The first free parked slot is used; if none is free, the lowest id, the oldest episode, is
    // overwritten, so with ids 3, 7 and 9 parked, 3 goes.
    Entry* place = nullptr;
    for (Entry& p : parked_)
        if (!p.listed && !place)
            place = &p;
    if (!place)
        place =
            &*std::min_element(parked_.begin(), parked_.end(), [](const Entry& x, const Entry& y) {
                return x.alarm.id < y.alarm.id;
            });
    place->alarm = e.alarm;
    place->listed = true;
    // The source entry is unlisted so the alarm is in one pool only.
    e.listed = false;
    changed();
}

bool AlarmEngine::acknowledgeEntry(Entry& e, const AlarmActor& by, std::int64_t now) {
    Alarm& a = e.alarm;
    // A second acknowledge of the same alarm returns false.
    if (!e.listed || a.isAcknowledged())
        return false;
    a.acknowledgedAt = now;
    a.acknowledgedBy = by;
    // latched is read before the state changes below.
    const bool latched = a.rule == AlarmRule::Programme && a.state == AlarmState::Raised;
    if (a.state == AlarmState::Raised) {
        a.state = AlarmState::Acknowledged;
    } else {
        a.state = AlarmState::Cleared;
        e.listed = false;
    }
    changed();
    tellObservers([&a](AlarmObserver& o) { o.alarmAcknowledged(a); });
    // A latched alarm is over once someone has seen it.
    if (latched)
        clear(e, now);
    return true;
}

bool AlarmEngine::acknowledge(std::uint64_t id, const AlarmActor& by) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    // Ids are unique per episode, so the first listed match is the alarm.
    for (std::span<Entry> pool : {std::span<Entry>(entries_), std::span<Entry>(parked_)})
        for (Entry& e : pool)
            if (e.listed && e.alarm.id == id)
                return acknowledgeEntry(e, by, now);
    return false;
}

int AlarmEngine::acknowledgeAll(const AlarmActor& by) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    int count = 0;
    for (Entry& e : entries_)
        count += acknowledgeEntry(e, by, now) ? 1 : 0;
    for (Entry& e : parked_)
        count += acknowledgeEntry(e, by, now) ? 1 : 0;
    return count;
}

void AlarmEngine::snapshot(std::vector<Alarm>& out) const {
    // The output is emptied and sorted outside the lock; sorting by id puts the oldest episode
    // first.
    out.clear();
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (e.listed)
                out.push_back(e.alarm);
        for (const Entry& e : parked_)
            if (e.listed)
                out.push_back(e.alarm);
    }
    std::sort(out.begin(), out.end(), [](const Alarm& x, const Alarm& y) { return x.id < y.id; });
}

bool AlarmEngine::ruleOn(int service, AlarmRule rule) const {
    // The master switch and the rule switch apply to all; the per-service disable does not apply
    // to the system alarm.
    if (!settings_.enabled || !settings_.rule(rule).enabled)
        return false;
    return service == Alarm::kSystem || !settings_.services[service].isDisabled(rule);
}

std::int64_t AlarmEngine::gapMs() const {
    // The gap after which runs restart is the stale time when set, else the no-data time.
    return staleAfterMs_ > 0 ? std::int64_t{staleAfterMs_} : noDataMs();
}

std::int64_t AlarmEngine::noDataMs() const {
    // Zero raise seconds gives 1000 ms.
    return std::max(secondsMs(settings_.rule(AlarmRule::NoData).raiseSeconds), kMinNoDataMs);
}
