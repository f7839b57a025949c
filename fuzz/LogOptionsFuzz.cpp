// Arbitrary bytes as the command line of quelvox-log: split at zero bytes and
// line ends into arguments. An accepted command must satisfy what the
// commands rely on; a refused one says why. Nothing is run: running would
// open a database.
#include "tools/log/LogCommand.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> arguments(const char* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0' || data[i] == '\n') {
            args.push_back(current);
            current.clear();
        } else {
            current += data[i];
        }
    }
    if (size > 0 && data[size - 1] != '\0' && data[size - 1] != '\n')
        args.push_back(current);
    return args;
}

bool sound(const logtool::Command& c) {
    const bool perService = c.name == "results" || c.name == "loudness";
    static const std::set<std::string> kNames = {"sources", "services", "results", "loudness",
                                                 "events",  "prune",    "check",   "alarms"};
    return kNames.count(c.name) && (!perService || c.service >= 0) && c.service <= 31 &&
           (!c.from || !c.to || *c.from < *c.to) &&
           (c.format == "csv" || c.format == "text" || c.format == "pdf") &&
           (c.format != "pdf" || ((perService || c.name == "alarms") && !c.output.empty())) &&
           (c.resolution == "seconds" || c.resolution == "minutes") &&
           (!c.detailDays || (*c.detailDays >= 1 && *c.detailDays <= 36500)) &&
           (!c.keepDays || (*c.keepDays >= 1 && *c.keepDays <= 36500));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    logtool::Command command;
    std::string error;
    const bool parsed =
        logtool::parseCommand(arguments(reinterpret_cast<const char*>(data), size), command, error);
    // --help and --version answer without a command.
    if (parsed ? !command.help && !command.version && !sound(command) : error.empty())
        __builtin_trap();
    return 0;
}
