/*
 * Reads and writes AlarmSettings in one ini section: the global switch, the enable, level and
 * delay keys of each rule, the threshold numbers, each service's disabled rules and tolerance, and
 * the sound and command keys. Reading starts from a fresh AlarmSettings and replaces a value only
 * when its key exists and parses within its bounds, so a missing or bad key keeps the default. The
 * kRuleKeys and kThresholds tables drive both directions, so each key is read and written under
 * the same name. Saving loads the existing file first, so keys it does not set stay as they were.
 */
#include "core/alarms/AlarmSettings.h"

#include "core/files/TextNumbers.h"
#include "core/settings/IniSystem.h"

#include <cerrno>
#include <charconv>
#include <string>

namespace {

// Key prefixes of the rules, in AlarmRule order. The loudness rule has two
// fixed stages, so no level of its own; a programme alarm is latched, so it
// has no delays.
struct RuleKeys {
    const char* prefix;
    bool hasLevel;
    bool hasDelays;
};
// Indexed by the AlarmRule value: readRule pairs kRuleKeys[r] with settings.rules[r], so the order
// must match the enum. Loudness gets no Level key and Programme no delay keys.
constexpr std::array<RuleKeys, kAlarmRuleCount> kRuleKeys{{
    {"Loudness", false, true},
    {"Silence", true, true},
    {"Peak", true, true},
    {"NotRunning", true, true},
    {"Stale", true, true},
    {"NoData", true, true},
    {"Programme", true, false},
}};

// field is a pointer to member, so one loop reads and writes every threshold through
// settings.*t.field.
struct Threshold {
    const char* key;
    float AlarmSettings::*field;
    AlarmSettings::Range range;
};
using Range = AlarmSettings::Range;
constexpr Threshold kThresholds[] = {
    {"LoudnessAlarmBeyondLU", &AlarmSettings::loudnessAlarmBeyondLU, AlarmSettings::kBeyondRange},
    {"SilenceMomentaryLUFS", &AlarmSettings::silenceMomentaryLUFS, AlarmSettings::kSilenceRange},
    {"SilenceChannelDB", &AlarmSettings::silenceChannelDB, AlarmSettings::kSilenceRange},
    {"PeakChannelDB", &AlarmSettings::peakChannelDB, AlarmSettings::kPeakRange},
};

std::string numberText(float value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("0");
}

// Only the bounds 0 and 1 parse; any other value, e.g. "2", keeps the fallback.
bool readFlag(const CIniSystem& ini, const std::string& key, bool fallback) {
    long long value = 0;
    if (const IniEntry* entry = ini.Find(AlarmSettings::kSection, key))
        if (parseWholeInteger(entry->value, 0, 1, value))
            return value != 0;
    return fallback;
}

// A value outside [low, high] is not clamped: the fallback stays.
std::int32_t readSeconds(const CIniSystem& ini, const std::string& key, std::int32_t low,
                         std::int32_t high, std::int32_t fallback) {
    long long value = 0;
    if (const IniEntry* entry = ini.Find(AlarmSettings::kSection, key))
        if (parseWholeInteger(entry->value, low, high, value))
            return static_cast<std::int32_t>(value);
    return fallback;
}

std::int32_t readDelay(const CIniSystem& ini, const std::string& key, std::int32_t fallback) {
    return readSeconds(ini, key, 0, AlarmSettings::kMaxDelaySeconds, fallback);
}

// The same rule for decimals: out of range or unparsable keeps the fallback.
float readNumber(const CIniSystem& ini, const std::string& key, Range range, float fallback) {
    double value = 0.0;
    if (const IniEntry* entry = ini.Find(AlarmSettings::kSection, key))
        if (parseWholeNumber(entry->value, range.low, range.high, value))
            return static_cast<float>(value);
    return fallback;
}

// An unknown level name gives no level, and the fallback stays.
AlarmLevel readLevel(const CIniSystem& ini, const std::string& key, AlarmLevel fallback) {
    if (const IniEntry* entry = ini.Find(AlarmSettings::kSection, key))
        if (auto level = levelFromName(entry->value))
            return *level;
    return fallback;
}

// "silence,peak": the rules a service leaves out. Unknown names are skipped.
std::uint8_t parseRuleList(std::string_view text) {
    std::uint8_t mask = 0;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (auto rule = ruleFromName(item))
            mask |= static_cast<std::uint8_t>(1u << static_cast<int>(*rule));
        // No comma means that was the last item. A trailing comma leaves empty text, which ends
        // the loop.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return mask;
}

// The inverse of parseRuleList: names in AlarmRule order, joined by commas without spaces. A mask
// of 0 gives "".
std::string ruleListText(std::uint8_t mask) {
    std::string text;
    for (int r = 0; r < kAlarmRuleCount; ++r) {
        if ((mask >> r & 1) == 0)
            continue;
        if (!text.empty())
            text += ',';
        text += ruleName(static_cast<AlarmRule>(r));
    }
    return text;
}

// The index counts from 0 in the file: serviceKey(0, "Disabled") is "Service0Disabled", unlike the
// menus' count from 1.
std::string serviceKey(int index, const char* what) {
    return "Service" + std::to_string(index) + what;
}

// Each key's fallback is the rule's current value, so an absent key leaves the default.
void readRule(const CIniSystem& ini, const RuleKeys& keys, RuleSettings& rule) {
    const std::string prefix = keys.prefix;
    rule.enabled = readFlag(ini, prefix + "Enabled", rule.enabled);
    if (keys.hasLevel)
        rule.level = readLevel(ini, prefix + "Level", rule.level);
    if (keys.hasDelays) {
        rule.raiseSeconds = readDelay(ini, prefix + "RaiseSeconds", rule.raiseSeconds);
        rule.clearSeconds = readDelay(ini, prefix + "ClearSeconds", rule.clearSeconds);
    }
}

void writeRule(CIniSystem& ini, const RuleKeys& keys, const RuleSettings& rule) {
    const std::string prefix = keys.prefix;
    ini.SetInt(AlarmSettings::kSection, prefix + "Enabled", rule.enabled ? 1 : 0);
    if (keys.hasLevel)
        ini.SetString(AlarmSettings::kSection, prefix + "Level",
                      std::string(levelName(rule.level)));
    if (keys.hasDelays) {
        ini.SetInt(AlarmSettings::kSection, prefix + "RaiseSeconds", rule.raiseSeconds);
        ini.SetInt(AlarmSettings::kSection, prefix + "ClearSeconds", rule.clearSeconds);
    }
}

void readSoundAndCommand(const CIniSystem& ini, AlarmSettings& settings) {
    settings.sound = readFlag(ini, "Sound", settings.sound);
    // A stray CR inside the line would not be written back: no command.
    if (const IniEntry* entry = ini.Find(AlarmSettings::kSection, "Command"))
        if (CIniSystem::valueReadsBack(entry->value))
            settings.command = entry->value;
    // Outside kMinCommandSeconds to kMaxCommandSeconds the timeout keeps its current value.
    settings.commandTimeoutSeconds =
        readSeconds(ini, "CommandTimeoutSeconds", AlarmSettings::kMinCommandSeconds,
                    AlarmSettings::kMaxCommandSeconds, settings.commandTimeoutSeconds);
}

void writeSoundAndCommand(const AlarmSettings& settings, CIniSystem& ini) {
    const char* section = AlarmSettings::kSection;
    ini.SetInt(section, "Sound", settings.sound ? 1 : 0);
    // A command that would not read back (a line break would start keys of
    // its own) is not written: the file keeps the one it had.
    if (CIniSystem::valueReadsBack(settings.command))
        ini.SetString(section, "Command", settings.command);
    ini.SetInt(section, "CommandTimeoutSeconds", settings.commandTimeoutSeconds);
}

} // namespace

