/*
 * Maps the alarm enums to and from their fixed names by indexing name tables kept in enum order,
 * so a name's position is the enum value. Also finds where a text may be cut without splitting a
 * UTF-8 sequence.
 */
#include "core/alarms/AlarmTypes.h"

namespace {

constexpr std::array<std::string_view, kAlarmRuleCount> kRuleNames{
    "loudness", "silence", "peak", "not-running", "stale", "no-data", "programme"};
constexpr std::array<std::string_view, 2> kLevelNames{"warning", "alarm"};
constexpr std::array<std::string_view, 4> kStateNames{"raised", "acknowledged",
                                                      "cleared-unacknowledged", "cleared"};

// A byte of the form 10xxxxxx, which only continues a multi-byte sequence.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Only the shape of the sequences is checked: a cut must not split one.
bool looksLikeUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three, 11110xxx
        // four; a stray continuation byte gives 0 and fails.
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
        // A sequence that runs past the end also fails, for example a three-byte lead as the last
        // byte.
        if (length == 0 || text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if (!isContinuation(text[i + k]))
                return false;
        i += length;
    }
    return true;
}

} // namespace

std::string_view ruleName(AlarmRule rule) {
    return kRuleNames[static_cast<std::size_t>(rule)];
}

std::string_view levelName(AlarmLevel level) {
    return kLevelNames[static_cast<std::size_t>(level)];
}

std::string_view stateName(AlarmState state) {
    return kStateNames[static_cast<std::size_t>(state)];
}

std::optional<AlarmRule> ruleFromName(std::string_view name) {
    for (std::size_t i = 0; i < kRuleNames.size(); ++i)
        if (kRuleNames[i] == name)
            return static_cast<AlarmRule>(i);
    return std::nullopt;
}

std::optional<AlarmLevel> levelFromName(std::string_view name) {
    for (std::size_t i = 0; i < kLevelNames.size(); ++i)
        if (kLevelNames[i] == name)
            return static_cast<AlarmLevel>(i);
    return std::nullopt;
}

std::size_t cutLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // text[limit] exists here since size > limit; backing off over continuation bytes drops a
    // partial character. Example: "a", a three-byte character, "b" with limit 2: text[2]
    // continues, text[1] leads, so the length is 1. Text that is not UTF-8 is cut at the limit
    // exactly.
    std::size_t length = limit;
    if (looksLikeUtf8(text))
        while (length > 0 && isContinuation(text[length]))
            --length;
    return length;
}
