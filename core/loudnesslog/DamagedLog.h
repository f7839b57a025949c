#pragma once

#include <string>

namespace loudnesslog {

// Renames the SQLite log at `path` to "<name>.unreadable-<utcStamp>.sqlite",
// with its journal files, so a new log can start in its place and the damaged
// one stays as it was for a later look. The kept path; empty with `error` (an
// errno) when it could not be renamed.
std::string keepDamagedLog(const std::string& path, const std::string& utcStamp, int& error);

} // namespace loudnesslog
