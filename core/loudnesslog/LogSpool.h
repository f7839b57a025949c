#pragma once

#include "core/loudnesslog/LogStorage.h"

#include <string>

// The records a writer still held when it stopped (the database full or
// unreachable), kept in a local file beside the log until the database takes
// them: written at stop, read at the next start, removed once stored.
namespace loudnesslog {

// "<data folder>/Logs/loudness-held.spool"; `dataDirectory` ends in "/".
std::string defaultSpoolPath(const std::string& dataDirectory);

// Replaces the file with `batch` (whole or not at all). False and `error`
// when it cannot be written.
bool writeSpool(const std::string& path, const LogBatch& batch, std::string& error);
// Appends the file's records to `batch`. True with nothing added when there
// is no file; false and `error` for a file that is damaged (what was read
// before the damage is kept).
bool readSpool(const std::string& path, LogBatch& batch, std::string& error);

} // namespace loudnesslog
