// Arbitrary bytes as a --from or --to time of quelvox-log. A time that is
// accepted and lies in years 0 to 9999 must read back from the UTC form the
// tool writes as the same second, and so must the date alone as its midnight.
#include "core/loudnesslog/LogTime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The years that the four-digit form can carry.
constexpr std::int64_t kFirst = -62167219200; // 0000-01-01T00:00:00Z
constexpr std::int64_t kLast = 253402300799;  // 9999-12-31T23:59:59Z

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto seconds = loudnesslog::parseIsoTime(text);
    if (!seconds || *seconds < kFirst || *seconds > kLast)
        return 0;
    const std::string written = loudnesslog::isoSeconds(*seconds);
    const auto again = loudnesslog::parseIsoTime(written);
    if (!again || *again != *seconds)
        __builtin_trap();
    const auto midnight = loudnesslog::parseIsoTime(std::string_view(written).substr(0, 10));
    if (!midnight || *seconds - *midnight < 0 || *seconds - *midnight >= 86400)
        __builtin_trap();
    return 0;
}
