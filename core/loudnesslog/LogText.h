#pragma once

#include "core/files/TextNumbers.h"

#include <string>
#include <string_view>

namespace loudnesslog {

// A count with its noun: "1 record", "2 records" (shared with the meter).
using ::counted;

// A database driver's text as a person reads it in a box or a log line: one
// line, every run of control characters and white space (libpq's tabs and
// line breaks) one space, none at either end.
std::string oneLine(std::string_view text);

} // namespace loudnesslog
