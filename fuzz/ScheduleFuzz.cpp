// Arbitrary bytes as a programme schedule, read over one that was accepted
// before. A refused text keeps the old schedule; an accepted one holds only
// entries in the promised form, each due at its own start, and is carried
// out for a day on a meter of two services as the program does.
#include "meter/measuring/Meter.h"
#include "meter/measuring/Schedule.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::size_t kMaxCarriedOut = 4096;
constexpr std::int64_t kMidnight = 1772323200; // 2026-03-01 00:00, local time as UTC

bool wellFormed(const meter::ScheduleEntry& e) {
    if (e.service.empty() || e.eventId.empty() || e.name.empty() || e.line < 1)
        return false;
    if (!e.daily)
        return e.end > e.start;
    return e.start >= 0 && e.start < kDay && e.end >= 0 && e.end < kDay && e.end != e.start;
}

// The start of `e` is due in the second that ends at it.
bool dueAtItsStart(const meter::Schedule& schedule, const meter::ScheduleEntry& e) {
    const std::int64_t at = e.daily ? kMidnight + e.start : e.start;
    const auto events = schedule.due(at - 1, at);
    return std::any_of(events.begin(), events.end(), [&e](const meter::ScheduleEvent& event) {
        return event.start && event.entry == &e;
    });
}

// One meter for every input: a service's loudness state is large (two
// 0.01 LU histograms), and making it anew for each input would take most
// of the time. Every input ends with no programme on air.
meter::Meter& twoServices() {
    static meter::Meter meter(
        [] {
            meter::MeterConfig config;
            config.services = {{"News", "tone:1000:-23"}, {"Sport", "tone:1000:-23"}};
            return config;
        }(),
        [](const protocol::Datagram&) {}, [] { return std::string("2026-03-01 00:00:00"); });
    return meter;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    meter::Schedule schedule;
    std::string error;
    if (!schedule.parse("06:00,06:30,News,N0,Kept\n", error))
        __builtin_trap();
    if (!schedule.parse(std::string(reinterpret_cast<const char*>(data), size), error)) {
        // It names its line, or the text's encoding when that is not UTF-8.
        const bool named = error.rfind("line ", 0) == 0 || error.rfind("the text is ", 0) == 0;
        if (!named || schedule.entries().size() != 1 ||
            schedule.entries()[0].name != "Kept")
            __builtin_trap();
        return 0;
    }
    const auto& entries = schedule.entries();
    for (const meter::ScheduleEntry& e : entries)
        if (!wellFormed(e))
            __builtin_trap();
    // Each check scans the whole schedule: a few entries keep a long one quick.
    for (std::size_t i = 0; i < std::min<std::size_t>(entries.size(), 4); ++i)
        if (!dueAtItsStart(schedule, entries[i]))
            __builtin_trap();

    // A station's day has some hundred lines; a megabyte of lines, each
    // starting and ending a programme with two datagrams, would only measure
    // the sanitizers' allocator against the time limit.
    if (entries.size() > kMaxCarriedOut)
        return 0;
    // A programme on air at noon began at or before noon.
    const std::int64_t noon = kMidnight + kDay / 2;
    for (const meter::ScheduleEvent& e : schedule.onAir(noon))
        if (!e.start || e.at > noon || !wellFormed(*e.entry))
            __builtin_trap();
    meter::Meter& meter = twoServices();
    (void)meter.joinSchedule(schedule, noon);
    (void)meter.applySchedule(schedule, kMidnight - 1, kMidnight + kDay);
    meter.stopAllProgrammes();
    return 0;
}
