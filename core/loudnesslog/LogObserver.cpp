/*
 * Receives decoded datagrams and link events on the receive thread and turns each into a `LogItem`
 * pushed onto `LogQueue`. The `names_` array has one slot per service index. It remembers the last
 * name queued and its sender, so a `ServiceName` record is queued only on a change. It also fills
 * in the name and programme tolerance of later reports. Senders are identified by address alone,
 * with port 0. The clock can be injected, and an empty one falls back to `nowMs()`.
 */
#include "core/loudnesslog/LogObserver.h"

#include "core/loudnesslog/LogTime.h"

#include <algorithm>
#include <cmath>

namespace loudnesslog {
namespace {

// A sender is its address: the port it sends from is new after each of its
// restarts, and one service-day must stay one.
Source toSource(const DatagramSource& source) {
    // Dropping the port makes a restarted sender, which sends from a new port, compare equal to
    // its earlier self.
    return Source{source.address, 0};
}

} // namespace

LogObserver::LogObserver(LogQueue& queue, Clock clock) : queue_(queue), clock_(std::move(clock)) {}

std::int64_t LogObserver::now() const {
    // An empty `std::function` means no injected clock.
    return clock_ ? clock_() : nowMs();
}

void LogObserver::statusReceived(const StatusRecord& record, const DatagramSource& datagramSource) {
    // `names_` has `kServiceSlots` entries; an index at or past the end is dropped.
    if (record.serviceIndex >= kServiceSlots)
        return;
    const std::int64_t time = now();
    const Source source = toSource(datagramSource);
    KnownName& known = names_[record.serviceIndex];
    // A null name is treated as empty.
    const std::string_view name(record.name ? record.name : "",
                                record.name ? record.nameLength : 0);
    // There is one slot per service index, not per sender. Two senders using the same index
    // replace each other, and their names are queued again at each switch.
    if (!known.known || known.source != source || known.name != name) {
        known = KnownName{source, std::string(name), true};
        queue_.push(ServiceName{time, source, record.serviceIndex, known.name});
    }
    // The tolerance is updated on every status datagram, even when the name is unchanged.
    known.programTolerance = record.programTolerance;
    StatusSample sample;
    sample.receivedMs = time;
    sample.source = source;
    sample.service = record.serviceIndex;
    sample.running = record.running;
    // Clamped so the count never exceeds the eight stored channel slots.
    sample.channelCount = std::min<std::uint8_t>(record.channelCount, kChannelSlots);
    sample.momentary = record.momentary;
    sample.integrated = record.integrated;
    sample.loudnessRange = record.loudnessRange;
    sample.target = record.target;
    sample.channelLevels = record.channelLevels;
    queue_.push(sample);
}

void LogObserver::reportReceived(int serviceIndex, bool finished,
                                 std::span<const std::string_view> fields,
                                 std::string_view serviceName, const DatagramSource& source) {
    // A report needs at least date, event id and programme name.
    if (serviceIndex < 0 || serviceIndex >= kServiceSlots || fields.size() < 3)
        return;
    ProgrammeRecord record;
    record.receivedMs = now();
    record.source = toSource(source);
    record.service = static_cast<std::uint8_t>(serviceIndex);
    record.finished = finished;
    record.serviceName = nameForReport(serviceIndex, serviceName, record.source);
    const KnownName& known = names_[serviceIndex];
    // The tolerance is taken only from a status of the same sender, and only when it is finite;
    // otherwise the record leaves it absent.
    if (known.known && known.source == record.source && std::isfinite(known.programTolerance))
        record.toleranceLu = known.programTolerance;
    record.date = fields[0];
    record.eventId = fields[1];
    record.name = fields[2];
    // Result fields are copied only for a finished report with all eight fields; otherwise they
    // stay empty strings.
    if (finished && fields.size() >= 8) {
        record.integrated = fields[3];
        record.deviation = fields[4];
        record.inRange = fields[5];
        record.maxMomentaryFault = fields[6];
        record.maxShortTermFault = fields[7];
    }
    queue_.push(std::move(record));
}

std::string LogObserver::nameForReport(int serviceIndex, std::string_view slotName,
                                       const Source& source) const {
    // The wall shows a placeholder until the first status datagram names the
    // service: that is no name. The sender's own name is kept instead, when
    // it sent one.
    if (slotName != ServiceSlot::kInitialName)
        return std::string(slotName);
    const KnownName& known = names_[serviceIndex];
    // With the placeholder and no name known from this sender, the report gets an empty name.
    return known.known && known.source == source ? known.name : std::string();
}

void LogObserver::serviceCountReceived(int count, int /*scaleMode*/, int /*absoluteUnits*/,
                                       const DatagramSource& datagramSource) {
    const Source source = toSource(datagramSource);
    // A repeat of the same count from the same sender is skipped; an equal count from another
    // sender is still queued.
    if (count == lastCount_ && source == countSource_)
        return;
    lastCount_ = count;
    countSource_ = source;
    queue_.push(LinkRecord{now(), source, EventKind::ServiceCount, count, {}});
}

void LogObserver::linkEvent(LinkEvent event) {
    // The initial value covers any value the switch does not name.
    EventKind kind = EventKind::SocketOpened;
    switch (event) {
    case LinkEvent::SocketOpened:
        kind = EventKind::SocketOpened;
        break;
    case LinkEvent::SocketClosed:
        kind = EventKind::SocketClosed;
        break;
    case LinkEvent::Silence:
        kind = EventKind::Silence;
        break;
    case LinkEvent::FirstAfterSilence:
        kind = EventKind::FirstAfterSilence;
        break;
    }
    // After a silence the next count is logged again, so the log shows what
    // the system announced when it came back.
    if (kind != EventKind::FirstAfterSilence)
        lastCount_ = -1;
    // A link event belongs to this viewer, not to a sender, so its source is zero.
    queue_.push(LinkRecord{now(), Source{}, kind, 0, {}});
}

} // namespace loudnesslog
