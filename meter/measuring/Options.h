#pragma once

#include "meter/measuring/MeterConfig.h"

#include <optional>
#include <string>
#include <vector>

namespace meter {

struct Options {
    std::string configPath;
    std::vector<ServiceConfig> sources; // --source and --tone, in order
    std::optional<std::string> address, interfaceAddress, schedulePath;
    std::optional<int> port, ttl;
    std::string controlPath;      // empty: the default in the runtime folder
    bool noControl = false;       // --control none
    bool batch = false;           // files as fast as they decode, each one programme
    double durationSeconds = 0.0; // 0: until interrupted (batch: until every source ended)
    bool help = false;
    bool version = false;
    bool quiet = false;
    // "ctl start|stop|status ...": the words sent to a running meter.
    std::vector<std::string> control;
};

// The command line without the program name. False with a message in
// `error` for an unknown option or a value out of range.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The configuration file (when given) with the command line laid over it.
bool buildConfig(const Options& options, MeterConfig& config, std::string& error);

std::string helpText();

} // namespace meter
