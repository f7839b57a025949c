/*
 * Turns settings text into numbers whatever the process locale: integers parsed by hand with
 * saturation, decimals through strtod_l under a cached C locale.
 */
#include "files/TextNumbers.h"

#include <climits>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t numericCLocale() {
    // Made once on first use and never freed; the C locale always reads '.' as the decimal point.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

} // namespace

std::int32_t textToInt(std::string_view text) {
    std::size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Capped at INT_MAX+1, so "-2147483648" gives INT_MIN, while "99999999999" stays
        // 2147483648 and the last step clamps it to INT_MAX; text without digits gives 0.
        if (magnitude > std::int64_t{INT_MAX} + 1)
            magnitude = std::int64_t{INT_MAX} + 1; // saturate, keep reading the digits
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return value > INT_MAX ? INT_MAX : static_cast<std::int32_t>(value);
}

double textToDouble(std::string_view text) {
    const std::string terminated(text); // strtod_l needs a zero-ended text
    return strtod_l(terminated.c_str(), nullptr, numericCLocale());
}