// Sets or clears the rule's bit, using the same bit layout that parseRuleList builds.
void ServiceAlarmOverride::setDisabled(AlarmRule rule, bool disabled) {
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<int>(rule));
    disabledRules = disabled ? (disabledRules | bit) : (disabledRules & ~bit);
}

// Indexed by AlarmRule like kRuleKeys. Each entry's comment gives the reason for its delays.
std::array<RuleSettings, kAlarmRuleCount> AlarmSettings::defaultRules() {
    using L = AlarmLevel;
    return {{
        {true, L::Warning, 10, 5}, // loudness: 10 s out before a raise, 5 s back in
        {true, L::Alarm, 10, 2},   // silence: 10 s of dead air
        {true, L::Warning, 0, 5},  // peak: at once, clears after 5 s below
        {true, L::Warning, 5, 2},  // not-running: a restart of a few seconds is no alarm
        {true, L::Alarm, 0, 0},    // stale: the viewer's StaleAfterSeconds is the delay
        {true, L::Alarm, 5, 0},    // no-data: 5 s of nothing at all
        {true, L::Warning, 0, 0},  // programme: latched until acknowledged
    }};
}

AlarmSettings readAlarmSettings(const CIniSystem& ini) {
    AlarmSettings settings;
    settings.enabled = readFlag(ini, "Enabled", settings.enabled);
    for (int r = 0; r < kAlarmRuleCount; ++r)
        readRule(ini, kRuleKeys[r], settings.rules[r]);
    for (const Threshold& t : kThresholds)
        settings.*t.field = readNumber(ini, t.key, t.range, settings.*t.field);
    // A Disabled key replaces the default list only when present. The tolerance falls back to
    // 0.0f, not to the current value, when the key is missing or out of range.
    for (int i = 0; i < AlarmSettings::kServices; ++i) {
        ServiceAlarmOverride& service = settings.services[i];
        if (const IniEntry* entry = ini.Find(AlarmSettings::kSection, serviceKey(i, "Disabled")))
            service.disabledRules = parseRuleList(entry->value);
        service.toleranceLU =
            readNumber(ini, serviceKey(i, "ToleranceLU"), AlarmSettings::kToleranceRange, 0.0f);
    }
    readSoundAndCommand(ini, settings);
    return settings;
}

