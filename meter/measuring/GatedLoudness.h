#pragma once

#include <array>
#include <cstdint>

namespace meter {

// The gated integrated loudness of a stretch of audio (a programme), built
// from the 400 ms block loudness values taken every 100 ms: blocks below
// -70 LUFS are dropped, then blocks more than 10 LU below the mean of the
// rest. Energies are summed exactly per 0.01 LU bin, so memory stays constant
// for a programme of any length and only blocks within 0.01 LU of the
// relative threshold can fall on the wrong side of it. The bins are kept as
// prefix-sum trees, so the value can be read after every block (ten times a
// second for every service) at the cost of a few dozen additions.
class GatedLoudness {
  public:
    void clear();
    // `blockLufs` is the loudness of one 400 ms block.
    void addBlock(double blockLufs);
    // LUFS; -HUGE_VAL when no block passed the gates.
    double integrated() const;
    std::uint64_t blocks() const { return blocks_; }

  private:
    static constexpr double kLowest = -70.0;
    static constexpr double kHighest = 10.0;
    static constexpr int kBinsPerLu = 100;
    static constexpr int kBins = int((kHighest - kLowest) * kBinsPerLu) + 1;
    // Fenwick trees over the bins: entry i covers a range of bins ending at i.
    std::array<std::uint64_t, kBins + 1> countTree_{};
    std::array<double, kBins + 1> energyTree_{};
    std::uint64_t blocks_ = 0;
    double energy_ = 0.0;
    // Count and energy of the blocks in bins 0 to `bins` - 1.
    void prefix(int bins, std::uint64_t& count, double& energy) const;
};

} // namespace meter
