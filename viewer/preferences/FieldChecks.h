#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The checks the Preferences dialog makes on "OK". Each gives the value to
// store, or nullopt with the reason in `problem`, worded for the user.
namespace fieldcheck {

// A port to listen on: 1 to 65535, digits only (blanks around are ignored).
std::optional<std::int32_t> port(const std::string& text, std::string& problem);
// The address to listen on: empty (broadcasts), a dotted IPv4 address, or a
// host name of at most 253 characters in labels of letters, digits and
// hyphens. Blanks around are ignored.
std::optional<std::string> address(const std::string& text, std::string& problem);
// Seconds after which a silent service is shown stale: 0 (off) to one day.
std::optional<std::int32_t> staleSeconds(const std::string& text, std::string& problem);

// A number typed on the alarm page ("." as the decimal point) within
// [low, high]; `what` names the field in the message, `unit` follows the
// limits in it.
std::optional<float> alarmNumber(const std::string& text, const std::string& what, float low,
                                 float high, const std::string& unit, std::string& problem);
// A raise or clear delay of the alarm rule named `rule`: 0 to 3600 seconds.
std::optional<std::int32_t> alarmDelay(const std::string& text, const std::string& rule,
                                       const std::string& which, std::string& problem);
// The time limit of the alarm command: 1 to 300 seconds.
std::optional<std::int32_t> commandSeconds(const std::string& text, std::string& problem);
// The program run on raise and clear: empty (none), or the full path of an
// executable file that reads back from the settings file. Blanks around are
// ignored.
std::optional<std::string> alarmCommand(const std::string& text, std::string& problem);

inline constexpr std::size_t kMaxHostNameLength = 253;
inline constexpr std::int32_t kMaxStaleSeconds = 24 * 3600;

} // namespace fieldcheck
