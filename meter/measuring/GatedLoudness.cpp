#include "meter/measuring/GatedLoudness.h"

#include <algorithm>
#include <cmath>

namespace meter {
namespace {

// Loudness and mean-square energy of the K-weighted sum, as the loudness
// formula relates them (-0.691 dB offset).
double toEnergy(double lufs) {
    return std::pow(10.0, (lufs + 0.691) / 10.0);
}
double toLufs(double energy) {
    return -0.691 + 10.0 * std::log10(energy);
}

} // namespace

void GatedLoudness::clear() {
    // Every start of a programme clears 128 kB; a schedule that starts many
    // programmes at once (none of which has measured anything yet) stalled
    // the meter's loop. Only an added block changes the trees.
    if (blocks_ == 0)
        return;
    countTree_.fill(0);
    energyTree_.fill(0.0);
    blocks_ = 0;
    energy_ = 0.0;
}

void GatedLoudness::addBlock(double blockLufs) {
    if (!(blockLufs >= kLowest)) // also drops -inf and NaN
        return;
    const double energy = toEnergy(blockLufs);
    for (int i = std::min(kBins - 1, int((blockLufs - kLowest) * kBinsPerLu)) + 1; i <= kBins;
         i += i & -i) {
        countTree_[std::size_t(i)] += 1;
        energyTree_[std::size_t(i)] += energy;
    }
    ++blocks_;
    energy_ += energy;
}

void GatedLoudness::prefix(int bins, std::uint64_t& count, double& energy) const {
    count = 0;
    energy = 0.0;
    for (int i = bins; i > 0; i -= i & -i) {
        count += countTree_[std::size_t(i)];
        energy += energyTree_[std::size_t(i)];
    }
}

double GatedLoudness::integrated() const {
    if (blocks_ == 0)
        return -HUGE_VAL;
    const double relativeGate = toLufs(energy_ / double(blocks_)) - 10.0;
    const int first = std::clamp(int(std::ceil((relativeGate - kLowest) * kBinsPerLu)), 0, kBins);
    std::uint64_t belowCount = 0;
    double belowEnergy = 0.0;
    prefix(first, belowCount, belowEnergy);
    const std::uint64_t count = blocks_ - belowCount;
    return count == 0 ? -HUGE_VAL : toLufs((energy_ - belowEnergy) / double(count));
}

} // namespace meter
