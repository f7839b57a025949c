/*
 * Converts text to numbers independently of the process locale. textToInt and textToDouble take a
 * leading number and ignore the rest, while the parseWhole functions accept only a text that is
 * entirely one number within bounds. counted formats a count with its noun.
 */
#include "core/files/TextNumbers.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t numericCLocale() {
    // Made once on first use and kept for the whole process; every textToDouble call shares it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

} // namespace

std::int32_t textToInt(std::string_view text) {
    std::size_t i = 0;
    // Blanks are the space and the characters from tab to carriage return, matching isspace in the
    // C locale.
    auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // The magnitude stops at INT_MAX + 1 so that -2147483648 still fits, and the 64-bit sum
        // never overflows however many digits follow.
        if (magnitude > std::int64_t{INT_MAX} + 1)
            magnitude = std::int64_t{INT_MAX} + 1; // saturate, keep reading the digits
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // A positive INT_MAX + 1 becomes INT_MAX: "99999999999" gives 2147483647, and "-99999999999"
    // gives -2147483648.
    return value > INT_MAX ? INT_MAX : static_cast<std::int32_t>(value);
}

double textToDouble(std::string_view text) {
    const std::string terminated(text); // strtod_l needs a zero-ended text
    return strtod_l(terminated.c_str(), nullptr, numericCLocale());
}

bool parseWholeInteger(std::string_view text, long long low, long long high, long long& out) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars takes no white space or "+" and reports an out-of-range value as an error. The
    // stop != end test rejects trailing text such as "12a".
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool parseWholeNumber(std::string_view text, double low, double high, double& out) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // The comparison is false for NaN; infinities lie outside any finite range.
    if (text.empty() || error != std::errc() || stop != end || !(value >= low && value <= high))
        return false;
    out = value;
    return true;
}

std::string counted(std::uint64_t count, std::string_view singular, std::string_view plural) {
    std::string text = std::to_string(count) + " ";
    // counted(1, "entry", "entries") gives "1 entry", and counted(0, "file") gives "0 files".
    if (count == 1)
        return text.append(singular);
    if (plural.empty())
        return text.append(singular).append("s");
    return text.append(plural);
}
