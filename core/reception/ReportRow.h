#pragma once

#include <string>
#include <vector>

// One programme report result of one service, oldest first in its slot's list.
struct ReportRow {
    // -70.0 is the "no measurement" loudness that an unfinished row carries.
    static constexpr float kNoValue = -70.0f;

    bool bIsFinished = false;
    std::string date;
    std::string EventID;
    std::string name;
    float Integrated = kNoValue;
    bool bIntegratedInRange = true;
    float luval = kNoValue;
    float MMLval = kNoValue;
    float MSLval = kNoValue;

    bool operator==(const ReportRow&) const = default;
};

using ReportRows = std::vector<ReportRow>;
