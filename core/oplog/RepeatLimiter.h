#pragma once

#include "core/oplog/OperationalLog.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oplog {

// Keeps what a sender can make the operational log store bounded: lines that
// differ only in their numbers ("Service count 4 -> 8", "... 8 -> 4", sent
// by a hostile or confused sender thousands of times a second) are one kind;
// of each kind at most kLinesPerWindow lines are written per kWindow, and
// the first line of the kind after a window in which some were left out is
// preceded by "N more like this were left out: <the first one left out>".
// A flood that stops has no such next line: the owner asks takeSummaries
// now and then (and at exit) so its count is still written. Safe from any
// thread.
class RepeatLimiter {
  public:
    static constexpr int kLinesPerWindow = 5;
    static constexpr std::chrono::seconds kWindow{60};
    // Kinds remembered at most; past that, every new kind shares one count.
    static constexpr std::size_t kMaxKinds = 512;

    using Clock = std::chrono::steady_clock;

    struct Decision {
        bool write = true;
        std::string leftOut; // the summary to write before the line, when not empty
    };
    Decision admit(Area area, Level level, std::string_view text, Clock::time_point now);

    struct Summary {
        Area area;
        Level level;
        std::string text; // "N more like this were left out: ..."
    };
    // The summaries of the kinds whose window has passed with lines left
    // out (every kind with lines left out when `all`, at exit), each told
    // once: a later line of the kind starts a new window.
    std::vector<Summary> takeSummaries(Clock::time_point now, bool all = false);

    // The kind of a line: area, level and its text with every run of digits as "#".
    static std::string kindOf(Area area, Level level, std::string_view text);

  private:
    struct Kind {
        Area area = Area::Messages;
        Level level = Level::Info;
        Clock::time_point windowStart{};
        int written = 0;
        long long leftOut = 0;
        std::string firstLeftOut;
    };
    static std::string summaryOf(const Kind& kind);

    std::mutex mutex_;
    std::unordered_map<std::string, Kind> kinds_;
};

} // namespace oplog
