#pragma once

#include "core/reception/ReportEvents.h"
#include "core/reception/SlotTable.h"

#include <cstdint>
#include <string>
#include <string_view>

// The report lists of the 32 slots, kept across a restart in one XML file
// below the data directory. `dataDirectory` ends in "/".
inline constexpr const char* kReportResultsFolder = "Config";
inline constexpr const char* kReportResultsFile = "Config/LiveViewer_LastReportResults.xml";

std::string reportResultsPath(const std::string& dataDirectory);

// Writes every slot's name and rows; true when the file was written
// completely. The earlier file is replaced atomically, so it survives a
// failed write.
bool saveReportResults(const SlotTable& slots, const std::string& dataDirectory);
// The same, with the errno value of a failure (or kNotRegularFile).
bool saveReportResults(const SlotTable& slots, const std::string& dataDirectory, int& error);

// Appends the file's rows to the slots, by position, and marks every slot that
// receives a row as running. True when the file was read and its root found;
// on false nothing has changed. The caller refreshes the report lists.
bool loadReportResults(SlotTable& slots, const std::string& dataDirectory);

// What a load found, with the reason of a failure in words.
struct ResultsLoad {
    enum class Status {
        Loaded,
        Missing, // no file: nothing to load, nothing to keep
        Failed,  // a file is there but did not load (unreadable, damaged, not a regular file)
    };
    Status status = Status::Missing;
    std::string reason;
    bool regularFile = false; // a regular file (or a symlink to one) stands there
    // Rows left out of lists longer than kReportListLength (the oldest ones).
    std::size_t trimmedRows = 0;
};
// The most rows a list holds while the program runs (ReportEvents trims above
// kReportTrimAbove before it appends); a loaded list keeps its newest ones.
inline constexpr std::size_t kReportListLength = kReportTrimAbove + 1;
ResultsLoad loadReportResultsFile(SlotTable& slots, const std::string& dataDirectory);

// Keeps a results file that failed to load: renames it (a symlink: the link
// itself) to "LiveViewer_LastReportResults.unreadable-<UTC date and time>.xml"
// in the same folder, with "-2", "-3" ... before ".xml" when that name is
// taken. Never deletes or writes it. `utcStamp` is "YYYYMMDDTHHMMSSZ". The
// kept file's path, or empty with `error` set when it could not be renamed.
std::string keepUnreadableResults(const std::string& dataDirectory, const std::string& utcStamp,
                                  int& error);
// The same with another word than "unreadable" (a file kept whole before its
// over-long lists are saved shorter: "oversized").
std::string keepResultsAside(const std::string& dataDirectory, const std::string& why,
                             const std::string& utcStamp, int& error);
// The current UTC time as keepUnreadableResults names it.
std::string utcFileStamp();

// The file-and-lists part of "Delete All Report Results": removes the file (a
// missing file is no error) and empties every list; running flags and all
// other slot data stay.
void deleteAllReportResults(SlotTable& slots, const std::string& dataDirectory);
// Removes the file only (after the preferences, when the lists are not kept).
void deleteReportResultsFile(const std::string& dataDirectory);

// A loudness in tenths as the file stores it: multiplied by 10 in 32-bit float
// arithmetic and truncated toward zero (-23.14 gives -231). Values beyond the
// 32-bit range give the nearest 32-bit value, NaN gives 0.
std::int32_t toTenths(float value);
// The conversions back: `Integrated` through the integer conversion, the other
// loudness values through the double conversion, each divided by 10.
float integratedFromTenths(const std::string& text);
float loudnessFromTenths(const std::string& text);
