#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace logtool {

// A parsed command line of quelvox-log.
struct Command {
    std::string name; // sources, services, results, loudness, events, prune, check, alarms
    std::string dataDirectory;
    std::string database;
    std::string output; // empty: standard output
    std::optional<std::string> source;
    int service = -1; // the datagrams' index 0 to 31; typed and shown as 1 to 32
    std::optional<std::int64_t> from, to; // UTC seconds
    std::string format = "csv";           // csv, text or pdf
    std::string resolution = "seconds";   // seconds or minutes
    std::optional<int> detailDays, keepDays;
    bool csvRaw = false; // text cells as logged, formula-like ones too
    bool help = false;
    bool version = false;
};

// Exit codes: 0 done, 1 the database or the output failed, 2 a usage error.
enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

// Reads the arguments (without the program name). False and `error` for a
// usage error.
bool parseCommand(const std::vector<std::string>& args, Command& command, std::string& error);
std::string helpText(const std::string& command);

// Writes a PDF compliance report; provided by the program (it needs Qt's
// PDF writer). Null when the build has none.
struct PdfRequest;
using PdfWriter = std::function<bool(const PdfRequest&, std::string& error)>;
// Writes the alarms section as a PDF; provided by the program like PdfWriter.
struct AlarmsPdfRequest;
using AlarmsPdfWriter = std::function<bool(const AlarmsPdfRequest&, std::string& error)>;

// A text from the network as a terminal may show it (controls as '?').
std::string forTerminal(std::string_view bytes);

// Runs a parsed command; output to `out` unless the command names a file.
int runCommand(const Command& command, std::ostream& out, std::ostream& err,
               const PdfWriter& pdf = {}, const AlarmsPdfWriter& alarmsPdf = {});

} // namespace logtool
