#pragma once

#include "core/alarms/AlarmTypes.h"

#include <array>
#include <cstdint>
#include <string>

class CIniSystem;

// One rule's settings. Delays are whole seconds: the receive path samples ten
// times a second, far finer than any delay an engineer sets.
struct RuleSettings {
    bool enabled = true;
    AlarmLevel level = AlarmLevel::Warning;
    std::int32_t raiseSeconds = 0; // the condition must hold this long before the raise
    std::int32_t clearSeconds = 0; // and be gone this long before the clear

    bool operator==(const RuleSettings&) const = default;
};

// What one service does differently from the rules above, by its slot
// index (0 to 31, the index of its datagrams).
struct ServiceAlarmOverride {
    std::uint8_t disabledRules = 0; // one bit per AlarmRule
    float toleranceLU = 0.0f;       // > 0: the loudness tolerance instead of the service's own

    bool isDisabled(AlarmRule rule) const {
        return (disabledRules >> static_cast<int>(rule) & 1) != 0;
    }
    void setDisabled(AlarmRule rule, bool disabled);
    bool operator==(const ServiceAlarmOverride&) const = default;
};

// Every setting of the alarm engine, with the engineering defaults. Kept in
// a section of its own in the settings file; the viewer's StaleAfterSeconds
// (section "Application") gives the stale rule its time.
//
// The defaults (level, raise delay, clear delay):
// - loudness: the service loudness (short-term) outside target +- the
//   service's tolerance: warning after 10 s, clear after 5 s back inside;
//   more than 3 LU further out: alarm, same delays. A loudness at the
//   measuring system's floor (-70) is no measurement and no deviation.
// - silence: momentary loudness at or below -60 LUFS, or every channel at or
//   below -60 dB: alarm after 10 s, clear after 2 s.
// - peak: a channel at or above -1 dB: warning at once, clear after 5 s below.
// - not-running: warning after 5 s, clear after 2 s. A service that is not
//   running raises none of the three rules above.
// - stale: no status of a running service for StaleAfterSeconds while other
//   datagrams still arrive: alarm at once, clear on its next status.
// - no-data: nothing at all for 5 s (the raise delay is that time; at least
//   1 s): one system-wide alarm, clear on the next datagram.
// - programme: a result outside tolerance or with a momentary or short-term
//   fault: warning at once, latched until acknowledged.
//
// Beside the rules: the alarm sound for new alarms (on), and a command run on
// every raise and clear (none) with its time limit (10 s).
struct AlarmSettings {
    // Sorted after the sections the program already writes ("Application",
    // "Remote"): the INI store writes sections in byte-wise order of name.
    static constexpr const char* kSection = "ServiceAlarms";
    static constexpr int kServices = 32;
    static constexpr std::int32_t kMaxDelaySeconds = 3600;
    static constexpr std::int32_t kMinCommandSeconds = 1;
    static constexpr std::int32_t kMaxCommandSeconds = 300;
    // The values the file and the Preferences dialog take, inclusive.
    struct Range {
        float low;
        float high;
    };
    static constexpr Range kBeyondRange{0.0f, 60.0f};    // loudness alarm stage, LU
    static constexpr Range kSilenceRange{-100.0f, 0.0f}; // LUFS and dB
    static constexpr Range kPeakRange{-60.0f, 20.0f};    // dB
    static constexpr Range kToleranceRange{0.0f, 60.0f}; // a service's override, LU

    bool enabled = true;
    std::array<RuleSettings, kAlarmRuleCount> rules = defaultRules();
    // Loudness: the warning stage is outside target +- tolerance; the alarm
    // stage this many LU further out. Both use the loudness rule's delays.
    float loudnessAlarmBeyondLU = 3.0f;
    float silenceMomentaryLUFS = -60.0f; // at or below: dead air
    float silenceChannelDB = -60.0f;     // every channel at or below: dead air
    float peakChannelDB = -1.0f;         // any channel at or above: a peak
    std::array<ServiceAlarmOverride, kServices> services{};
    bool sound = true; // the alarm sound for new alarms
    // A program run on every raise and clear, given the alarm as arguments
    // (never through a shell); empty: none. Killed after the time limit.
    std::string command;
    std::int32_t commandTimeoutSeconds = 10;

    RuleSettings& rule(AlarmRule r) { return rules[static_cast<std::size_t>(r)]; }
    const RuleSettings& rule(AlarmRule r) const { return rules[static_cast<std::size_t>(r)]; }
    bool operator==(const AlarmSettings&) const = default;

    static std::array<RuleSettings, kAlarmRuleCount> defaultRules();
};

// Reads the section; a missing or unusable value leaves its default, so a
// file written before the alarms existed gives the defaults.
AlarmSettings readAlarmSettings(const CIniSystem& ini);
// Writes the section. Service overrides are written only where they differ
// from none or where their key is already in the file (so one set back to
// none is written as none, not left behind).
void writeAlarmSettings(const AlarmSettings& settings, CIniSystem& ini);

// The same on a settings file (CViewerSettings::filePath): a missing file or
// one that cannot be read gives the defaults.
AlarmSettings loadAlarmSettings(const std::string& path);
// Writes the section into the file, keeping every other section and key as
// it is, atomically. False (with the errno value in `error`) when the file
// could not be written, or is there but could not be read: it is then left
// alone rather than replaced by one without the settings it holds.
bool saveAlarmSettings(const AlarmSettings& settings, const std::string& path, int& error);
