#pragma once

#include <array>
#include <cstdint>

namespace meter {

// The gated integrated loudness of a stretch of audio (a programme), built
// from the 400 ms block loudness values taken every 100 ms: blocks below
// -70 LUFS are dropped, then blocks more than 10 LU below the mean of the
// rest. Energies are summed exactly per 0.01 LU bin, so memory stays constant
// for a programme of any length and only blocks within 0.01 LU of the
// relative threshold can fall on the wrong side of it.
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
    struct Bin {
        std::uint64_t count = 0;
        double energy = 0.0;
    };
    std::array<Bin, kBins> bins_{};
    std::uint64_t blocks_ = 0;
};

} // namespace meter
