/*
 * Groups status samples by sender and service into one open Collecting entry per pair, held in
 * open_, and turns each entry into a SecondRow once its second is over. add either starts, folds
 * into, or closes and restarts the entry for the sample's second. closeUntil closes only the
 * entries whose second has fully passed, and closeAll empties the map. start resets an entry and
 * folds its first sample in. fold overwrites the last-received figures and widens the momentary
 * range and the per-channel maxima, which finish converts into the row's columns. Closed rows are
 * appended to the caller's vector.
 */
#include "core/loudnesslog/SecondAggregator.h"

#include "core/reception/ServiceSlot.h"

#include <algorithm>
#include <cmath>

namespace loudnesslog {
namespace {

std::int64_t secondOf(std::int64_t ms) {
    // Floors toward negative infinity, unlike plain division: -1 ms gives (-1 - 999) / 1000 = -1
    // rather than 0, and 1999 ms gives 1.
    return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
}

// A figure in tenths when it is a measurement (no marker) that can be
// physically true, by the bounds the wall shows figures by.
std::optional<std::int16_t> plausibleTenths(float value, bool (*plausible)(float)) {
    // Gives nullopt when the predicate rejects the value, so the row column stays empty.
    return plausible(value) ? tenths(value) : std::nullopt;
}

} // namespace

void SecondAggregator::start(Collecting& c, const StatusSample& sample, std::int64_t second) {
    c = Collecting{};
    c.row.source = sample.source;
    c.row.service = sample.service;
    c.row.second = second;
    // Starts every slot below any level that is compared, so the first non-NaN level replaces it;
    // a slot that never gets a level keeps this value.
    c.channelMax.fill(-1000.0f);
    fold(c, sample);
}

void SecondAggregator::fold(Collecting& c, const StatusSample& s) {
    c.row.running = s.running;
    // Overwritten on each sample, so an implausible last sample clears a value seen earlier in the
    // same second.
    c.row.integrated = plausibleTenths(s.integrated, figures::isPlausibleLoudness);
    c.row.loudnessRange = plausibleTenths(s.loudnessRange, figures::isPlausibleRange);
    // The target column always has a value: an implausible one is the default.
    c.row.target = plausibleTenths(s.target, figures::isPlausibleTarget).value_or(-230);
    // Implausible momentary values are skipped entirely; the first accepted one seeds both the
    // maximum and the minimum.
    if (plausibleTenths(s.momentary, figures::isPlausibleLoudness)) {
        c.momentaryMax = c.anyMomentary ? std::max(c.momentaryMax, s.momentary) : s.momentary;
        c.momentaryMin = c.anyMomentary ? std::min(c.momentaryMin, s.momentary) : s.momentary;
        c.anyMomentary = true;
    }
    // Taken from the last sample; finish emits only this many channels, even if higher slots
    // collected maxima.
    c.channelCount = s.channelCount;
    for (int k = 0; k < kChannelSlots; ++k)
        if (!std::isnan(s.channelLevels[k]))
            c.channelMax[k] = std::max(c.channelMax[k], s.channelLevels[k]);
}

SecondRow SecondAggregator::finish(const Collecting& c) {
    SecondRow row = c.row;
    // With no plausible momentary value in the second, the momentary columns stay as start left
    // them.
    if (c.anyMomentary) {
        row.momentaryMax = tenths(c.momentaryMax);
        row.momentaryMin = tenths(c.momentaryMin);
    }
    row.channelMax.clear();
    for (int k = 0; k < c.channelCount; ++k)
        row.channelMax.push_back(static_cast<char>(halfDecibels(c.channelMax[k])));
    return row;
}

void SecondAggregator::add(const StatusSample& sample, std::vector<SecondRow>& closed) {
    const std::int64_t second = secondOf(sample.receivedMs);
    // A default Collecting is created only when the pair has no open entry yet; inserted tells the
    // two cases apart.
    auto [it, inserted] = open_.try_emplace({sample.source, sample.service});
    Collecting& c = it->second;
    if (inserted) {
        start(c, sample, second);
    } else if (second == c.row.second) {
        fold(c, sample);
    } else if (second > c.row.second) {
        closed.push_back(finish(c));
        start(c, sample, second);
    } else {
        // A clock step backwards: keep what was collected, store this alone.
        Collecting late;
        // The late sample becomes a one-sample row emitted at once; the open entry for the pair is
        // left untouched.
        start(late, sample, second);
        closed.push_back(finish(late));
    }
}

void SecondAggregator::closeUntil(std::int64_t untilMs, std::vector<SecondRow>& closed) {
    for (auto it = open_.begin(); it != open_.end();) {
        // A row ends at (second + 1) * 1000 ms: row 5 is closed by untilMs 6000, not by 5999.
        if ((it->second.row.second + 1) * 1000 <= untilMs) {
            closed.push_back(finish(it->second));
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
}

void SecondAggregator::closeAll(std::vector<SecondRow>& closed) {
    // Rows come out in key order (source, then service), not in order of arrival.
    for (const auto& [key, c] : open_)
        closed.push_back(finish(c));
    open_.clear();
}

} // namespace loudnesslog
