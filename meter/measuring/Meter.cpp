/*
 * Meter owns one ServiceMeter per configured service and feeds it from three places:
 * control-socket commands (command), the periodic tick, and the schedule (joinSchedule once at
 * startup, applySchedule for each later time window). A service is looked up by exact name first,
 * then by its 1-based number. applySchedule and joinSchedule both record what they carry out in
 * done_ through firstTime, so an event with the same key is never acted on twice. Replies and
 * console notes are built here as text; datagrams leave through the emit callback shared with
 * every service.
 */
#include "meter/measuring/Meter.h"

#include "core/files/TextNumbers.h"
#include "meter/measuring/TextTrim.h"

#include <cstdio>
#include <ctime>

namespace meter {

// tm_gmtoff is the local offset from UTC in seconds at this moment, so adding it counts local
// wall-clock time as if it were UTC: at UTC+2, 10:00 UTC becomes 12:00. localtime_r and tm_gmtoff
// are POSIX extensions, not standard C++.
std::int64_t localEpochNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

// Each service takes its position in config_ as its index (status shows it plus one), and all
// services share emit_ and the clock.
Meter::Meter(const MeterConfig& config, Emit emit, ServiceMeter::Clock clock)
    : config_(config), emit_(std::move(emit)) {
    for (std::size_t i = 0; i < config_.services.size(); ++i)
        services_.push_back(std::make_unique<ServiceMeter>(static_cast<std::uint8_t>(i),
                                                           config_.services[i], emit_, clock));
}

// A name match wins over a number, so a service named "2" is found by name even when another
// service is second in the list.
ServiceMeter* Meter::find(const std::string& nameOrNumber) {
    for (auto& s : services_)
        if (s->config().name == nameOrNumber)
            return s.get();
    long long number = 0;
    // Numbers are accepted only in 1..services_.size(): with 3 services "3" gives services_[2],
    // while "0" and "4" give nullptr.
    if (parseWholeInteger(nameOrNumber, 1, static_cast<long long>(services_.size()), number))
        return services_[static_cast<std::size_t>(number - 1)].get();
    return nullptr;
}

std::string Meter::command(const std::vector<std::string>& words) {
    // Example reply: "OK\n1 News: running, programme E42\n2 Tone 2: not running".
    if (words.size() == 1 && words[0] == "status") {
        std::string reply = "OK";
        for (auto& s : services_) {
            const std::string event = s->programmeEventId();
            reply += "\n" + std::to_string(s->index() + 1) + " " + s->config().name + ": " +
                     (s->status().running ? "running" : "not running") +
                     (event.empty() ? "" : ", programme " + event);
        }
        return reply;
    }
    const bool start = !words.empty() && words[0] == "start";
    const bool stop = !words.empty() && words[0] == "stop";
    // Accepted shapes are start with one or three arguments and stop with exactly one; anything
    // else, the empty request included, gets the usage line, so words[1] below always exists.
    if (!(start && (words.size() == 2 || words.size() == 4)) && !(stop && words.size() == 2))
        return "ERROR usage: start SERVICE [EVENTID NAME] | stop SERVICE | status";
    ServiceMeter* service = find(words[1]);
    if (!service)
        return "ERROR no service '" + shortened(words[1]) + "'";
    if (stop) {
        ProgrammeResult r;
        if (!service->stopProgramme(&r))
            return "ERROR no programme runs on " + service->config().name;
        char figures[96];
        // snprintf truncates to the 96-byte buffer; %+.1f always prints the deviation's sign, e.g.
        // ": -23.4 LUFS, -0.4 LU, in tolerance".
        std::snprintf(figures, sizeof figures, ": %.1f LUFS, %+.1f LU, %s", r.integrated,
                      r.deviation, r.inRange ? "in tolerance" : "out of tolerance");
        return "OK stopped " + r.eventId + figures;
    }
    std::string eventId, name;
    if (words.size() == 4) {
        eventId = words[2];
        name = words[3];
        if (eventId.empty() || name.empty())
            return "ERROR event id and name may not be empty";
        // Replies and the status listing are line-based, so a line break inside an event id or
        // name would split them.
        if (!isPrintableText(eventId) || !isPrintableText(name))
            return "ERROR event id and name may not hold control characters (a line break, a tab)";
        if (eventId.size() > kMaxEventIdBytes || name.size() > kMaxProgrammeNameBytes)
            return "ERROR the event id may hold at most " + std::to_string(kMaxEventIdBytes) +
                   " bytes, the name " + std::to_string(kMaxProgrammeNameBytes);
    } else {
        // The counter only grows during the meter's life: the first manual start is "MANUAL-1",
        // the next "MANUAL-2", whatever the service.
        eventId = "MANUAL-" + std::to_string(++manualProgrammes_);
        name = service->config().name;
    }
    service->startProgramme(eventId, name);
    return "OK started " + eventId + " on " + service->config().name;
}

void Meter::tick(std::uint64_t nowMs) {
    // The service count goes out on the first tick and then whenever at least 1000 ms have passed
    // since the last one.
    if (!countSent_ || nowMs - lastCountMs_ >= 1000) {
        emit_(protocol::encodeServiceCount(static_cast<std::uint8_t>(services_.size()),
                                           config_.scaleMode, config_.unitMode));
        lastCountMs_ = nowMs;
        countSent_ = true;
    }
    for (auto& s : services_)
        s->tick(nowMs);
}

bool Meter::firstTime(const ScheduleEvent& event, std::int64_t now) {
    constexpr std::int64_t kKept = 2 * 86400;
    // A station's schedule holds some hundred lines a day; a memory that
    // grows past this was fed something else (a clock stuck in one day).
    constexpr std::size_t kMostRemembered = 100000;
    // Entries are kept for two days after their own event time (the stored value), so a repeated
    // local hour still finds them; pruning walks the whole map on every call.
    for (auto it = done_.begin(); it != done_.end();)
        it = it->second < now - kKept ? done_.erase(it) : std::next(it);
    // Clearing drops the entire memory, so after it any event can be carried out once more.
    if (done_.size() >= kMostRemembered)
        done_.clear();
    const ScheduleEntry& e = *event.entry;
    // Example: the start of event E7 on "News" at 3600 gives "+News\nE7\n3600"; the start and the
    // stop of one event have different keys.
    const std::string key = std::string(event.start ? "+" : "-") + e.service + '\n' + e.eventId +
                            '\n' + std::to_string(event.at);
    return done_.emplace(key, event.at).second;
}

std::vector<Meter::ScheduleNote> Meter::applySchedule(const Schedule& schedule, std::int64_t from,
                                                      std::int64_t to) {
    std::vector<ScheduleNote> log;
    for (const ScheduleEvent& event : schedule.due(from, to)) {
        const ScheduleEntry& e = *event.entry;
        ServiceMeter* service = find(e.service);
        if (!service) {
            log.push_back({true, "schedule line " + std::to_string(e.line) + ": no service '" +
                                     e.service + "'"});
            continue;
        }
        // firstTime runs only for known services, so an unknown one is reported again on every
        // pass and never recorded.
        if (!firstTime(event, to))
            continue;
        if (event.start) {
            service->startProgramme(e.eventId, e.name);
            log.push_back({false, service->config().name + ": scheduled start of " + e.eventId});
        } else if (service->stopProgrammeIf(e.eventId)) {
            log.push_back({false, service->config().name + ": scheduled stop of " + e.eventId});
        }
    }
    return log;
}

std::vector<Meter::ScheduleNote> Meter::joinSchedule(const Schedule& schedule, std::int64_t now) {
    std::vector<ScheduleNote> log;
    for (const ScheduleEvent& event : schedule.onAir(now)) {
        const ScheduleEntry& e = *event.entry;
        ServiceMeter* service = find(e.service);
        // Unlike applySchedule, an unknown service is skipped here without a note.
        if (!service || !firstTime(event, now))
            continue;
        service->startProgramme(e.eventId, e.name + kJoinedLate);
        log.push_back({false, service->config().name + ": scheduled start of " + e.eventId +
                                  ", joined late"});
    }
    return log;
}

void Meter::stopAllProgrammes() {
    // Called without a result pointer.
    for (auto& s : services_)
        s->stopProgramme();
}

} // namespace meter
