/*
 * Each run of bytes at or below space, or DEL, becomes one space between visible characters, and
 * runs at either end are dropped.
 */
#include "core/loudnesslog/LogText.h"

namespace loudnesslog {

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            // A run before any visible character sets no gap, so nothing leads.
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

} // namespace loudnesslog
