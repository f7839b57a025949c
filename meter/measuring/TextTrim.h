#pragma once

#include <string>

namespace meter {

// The text without the blanks (space, tab, carriage return) at either end, as
// the meter's configuration and schedule files are read.
inline std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace meter

namespace meter {

// The text as an error message quotes it: at most 60 bytes, then "...", so
// a 1 MB value never floods the console. The cut falls on a character
// boundary of UTF-8 text: half a character would show as a stray byte.
inline std::string shortened(const std::string& text) {
    constexpr std::size_t kQuoted = 60;
    if (text.size() <= kQuoted)
        return text;
    std::size_t cut = kQuoted;
    // Back over continuation bytes (10xxxxxx) to the start of the character
    // that does not fit whole; at most 3 of them precede any start.
    while (cut > kQuoted - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
}

// False for a byte below 32 or 127: such a byte in an event id or a name
// (a line break from a command) would end up inside the datagrams and the logs.
inline bool isPrintableText(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return false;
    return true;
}

} // namespace meter
