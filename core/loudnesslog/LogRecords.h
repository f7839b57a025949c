#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The records that the loudness log takes from the receive thread. Times are
// UTC milliseconds since 1970 as the viewer received the datagram; sources are
// the sender's IPv4 address in host byte order. The port a sender sends from
// changes with each of its restarts, so the log's records carry port 0.
namespace loudnesslog {

inline constexpr int kChannelSlots = 8;
inline constexpr int kServiceSlots = 32;

struct Source {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const Source&) const = default;
    auto operator<=>(const Source&) const = default;
};
// "a.b.c.d", the form stored in the database; "a.b.c.d:port" for a source
// with a port (logs written before senders were told apart by address only).
std::string sourceText(const Source& source);

// A received text as it is stored: UTF-8 as it is, anything else read as
// Latin-1 (as the wall shows such a name), a NUL byte as U+FFFD. Every
// database takes the result.
std::string storedText(std::string_view bytes);

// One accepted status datagram, as much of it as the log keeps.
struct StatusSample {
    std::int64_t receivedMs = 0;
    Source source;
    std::uint8_t service = 0;
    bool running = false;
    std::uint8_t channelCount = 0;
    float momentary = -70.0f;      // LUFS, -70 = none
    float integrated = 100.0f;     // LUFS, +100 = none
    float loudnessRange = -100.0f; // LU, -100 = none
    float target = -23.0f;
    std::array<float, kChannelSlots> channelLevels{};
};

// A programme result (finished) or a recording start, with all its fields as
// the measuring system sent them.
struct ProgrammeRecord {
    std::int64_t receivedMs = 0;
    Source source;
    std::uint8_t service = 0;
    bool finished = false;
    std::string serviceName;
    std::string date;
    std::string eventId;
    std::string name;
    // Result fields as sent (decimal and integer texts); empty for a start.
    std::string integrated;
    std::string deviation;
    std::string inRange;
    std::string maxMomentaryFault;
    std::string maxShortTermFault;
    // The programme tolerance in LU that the service's status datagrams
    // carried when the report arrived (the band the wall draws); none when
    // no status had arrived from that sender yet.
    std::optional<double> toleranceLu;
};

// A service's name as its status datagrams carry it, sent on every change.
struct ServiceName {
    std::int64_t receivedMs = 0;
    Source source;
    std::uint8_t service = 0;
    std::string name;
};

enum class EventKind : std::uint8_t {
    ServiceCount = 1, // value: the count
    SocketOpened = 2,
    SocketClosed = 3,
    Silence = 4,
    FirstAfterSilence = 5,
};
const char* eventKindName(EventKind kind);

// A service count or a change of this viewer's network link. A link event has
// no sender (zero source).
struct LinkRecord {
    std::int64_t receivedMs = 0;
    Source source;
    EventKind kind = EventKind::ServiceCount;
    std::int32_t value = 0;
    // The viewer whose event it is, given when the writer takes it, so that
    // an event held over a stop is stored as the viewer's that saw it, not
    // the next one's. Empty: the storing writer's own (counts have none).
    std::string logger;
};

// One change of an alarm: raised, acknowledged (with who) or cleared, as the
// alarm engine told it. The time is the wall clock's (UTC milliseconds) at the
// change; rule, level and state are the engine's names ("loudness", "alarm",
// "raised"), which fit a string without allocating.
struct AlarmRecord {
    static constexpr int kSystem = -1; // service of the system-wide no-data alarm

    std::int64_t receivedMs = 0;
    // The measuring system the alarm is about; zero when not known.
    Source source;
    int service = kSystem; // index 0..31
    std::string serviceName;
    std::string rule;
    std::string level;
    std::string state;          // raised, acknowledged or cleared
    std::string byUser, byHost; // who acknowledged; empty otherwise
    float value = 0.0f;         // what was measured at the raise
    std::string detail;         // the programme of a programme alarm
    std::int64_t episode = 0;   // the alarm's id from first raise to its end
    // The viewer whose alarm it is, given when the writer takes it, like a
    // link event's. Empty: the storing writer's own.
    std::string logger;
};

using LogItem = std::variant<StatusSample, ProgrammeRecord, ServiceName, LinkRecord, AlarmRecord>;

std::int64_t itemTimeMs(const LogItem& item);

// One service's loudness over one second, as stored. Loudness values are in
// tenths of a LU(FS), absent when the second had no value; channel maxima in
// half dB, one byte per channel.
struct SecondRow {
    Source source;
    int service = 0;
    std::int64_t second = 0; // UTC seconds since 1970
    bool running = false;
    std::optional<std::int16_t> momentaryMax;
    std::optional<std::int16_t> momentaryMin;
    std::optional<std::int16_t> integrated;
    std::optional<std::int16_t> loudnessRange;
    std::int16_t target = -230;
    std::string channelMax; // one signed byte per channel, half dB
};

// One service's loudness over one minute, kept after its seconds are pruned.
struct MinuteRow {
    Source source;
    int service = 0;
    std::int64_t minute = 0; // UTC seconds since 1970, a multiple of 60
    std::optional<std::int16_t> momentaryMin;
    std::optional<std::int16_t> momentaryMax;
    std::optional<std::int16_t> momentaryMean;
    std::optional<std::int16_t> integrated;
    std::optional<std::int16_t> loudnessRange;
    std::int16_t target = -230;
};

// Conversions between the received floats and the stored integers.
std::optional<std::int16_t> tenths(float value);
std::int8_t halfDecibels(float level);
double fromTenths(std::int16_t value);

} // namespace loudnesslog
