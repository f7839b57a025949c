/*
 * Builds the name text the views show for a service slot. shownName cuts the name to a byte limit
 * with cutText and adds the not-running suffix. cutText asks isValidUtf8 whether it may step back
 * to a character boundary. staleForMs and staleNote give the silence note of a running slot.
 */
#include "core/reports/ServiceNameText.h"

#include "core/reception/Tick.h"

#include <cstdio>

namespace servicename {

std::string shownName(std::string_view serviceName, bool running) {
    if (running)
        return std::string(cutText(serviceName, kNameLimit));
    // The suffix is 17 bytes, so the name keeps at most 99 - 17 = 82 bytes and the whole text
    // still fits in 99.
    std::string text(cutText(serviceName, kNotRunningNameLimit));
    text += kNotRunningSuffix;
    return text;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xc0 and 0xc1 are left out because they could only start overlong two-byte forms. No
        // lead above 0xf4 is accepted.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0u) != 0x80u)
                return false;
            code = code << 6 | (next & 0x3fu);
        }
        // Rejects overlong forms, for example E0 80 80, which decodes to 0, below the 3-byte
        // minimum 0x800.
        const std::uint32_t smallest = length == 3 ? 0x800u : length == 4 ? 0x10000u : 0x80u;
        if (code < smallest || code > 0x10ffffu || (code >= 0xd800u && code <= 0xdfffu))
            return false;
        i += length;
    }
    return true;
}

std::string_view cutText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // text[end] exists because size exceeds limit. Example: "abcd" followed by C3 A9 and more,
    // limit 5: text[5] is the continuation A9, so end steps back to 4 and "abcd" is returned.
    // Invalid text is cut at exactly limit bytes.
    if (isValidUtf8(text))
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0u) == 0x80u)
            --end;
    return text.substr(0, end);
}

std::string staleNote(std::uint32_t silentMs) {
    char buffer[40];
    // The seconds are truncated: 3999 ms gives " [No data for 3 s]".
    std::snprintf(buffer, sizeof buffer, " [No data for %u s]", silentMs / 1000u);
    return buffer;
}

std::uint32_t staleForMs(const ServiceSlot& slot, std::uint32_t now, std::uint32_t staleAfterMs) {
    if (staleAfterMs == 0 || !slot.running || !slot.statusReceived)
        return 0;
    const std::uint32_t silent = tick::elapsedMs(now, slot.lastStatusTick);
    return silent >= staleAfterMs ? silent : 0;
}

} // namespace servicename
