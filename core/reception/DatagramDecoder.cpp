/*
 * Decodes the measuring system's datagrams by their first byte and applies them to the shared slot
 * table, the service count and the presentation flags, passing each accepted one to the observer.
 * decode looks at size and kind, then hands the bytes to one decoder per kind; unknown kinds are
 * counted as traffic but otherwise ignored. Multi-byte numbers are read little-endian. Status and
 * report texts are parsed into views that point into the received buffer, so a parsed record is
 * only usable while that buffer is.
 */
#include "core/reception/DatagramDecoder.h"

#include "core/oplog/OperationalLog.h"
#include "core/reception/NetworkInterfaces.h"
#include "core/reception/ReportEvents.h"
#include "core/reception/Tick.h"

#include <arpa/inet.h>

#include <bit>
#include <cstring>

ReceptionHooks& ReceptionHooks::none() {
    static ReceptionHooks hooks;
    return hooks;
}

// Like the hooks above, a single shared do-nothing instance; decodeReportText compares the
// installed observer's address with it to skip work nobody would receive.
ReceptionObserver& ReceptionObserver::none() {
    static ReceptionObserver observer;
    return observer;
}

namespace datagram {
namespace {

// Four bytes, lowest first, reinterpreted as an IEEE float without any numeric conversion.
float readFloat(const std::uint8_t* p) {
    std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                         static_cast<std::uint32_t>(p[2]) << 16 |
                         static_cast<std::uint32_t>(p[3]) << 24;
    return std::bit_cast<float>(bits);
}

std::uint16_t readUint16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A zero-ended text within [p, p + limit); without a zero byte it ends at the limit.
std::string_view boundedText(const std::uint8_t* p, std::size_t limit) {
    const void* end = std::memchr(p, 0, limit);
    std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - p) : limit;
    return {reinterpret_cast<const char*>(p), length};
}

} // namespace

// Pieces between separators; empty ones are skipped but do not stop the scan. Example: "a##b#"
// gives "a" and "b", count 2. Empty text gives count 0. Counting goes on past kMaxKeptFields, so
// nine pieces give count 9, which no expected field count matches.
Fields splitFields(std::string_view text) {
    Fields fields;
    std::size_t start = 0;
    // `<=` lets a last piece without a trailing separator be taken; after a trailing separator
    // `start` is size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(kFieldSeparator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start) {
            if (fields.count < Fields::kMaxKeptFields)
                fields.items[fields.count] = text.substr(start, end - start);
            ++fields.count;
        }
        start = end + 1;
    }
    return fields;
}

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        std::size_t length;
        std::uint32_t lowest; // below this the sequence is an overlong form
        if (lead < 0x80) {
            ++p;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, lowest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, lowest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, lowest = 0x10000;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length)
            return false;
        // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
        // surrogates. Stray continuation bytes and leads from F8 up already failed above.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

std::string_view cutField(std::string_view field) {
    if (field.size() <= kMaxFieldBytes)
        return field;
    // `field[length]` exists because the field is longer than kMaxFieldBytes. Example: a
    // three-byte character at bytes 1023 to 1025 makes byte 1024 a continuation, so the cut moves
    // to 1023 and drops the whole character.
    std::size_t length = kMaxFieldBytes;
    // Back off the continuation bytes of the character that the cut would split.
    if (isValidUtf8(field))
        while (length > 0 && (static_cast<unsigned char>(field[length]) & 0xC0) == 0x80)
            --length;
    return field.substr(0, length);
}

bool parseStatus(const std::uint8_t* data, std::size_t size, StatusRecord& out) {
    if (size < kStatusHeaderSize)
        return false;
    // The history count sits at the end of the fixed header, so the header length is checked
    // first. Example: 10 announced values need 170 + 20 = 190 bytes.
    std::uint16_t announced = readUint16(data + 168);
    if (size < kStatusHeaderSize + 2 * std::size_t{announced})
        return false;

    out.serviceIndex = data[1];
    out.running = data[2] != 0;
    out.channelCount = data[3];
    std::string_view name = boundedText(data + 4, kNameFieldSize);
    out.name = name.data();
    out.nameLength = name.size();
    out.loudnessRange = readFloat(data + 104);
    out.integrated = readFloat(data + 108);
    out.momentary = readFloat(data + 112);
    out.target = readFloat(data + 116);
    out.serviceLoudness = readFloat(data + 120);
    out.serviceTolerance = readFloat(data + 124);
    out.programTolerance = readFloat(data + 128);
    out.programLoudness = readFloat(data + 132);
    for (int c = 0; c < ServiceSlot::kChannelSlots; ++c)
        out.channelLevels[c] = readFloat(data + 136 + 4 * c);
    // The newest values come first: beyond 300 the oldest are dropped.
    out.historyCount = announced > ServiceSlot::kHistorySize
                           ? static_cast<std::uint16_t>(ServiceSlot::kHistorySize)
                           : announced;
    out.historyBytes = data + kStatusHeaderSize;
    return true;
}

} // namespace datagram

