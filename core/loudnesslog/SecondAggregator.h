#pragma once

#include "core/loudnesslog/LogRecords.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace loudnesslog {

// Folds the status samples of each service and sender into one row per
// second: momentary maximum and minimum over the second; integrated, range,
// target and running flag as last received; the maximum of each channel.
class SecondAggregator {
  public:
    // Samples may come in any order of services; a sample for an earlier
    // second than the one being collected for its service closes nothing and
    // starts a row of its own.
    void add(const StatusSample& sample, std::vector<SecondRow>& closed);
    // Closes every row whose second ended at or before `untilMs`.
    void closeUntil(std::int64_t untilMs, std::vector<SecondRow>& closed);
    // Closes everything (at stop).
    void closeAll(std::vector<SecondRow>& closed);

  private:
    struct Collecting {
        SecondRow row;
        float momentaryMax = 0;
        float momentaryMin = 0;
        bool anyMomentary = false;
        std::array<float, kChannelSlots> channelMax{};
        int channelCount = 0;
    };
    static void start(Collecting& c, const StatusSample& sample, std::int64_t second);
    static void fold(Collecting& c, const StatusSample& sample);
    static SecondRow finish(const Collecting& c);

    std::map<std::pair<Source, int>, Collecting> open_;
};

} // namespace loudnesslog
