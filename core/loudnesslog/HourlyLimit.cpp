/*
 * Caps how many records each (source, service) pair may store per UTC hour and keeps one `Hour`
 * counter per pair. `admit()` counts an admitted or refused record. When a pair's record falls in
 * a new hour, it first moves the old hour's refused count into `ended_`. `takeEnded()` closes the
 * hours that are over, or all of them, and hands back each collected count once.
 */
#include "core/loudnesslog/HourlyLimit.h"

#include <utility>

namespace loudnesslog {
namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;

// The UTC hour of a time, also of one before 1970.
std::int64_t hourOf(std::int64_t timeMs) {
    // Rounds down rather than toward zero: -1 ms gives hour -1, whereas plain division would give
    // hour 0.
    return timeMs / kHourMs - (timeMs % kHourMs < 0 ? 1 : 0);
}

} // namespace

bool HourlyLimit::admit(const Source& source, int service, std::int64_t timeMs) {
    const Key key{source, service};
    const std::int64_t index = hourOf(timeMs);
    auto [it, added] = hours_.try_emplace(key, Hour{index, 0, 0});
    Hour& hour = it->second;
    // A record from a different hour closes the stored one; its refused count is kept before the
    // counter restarts.
    if (!added && hour.index != index) {
        keepLeftOut(key, hour);
        hour = Hour{index, 0, 0};
    }
    if (hour.admitted < perHour_) {
        ++hour.admitted;
        return true;
    }
    ++hour.leftOut;
    return false;
}

void HourlyLimit::keepLeftOut(const Key& key, const Hour& hour) {
    // Hours in which nothing was refused produce no entry.
    if (hour.leftOut > 0)
        ended_.push_back(LeftOut{key.source, key.service, hour.index * kHourMs, hour.leftOut});
}

std::vector<HourlyLimit::LeftOut> HourlyLimit::takeEnded(std::int64_t nowMs, bool all) {
    const std::int64_t current = hourOf(nowMs);
    for (auto it = hours_.begin(); it != hours_.end();) {
        if (all || it->second.index < current) {
            keepLeftOut(it->first, it->second);
            it = hours_.erase(it);
        } else {
            ++it;
        }
    }
    // Empties `ended_`, so no count is reported twice.
    return std::exchange(ended_, {});
}

} // namespace loudnesslog
