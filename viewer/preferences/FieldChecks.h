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

inline constexpr std::size_t kMaxHostNameLength = 253;
inline constexpr std::int32_t kMaxStaleSeconds = 24 * 3600;

} // namespace fieldcheck
