#pragma once

#include "tools/simulator/Sender.h"
#include "tools/simulator/Simulation.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
    SenderConfig sender;
    SimulationConfig simulation;
    double durationSeconds = 0.0;    // 0: until interrupted (flood: 5 s)
    std::optional<double> floodRate; // datagrams per second: flood mode
    bool help = false;
    bool version = false;
    bool quiet = false;
};

// Parses the command line (without the program name). False with a message
// in `error` for an unknown option or a value out of range.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

std::string helpText();

} // namespace sim
