#pragma once

#include "core/loudnesslog/CsvWriter.h"
#include "core/loudnesslog/LogStorage.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace loudnesslog {

// One service over a period [fromSecond, toSecond), from one sender
// ("a.b.c.d:port") or from every sender that has it.
struct ExportQuery {
    std::optional<std::string> source;
    int service = 0;
    std::int64_t fromSecond = 0;
    std::int64_t toSecond = 0;
};

enum class Resolution { Seconds, Minutes };

// A programme result is OK only when its loudness was within the tolerance
// and neither its momentary nor its short-term loudness went over its limit:
// a fault of either kind makes it an error, whatever the in-range flag says.
// A result without the flag is an error (nothing says it was in range).
bool resultIsOk(const ProgrammeRow& result);

// The ids of the sources a query covers: the named one (nothing when it is
// unknown) or all. Not Ok when the log could not be read (lastError() says
// why): an empty list is then no answer.
SqlStatus sourcesFor(LogStorage& storage, const std::optional<std::string>& source,
                     std::vector<SourceInfo>& out);

// CSV with a header row; times ISO 8601 UTC, loudness in LUFS/LU with one
// decimal, channel maxima in dB. False (and `error`) when the database
// failed.
// Without `header` only the records are written (a long export in parts).
// Text cells that a spreadsheet would run as formulas are neutralised unless
// `cells` is Raw (see CsvWriter).
bool writeResultsCsv(LogStorage& storage, const ExportQuery& query, std::ostream& out,
                     std::string& error, bool header = true,
                     CsvCells cells = CsvCells::Neutralised);
bool writeLoudnessCsv(LogStorage& storage, const ExportQuery& query, Resolution resolution,
                      std::ostream& out, std::string& error, bool header = true,
                      CsvCells cells = CsvCells::Neutralised);

} // namespace loudnesslog