// Every non-empty datagram reaches the slot table's note before its kind is looked at, so unknown
// kinds and ones later refused as too short still count as received.
void DatagramDecoder::decode(const std::uint8_t* data, std::size_t size,
                             const DatagramSource& source) {
    if (size == 0)
        return;
    slots_.noteDatagram(tick::now());
    switch (static_cast<DatagramKind>(data[0])) {
    case DatagramKind::ServiceCount:
        decodeServiceCount(data, size, source);
        break;
    case DatagramKind::Status:
        decodeStatus(data, size, source);
        break;
    case DatagramKind::ReportResult:
        decodeReportText(data, size, true, source);
        break;
    case DatagramKind::RecordingStarted:
        decodeReportText(data, size, false, source);
        break;
    default:
        break;
    }
}

void DatagramDecoder::decodeServiceCount(const std::uint8_t* data, std::size_t size,
                                         const DatagramSource& source) {
    if (size < datagram::kServiceCountSize)
        return;
    // The stored count is replaced even when it is unchanged; only a change is logged.
    const std::int32_t previous = serviceCount_.exchange(data[1]);
    if (previous != data[1])
        oplog::info(oplog::Area::Services, "Service count " + std::to_string(previous) + " -> " +
                                               std::to_string(data[1]) + " (from " +
                                               dottedText(htonl(source.address)) + ":" +
                                               std::to_string(source.port) + ")");
    flags_.meterScaleMode.store(data[2]);
    flags_.absoluteUnits.store(data[3]);
    // The observer hears every count datagram long enough to read, changed or not.
    observer_->serviceCountReceived(data[1], data[2], data[3], source);
}

void DatagramDecoder::decodeStatus(const std::uint8_t* data, std::size_t size,
                                   const DatagramSource& source) {
    StatusRecord status;
    if (!datagram::parseStatus(data, size, status))
        return;
    // Compared as signed numbers: an index equal to the count is accepted.
    const int index = status.serviceIndex;
    // The index must pass both the current service count and the table's own bound before any slot
    // is touched.
    if (index > serviceCount_.load() || !SlotTable::isValidIndex(index))
        return;
    slots_.modify(index, [&status](ServiceSlot& slot) { applyStatus(slot, status); });
    observer_->statusReceived(status, source);
}

void DatagramDecoder::decodeReportText(const std::uint8_t* data, std::size_t size, bool finished,
                                       const DatagramSource& source) {
    // Too short for an index: not even the recording-start stamp is made.
    if (size < 2)
        return;
    const int index = data[1];
    if (!SlotTable::isValidIndex(index))
        return;
    // The stamp comes first: a recording start refused for its field count
    // still makes the tiles flash.
    if (!finished)
        slots_.stampRecordingStart(index, tick::now());

    // The text is bounded by the datagram's end; a two-byte datagram gives empty text, count 0,
    // and is refused below.
    datagram::Fields fields = datagram::splitFields(datagram::boundedText(data + 2, size - 2));
    const std::size_t expected =
        finished ? datagram::kReportResultFields : datagram::kRecordingStartedFields;
    // The count must match exactly, so a report with more fields than expected is refused, not
    // truncated.
    if (fields.count != expected)
        return;
    for (std::size_t i = 0; i < fields.count; ++i)
        fields.items[i] = datagram::cutField(fields.items[i]);
    // The sound plays only for a recording start whose field count was right, unlike the stamp
    // above.
    if (!finished)
        hooks_->playNotifySound();
    const std::span<const std::string_view> items(fields.items.data(), fields.count);
    applyReportEvent(slots_, index, items, finished, *hooks_);
    // The slot's name is copied only when a real observer will use it, saving a locked read per
    // report.
    if (observer_ != &ReceptionObserver::none()) {
        const std::string name =
            slots_.read(index, [](const ServiceSlot& slot) { return slot.serviceName; });
        observer_->reportReceived(index, finished, items, name, source);
    }
}
