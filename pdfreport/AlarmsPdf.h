#pragma once

#include "core/loudnesslog/LogStorage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace logtool {

// The alarms section that goes with the compliance report: every alarm
// raised, acknowledged and cleared over the period, as a table over as many
// pages as it needs, each page with the title, period, a summary of the whole
// section, when it was generated and its page number.
struct AlarmsPdfRequest {
    std::vector<loudnesslog::AlarmRow> alarms; // oldest first
    std::int64_t fromSecond = 0, toSecond = 0; // the period asked (UTC seconds)
    std::string services;                      // "all services", "service 3"
    std::string outputPath;
};

} // namespace logtool

// Writes the section to request.outputPath whole or not at all. Makes an
// offscreen GUI application object when the process has none. False with a
// one-line `error`.
bool writeAlarmsPdf(const logtool::AlarmsPdfRequest& request, std::string& error);
