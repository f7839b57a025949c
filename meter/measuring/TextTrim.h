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