void writeAlarmSettings(const AlarmSettings& settings, CIniSystem& ini) {
    const char* section = AlarmSettings::kSection;
    ini.SetInt(section, "Enabled", settings.enabled ? 1 : 0);
    for (int r = 0; r < kAlarmRuleCount; ++r)
        writeRule(ini, kRuleKeys[r], settings.rules[r]);
    for (const Threshold& t : kThresholds)
        ini.SetString(section, t.key, numberText(settings.*t.field));
    writeSoundAndCommand(settings, ini);
    for (int i = 0; i < AlarmSettings::kServices; ++i) {
        const ServiceAlarmOverride& service = settings.services[i];
        const std::string disabledKey = serviceKey(i, "Disabled");
        // A per-service key is written when it carries something or already exists. Removing an
        // override therefore overwrites the old key with an empty list or 0, and services with
        // neither add no keys.
        if (service.disabledRules != 0 || ini.Has(section, disabledKey))
            ini.SetString(section, disabledKey, ruleListText(service.disabledRules));
        const std::string toleranceKey = serviceKey(i, "ToleranceLU");
        if (service.toleranceLU > 0.0f || ini.Has(section, toleranceKey))
            ini.SetString(section, toleranceKey, numberText(service.toleranceLU));
    }
}

AlarmSettings loadAlarmSettings(const std::string& path) {
    CIniSystem ini;
    // The result of Load is not checked: readAlarmSettings runs on whatever was loaded.
    ini.Load(path);
    return readAlarmSettings(ini);
}

bool saveAlarmSettings(const AlarmSettings& settings, const std::string& path, int& error) {
    error = 0;
    CIniSystem ini;
    // A missing file is not an error: the settings go into an empty ini and are saved as a new
    // file. Any other load error returns false with error set, and nothing is written.
    if (!ini.Load(path, error) && error != ENOENT)
        return false;
    writeAlarmSettings(settings, ini);
    return ini.Save(path, error);
}
