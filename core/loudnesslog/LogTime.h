#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UTC times of the log as ISO 8601 texts.
namespace loudnesslog {

// "2026-12-14T10:15:30Z".
std::string isoSeconds(std::int64_t unixSeconds);
// "2026-12-14T10:15:30.250Z".
std::string isoMilliseconds(std::int64_t unixMs);
// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" with "Z" or "+HH:MM"/"-HH:MM",
// or a date and time without zone taken as UTC. Seconds since 1970, or
// nothing for any other text.
std::optional<std::int64_t> parseIsoTime(std::string_view text);
// The current UTC time in milliseconds.
std::int64_t nowMs();

} // namespace loudnesslog
