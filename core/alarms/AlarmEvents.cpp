/*
 * Turns an alarm's steady-clock times into wall time and turns its values into text for the
 * outputs. timeOfChange picks the alarm's time stamp that belongs to a change, wallTimeOf moves it
 * onto the wall clock, and eventOf bundles the change, the alarm and that time into an AlarmEvent.
 * The text helpers build on one another: valueText is valueNumber followed by valueUnit, and both
 * are empty for not-running.
 */
#include "core/alarms/AlarmEvents.h"

#include "core/alarms/AlarmEngine.h"
#include "core/loudnesslog/CsvWriter.h"

#include <chrono>
#include <cmath>

namespace {

std::int64_t systemWallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Each change reads its own field of the alarm. The return after the switch covers a value outside
// the three named changes and falls back to the last raise.
std::int64_t timeOfChange(AlarmChange change, const Alarm& alarm) {
    switch (change) {
    case AlarmChange::Raised:
        return alarm.lastRaisedAt;
    case AlarmChange::Acknowledged:
        return alarm.acknowledgedAt;
    case AlarmChange::Cleared:
        return alarm.clearedAt;
    }
    return alarm.lastRaisedAt;
}

} // namespace

// NotRunning breaks out of the switch to the empty view, which valueText never reaches because
// valueNumber is already empty for that rule.
std::string_view valueUnit(AlarmRule rule) {
    switch (rule) {
    case AlarmRule::Loudness:
    case AlarmRule::Silence:
        return "LUFS";
    case AlarmRule::Peak:
        return "dB";
    case AlarmRule::Programme:
        return "LU";
    case AlarmRule::Stale:
    case AlarmRule::NoData:
        return "s";
    case AlarmRule::NotRunning:
        break;
    }
    return {};
}

std::string_view changeName(AlarmChange change) {
    switch (change) {
    case AlarmChange::Raised:
        return "raised";
    case AlarmChange::Acknowledged:
        return "acknowledged";
    case AlarmChange::Cleared:
        return "cleared";
    }
    return "raised";
}

// An empty Clock falls back to the system UTC clock or to the engine's steady clock, so a caller
// may pass {} for either one.
AlarmWallClock::AlarmWallClock(Clock wall, Clock steady)
    : wall_(wall ? std::move(wall) : Clock(&systemWallMs)),
      steady_(steady ? std::move(steady) : Clock(&AlarmEngine::steadyMilliseconds)) {}

// Both clocks are read anew on each call. Example: wall 1,000,000, steady now 5,000, change at
// 4,800: 1,000,000 − (5,000 − 4,800) = 999,800.
std::int64_t AlarmWallClock::wallTimeOf(std::int64_t steadyMs) const {
    return wall_() - (steady_() - steadyMs);
}

std::int64_t AlarmWallClock::wallTimeOf(AlarmChange change, const Alarm& alarm) const {
    return wallTimeOf(timeOfChange(change, alarm));
}

AlarmEvent AlarmWallClock::eventOf(AlarmChange change, const Alarm& alarm) const {
    return AlarmEvent{change, alarm, wallTimeOf(change, alarm)};
}

std::string serviceNumberText(const Alarm& alarm) {
    if (alarm.serviceIndex < 0)
        return {};
    // serviceIndex counts from 0, the menus from 1: index 2 gives "3". A negative index (the
    // system alarm) gives empty text.
    return std::to_string(alarm.serviceIndex + 1);
}

std::string valueNumber(AlarmRule rule, float value) {
    if (rule == AlarmRule::NotRunning || !std::isfinite(value))
        return {};
    // Independent of the locale, which the desktop program takes from the
    // environment: a comma would make two arguments of one in a script.
    const bool seconds = rule == AlarmRule::Stale || rule == AlarmRule::NoData;
    // Seconds get 0 decimals and every other rule gets 1, through the locale-independent
    // formatter.
    std::string text = loudnesslog::fixedNumber(static_cast<double>(value), seconds ? 0 : 1);
    // A deviation is signed either way.
    if (rule == AlarmRule::Programme && !text.starts_with('-'))
        text.insert(0, "+");
    return text;
}

std::string valueText(AlarmRule rule, float value) {
    std::string number = valueNumber(rule, value);
    // An empty number (not-running, NaN or infinity) returns without a unit, so a caller tests one
    // string for "no value".
    if (number.empty())
        return number;
    return number + " " + std::string(valueUnit(rule));
}
