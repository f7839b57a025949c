#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The C library's text-to-number conversions as the files and the network
// texts need them, without their two traps: the result does not depend on the
// process locale (the program's user interface sets it from the environment,
// and a "," locale would stop "-23.4" at "-23"), and a value beyond the range
// gives the nearest representable one instead of undefined behaviour.

// atoi: leading white space skipped, an optional sign, digits up to the first
// non-digit; 0 without leading digits. Saturates at the 32-bit range.
std::int32_t textToInt(std::string_view text);

// strtod with "." as the decimal point: leading white space skipped, the
// longest valid prefix taken, 0.0 when no number is present.
double textToDouble(std::string_view text);

// Strict forms for command-line options and configuration values: the whole
// text must be one number ("." as the decimal point, no white space, no sign
// "+", no "inf" or "nan") within [low, high]. False, with `out` unchanged,
// otherwise.
bool parseWholeInteger(std::string_view text, long long low, long long high, long long& out);
bool parseWholeNumber(std::string_view text, double low, double high, double& out);

// A count with its noun, for messages: "1 record", "2 records". `plural`
// empty: the singular with an "s".
std::string counted(std::uint64_t count, std::string_view singular, std::string_view plural = {});
