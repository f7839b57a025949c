/*
 * Converts between received values and the forms the log stores. It formats sender addresses as
 * text and re-encodes received texts. It names event kinds and reads the time of any queued item.
 * It also rounds loudness to tenths and levels to half decibels.
 */
#include "core/loudnesslog/LogRecords.h"

#include "core/reception/DatagramDecoder.h"

#include <cmath>

namespace loudnesslog {

std::string sourceText(const Source& source) {
    const std::uint32_t a = source.address;
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF) +
           (source.port ? ":" + std::to_string(source.port) : std::string());
}

std::string storedText(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
    // Validity is decided once for the whole text: valid text keeps its bytes, and otherwise each
    // byte of 0x80 and above is converted as Latin-1.
    const bool utf8 = datagram::isValidUtf8(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A NUL byte becomes U+FFFD in both cases.
        if (b == 0) {
            out += kReplacement;
        } else if (b < 0x80 || utf8) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

const char* eventKindName(EventKind kind) {
    switch (kind) {
    case EventKind::ServiceCount:
        return "service-count";
    case EventKind::SocketOpened:
        return "socket-opened";
    case EventKind::SocketClosed:
        return "socket-closed";
    case EventKind::Silence:
        return "silence";
    case EventKind::FirstAfterSilence:
        return "first-after-silence";
    }
    return "unknown";
}

std::int64_t itemTimeMs(const LogItem& item) {
    // Every alternative of `LogItem` has a `receivedMs` field.
    return std::visit([](const auto& record) { return record.receivedMs; }, item);
}

std::optional<std::int16_t> tenths(float value) {
    // The network's "no value" markers (-70 momentary, +100 integrated, -100
    // range) and anything a NaN or beyond them carry no measurement.
    if (!std::isfinite(value) || value <= -70.0f || value >= 100.0f)
        return std::nullopt;
    // -23.14 gives -231.4, rounded to -231. The bounds keep results within about ±1000, far inside
    // `int16_t`.
    return static_cast<std::int16_t>(std::lround(static_cast<double>(value) * 10.0));
}

std::int8_t halfDecibels(float level) {
    // NaN takes the lowest value, -128. Otherwise, -70.3 dB gives -140.6, rounds to -141 and is
    // clamped to -128.
    if (std::isnan(level))
        return -128;
    const double half = std::round(static_cast<double>(level) * 2.0);
    if (half <= -128.0)
        return -128;
    if (half >= 127.0)
        return 127;
    return static_cast<std::int8_t>(half);
}

double fromTenths(std::int16_t value) {
    // Inverse of `tenths()`: -230 gives -23.0.
    return value / 10.0;
}

} // namespace loudnesslog
