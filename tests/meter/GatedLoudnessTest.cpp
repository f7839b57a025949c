// The programme's gated loudness across a clear: a new programme measures
// only its own blocks, whether or not the one before measured any.
#include "meter/measuring/GatedLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct ClearCase {
    const char* what;
    std::vector<double> before, after; // block loudness, LUFS
    double integrated;                 // after the clear; -HUGE_VAL for none
};

// One block, or equal blocks, read back as their own loudness: the relative
// gate lies 10 LU below them. Blocks under -70 LUFS are not counted.
TEST(GatedLoudness, ClearKeepsNothingOfTheProgrammeBefore) {
    const ClearCase cases[] = {
        {"loud blocks, then one quieter", {-20, -20}, {-30}, -30},
        {"nothing before", {}, {-23}, -23},
        {"blocks before, none after", {-10}, {}, -HUGE_VAL},
        {"only blocks under the gate before", {-80}, {-40, -40}, -40},
        {"cleared twice in a row", {}, {}, -HUGE_VAL},
    };
    for (const ClearCase& c : cases) {
        meter::GatedLoudness gated;
        for (double b : c.before)
            gated.addBlock(b);
        gated.clear();
        gated.clear();
        for (double b : c.after)
            gated.addBlock(b);
        EXPECT_EQ(gated.blocks(), c.after.size()) << c.what;
        if (std::isinf(c.integrated))
            EXPECT_EQ(gated.integrated(), c.integrated) << c.what;
        else
            EXPECT_NEAR(gated.integrated(), c.integrated, 1e-9) << c.what;
    }
}

} // namespace
