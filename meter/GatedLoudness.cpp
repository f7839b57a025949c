/*
 * Sorts each block above -70 LUFS into a 0.01 LU bin that keeps its count and summed energy; the
 * integrated value averages the energy of the bins at or above the relative gate.
 */
#include "meter/GatedLoudness.h"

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
    bins_.fill(Bin{});
    blocks_ = 0;
}

void GatedLoudness::addBlock(double blockLufs) {
    if (!(blockLufs >= kLowest)) // also drops -inf and NaN
        return;
    // -23 LUFS gives (-23+70)*100 = bin 4700; anything at or above +10 LUFS is clamped into bin
    // 8000.
    const int index = std::min(kBins - 1, int((blockLufs - kLowest) * kBinsPerLu));
    bins_[std::size_t(index)].count += 1;
    bins_[std::size_t(index)].energy += toEnergy(blockLufs);
    ++blocks_;
}

double GatedLoudness::integrated() const {
    if (blocks_ == 0)
        return -HUGE_VAL;
    double total = 0.0;
    for (const Bin& b : bins_)
        total += b.energy;
    const double relativeGate = toLufs(total / double(blocks_)) - 10.0;
    // Rounds up to the first bin that starts at or above the gate: a gate of -33.005 gives bin
    // 3700, dropping bin 3699 whole.
    const int first = std::max(0, int(std::ceil((relativeGate - kLowest) * kBinsPerLu)));
    double energy = 0.0;
    std::uint64_t count = 0;
    for (int i = first; i < kBins; ++i) {
        energy += bins_[std::size_t(i)].energy;
        count += bins_[std::size_t(i)].count;
    }
    return count == 0 ? -HUGE_VAL : toLufs(energy / double(count));
}

} // namespace meter
