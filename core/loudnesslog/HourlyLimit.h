#pragma once

#include "core/loudnesslog/LogRecords.h"

#include <cstdint>
#include <map>
#include <vector>

namespace loudnesslog {

// Bounds what one sender can make the log store of one kind of record: at
// most `perHour` records per sender and service in each UTC hour. A real
// schedule stays far below the bound; a flood (fuzzed or hostile datagrams,
// kept for the whole retention) is cut at it, and what was left out is
// counted for one message after its hour.
class HourlyLimit {
  public:
    // What was left out of one sender's service in one hour.
    struct LeftOut {
        Source source;
        int service = 0;
        std::int64_t hourStartMs = 0;
        std::uint64_t count = 0;
    };

    explicit HourlyLimit(int perHour) : perHour_(perHour) {}

    // True when a record received at `timeMs` may be stored.
    bool admit(const Source& source, int service, std::int64_t timeMs);
    // The counts of hours that ended by `nowMs` (every hour with `all`, at
    // stop), each given once; the hours are forgotten.
    std::vector<LeftOut> takeEnded(std::int64_t nowMs, bool all = false);

  private:
    struct Key {
        Source source;
        int service = 0;
        auto operator<=>(const Key&) const = default;
    };
    struct Hour {
        std::int64_t index = 0; // UTC hours since 1970
        int admitted = 0;
        std::uint64_t leftOut = 0;
    };
    void keepLeftOut(const Key& key, const Hour& hour);

    int perHour_;
    std::map<Key, Hour> hours_;
    std::vector<LeftOut> ended_; // hours a later record closed
};

} // namespace loudnesslog
