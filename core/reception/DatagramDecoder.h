#pragma once

#include "core/reception/PresentationFlags.h"
#include "core/reception/ReceptionHooks.h"
#include "core/reception/ReceptionObserver.h"
#include "core/reception/SlotTable.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Datagram kinds of the measuring system.
enum class DatagramKind : std::uint8_t {
    ServiceCount = 1,
    Status = 2,
    ReportResult = 3,
    RecordingStarted = 4,
};

namespace datagram {
inline constexpr std::size_t kMaxSize = 131072;
inline constexpr std::size_t kServiceCountSize = 4;
inline constexpr std::size_t kStatusHeaderSize = 170; // followed by 2 bytes per history value
inline constexpr std::size_t kNameFieldSize = 100;
inline constexpr std::size_t kReportResultFields = 8;
inline constexpr std::size_t kRecordingStartedFields = 3;
inline constexpr char kFieldSeparator = '#';
// Longest kept report field, bytes. Real dates, event ids and programme names
// are far shorter; a longer field from the network would otherwise be kept,
// saved and elided on every repaint at any length.
inline constexpr std::size_t kMaxFieldBytes = 1024;

// Fields of a report text, empty pieces dropped. Only the first
// kMaxKeptFields are kept; `count` is the number of all non-empty pieces.
struct Fields {
    static constexpr std::size_t kMaxKeptFields = 8;
    std::array<std::string_view, kMaxKeptFields> items;
    std::size_t count = 0;
};
Fields splitFields(std::string_view text);

// `field` cut to at most kMaxFieldBytes: at a character boundary when the
// field is valid UTF-8, else at exactly kMaxFieldBytes bytes.
std::string_view cutField(std::string_view field);
bool isValidUtf8(std::string_view text);

// Decodes the fixed layout of a status datagram. False when the datagram is
// shorter than its layout, history included (nothing may be applied then).
bool parseStatus(const std::uint8_t* data, std::size_t size, StatusRecord& out);
} // namespace datagram

// Turns each received datagram into slot state, the service count, the
// presentation flags and report rows. Runs on the receive thread.
class DatagramDecoder {
  public:
    // The parameter is not named "slots": Qt defines that word as a macro.
    DatagramDecoder(SlotTable& slotTable, std::atomic<std::int32_t>& serviceCount,
                    PresentationFlags& flags, ReceptionHooks& hooks = ReceptionHooks::none())
        : slots_(slotTable), serviceCount_(serviceCount), flags_(flags), hooks_(&hooks) {}

    // Installed before the receive thread starts.
    void setHooks(ReceptionHooks& hooks) { hooks_ = &hooks; }
    // Installed before the receive thread starts.
    void setObserver(ReceptionObserver& observer) { observer_ = &observer; }

    // One call per received datagram of at least one byte. Reads nothing at
    // or past `size`. `source` is passed on to the observer.
    void decode(const std::uint8_t* data, std::size_t size, const DatagramSource& source = {});

  private:
    void decodeServiceCount(const std::uint8_t* data, std::size_t size,
                            const DatagramSource& source);
    void decodeStatus(const std::uint8_t* data, std::size_t size, const DatagramSource& source);
    void decodeReportText(const std::uint8_t* data, std::size_t size, bool finished,
                          const DatagramSource& source);

    SlotTable& slots_;
    std::atomic<std::int32_t>& serviceCount_;
    PresentationFlags& flags_;
    ReceptionHooks* hooks_;
    ReceptionObserver* observer_ = &ReceptionObserver::none();
};
