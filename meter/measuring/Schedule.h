#pragma once

#include "core/protocol/DatagramEncoder.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace meter {

// One line of a programme schedule. A start with a date happens once; a
// start given as a time of day only ("HH:MM" or "HH:MM:SS") every day.
struct ScheduleEntry {
    bool daily = false;
    std::int64_t start = 0; // daily: seconds after midnight; else local epoch seconds
    std::int64_t end = 0;   // same form; a daily end before its start falls on the next day
    std::string service;    // name, or the 1-based number of the service
    std::string eventId;
    std::string name;
    int line = 0;
};

struct ScheduleEvent {
    bool start = true; // false: stop
    const ScheduleEntry* entry = nullptr;
    std::int64_t at = 0; // local epoch seconds of this start or stop
};

// The longest event id and programme name a schedule line may give, in
// bytes: what goes on the air whole, a late join's " (joined late)" included.
inline constexpr char kJoinedLate[] = " (joined late)"; // after the name of a late join
inline constexpr std::size_t kMaxEventIdBytes = protocol::kMaxReportFieldBytes;
inline constexpr std::size_t kMaxProgrammeNameBytes =
    protocol::kMaxReportFieldBytes - (sizeof kJoinedLate - 1);

// Programme schedule from CSV: start, end, service, event id, programme name.
// Fields may be quoted ("" inside quotes is one quote); lines starting with
// '#' and a first line naming the columns are skipped. A bad line is refused
// with its number, and the whole schedule is kept unchanged.
class Schedule {
  public:
    // The meter's services, by name in order: a line naming another (a typo,
    // a number above the count) is refused, as otherwise its programme would
    // silently go unmeasured at air time. Empty: any service is taken.
    void setServices(std::vector<std::string> names) { services_ = std::move(names); }

    bool parse(const std::string& text, std::string& error);
    // Through the safe reader: a FIFO, a device or a file above 4 MB is refused.
    bool load(const std::string& path, std::string& error);

    // The starts and ends that fall in (from, to], local time as epoch seconds,
    // in the order they happen (ends before starts at the same second, so a
    // programme that ends when the next begins is closed first).
    std::vector<ScheduleEvent> due(std::int64_t from, std::int64_t to) const;
    // The programmes on air at `at` (started at or before it, ending after
    // it), each with the start of its occurrence: a meter started late joins them.
    std::vector<ScheduleEvent> onAir(std::int64_t at) const;
    const std::vector<ScheduleEntry>& entries() const { return entries_; }

  private:
    bool knownService(const std::string& service) const;

    std::vector<ScheduleEntry> entries_;
    std::vector<std::string> services_;
};

// Splits one CSV line; false for an unclosed quote.
bool splitCsvLine(const std::string& line, std::vector<std::string>& fields);
// "YYYY-MM-DD HH:MM[:SS]" (local time) or "HH:MM[:SS]" (daily).
bool parseScheduleTime(const std::string& text, bool& daily, std::int64_t& seconds);

} // namespace meter
