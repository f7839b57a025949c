// Title and meter texts as strings: formats, rounding of the difference,
// missing-value markers and names cut to their buffers.
#include "viewer/wall/LiveTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// integrated and target are in LUFS; rangeFollows asks for the trailing comma placed before the
// range text.
struct IntegratedCase {
    float integrated;
    float target;
    bool rangeFollows;
    const char* expected;
};

class IntegratedText : public ::testing::TestWithParam<IntegratedCase> {};

TEST_P(IntegratedText, FormatsValueDifferenceAndComma) {
    const IntegratedCase& c = GetParam();
    // The whole title text for the integrated value, or an empty string when there is no value to
    // show.
    EXPECT_EQ(livetext::integratedText(c.integrated, c.target, c.rangeFollows), c.expected);
}

// Each bracket is value minus target, rounded: -40.04 - (-23.0) = -17.04 prints -17 LU, 30.0 gives
// +53 and -100.0 gives -77. With rangeFollows the text ends in a comma, yet 100.0 stays empty even
// then.
INSTANTIATE_TEST_SUITE_P(Cases, IntegratedText,
                         ::testing::Values(
                             // Half away from zero: -0.5 -> -1, +0.5 -> +1, +0.4 -> 0.
                             IntegratedCase{-23.5f, -23.0f, false, "I: -23.5 LUFS (-1 LU)"},
                             IntegratedCase{-22.5f, -23.0f, false, "I: -22.5 LUFS (+1 LU)"},
                             IntegratedCase{-22.6f, -23.0f, false, "I: -22.6 LUFS (0 LU)"},
                             IntegratedCase{-23.4f, -23.0f, false, "I: -23.4 LUFS (0 LU)"},
                             IntegratedCase{-23.0f, -23.0f, true, "I: -23.0 LUFS (0 LU),"},
                             IntegratedCase{-16.0f, -24.0f, true, "I: -16.0 LUFS (+8 LU),"},
                             IntegratedCase{-40.04f, -23.0f, false, "I: -40.0 LUFS (-17 LU)"},
                             IntegratedCase{100.0f, -23.0f, true, ""},
                             // Only figures that can be true: -100 to +30 LUFS, a
                             // target of -70 to 0 LUFS (else no difference).
                             IntegratedCase{99.96f, -23.0f, false, ""},
                             IntegratedCase{30.0f, -23.0f, false, "I: 30.0 LUFS (+53 LU)"},
                             IntegratedCase{30.1f, -23.0f, false, ""},
                             IntegratedCase{-100.0f, -23.0f, false, "I: -100.0 LUFS (-77 LU)"},
                             IntegratedCase{-100.1f, -23.0f, false, ""},
                             IntegratedCase{-3.4e38f, -23.0f, true, ""},
                             IntegratedCase{4296704.0f, -23.0f, true, ""},
                             IntegratedCase{-20.0f, 0.0f, false, "I: -20.0 LUFS (-20 LU)"},
                             IntegratedCase{-20.0f, 0.1f, false, "I: -20.0 LUFS"},
                             IntegratedCase{-20.0f, -70.0f, false, "I: -20.0 LUFS (+50 LU)"},
                             IntegratedCase{-20.0f, -70.1f, false, "I: -20.0 LUFS"},
                             IntegratedCase{-20.0f, -3.4e38f, false, "I: -20.0 LUFS"}));

TEST(IntegratedText, BadNumbersGiveAFiniteDifference) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(livetext::roundedDifference(nan, -23.0f), 0);
    EXPECT_EQ(livetext::roundedDifference(-23.0f, nan), 0);
    EXPECT_EQ(livetext::roundedDifference(inf, -23.0f), std::numeric_limits<int>::max());
    EXPECT_EQ(livetext::roundedDifference(-3.0e38f, 3.0e38f), std::numeric_limits<int>::min());
    // Non-finite figures are no value; a non-finite target leaves the difference out.
    EXPECT_EQ(livetext::integratedText(nan, -23.0f, false), "");
    EXPECT_EQ(livetext::integratedText(-inf, -23.0f, false), "");
    EXPECT_EQ(livetext::integratedText(-20.0f, inf, false), "I: -20.0 LUFS");
    EXPECT_EQ(livetext::rangeText(nan), "");
    EXPECT_EQ(livetext::rangeText(inf), "");
    // The largest floats cannot be true loudness: no value, never a 40-digit text.
    EXPECT_EQ(livetext::integratedText(-3.4e38f, 3.4e38f, true), "");
}

// A range is shown only from 0 to 100 LU: the marker and anything else
// outside cannot be true.
TEST(RangeText, FormatsOrHidesWhatCannotBeTrue) {
    struct Case {
        float range;
        const char* expected;
    };
    // 7.25 shows as 7.2. Both ends, 0.0 and 100.0, are shown; -0.1 and 100.1 already are not.
    for (const Case c : {Case{7.25f, "LRA: 7.2 LU"}, Case{0.0f, "LRA: 0.0 LU"},
                         Case{100.0f, "LRA: 100.0 LU"}, Case{-100.0f, ""}, Case{-99.9f, ""},
                         Case{-0.1f, ""}, Case{100.1f, ""}, Case{3.4e38f, ""}}) {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(livetext::rangeText(c.range), c.expected);
    }
}

// The shortened forms a narrow title falls back on.
TEST(ShortIntegratedText, KeepsValueAndDifferenceOrTheValueAlone) {
    // -25.04 - (-23.0) = -2.04 rounds to -2; the short form keeps value and bracket but drops the
    // I: prefix and the LUFS unit.
    EXPECT_EQ(livetext::shortIntegratedText(-25.04f, -23.0f, false), "-25.0 (-2 LU)");
    EXPECT_EQ(livetext::shortIntegratedText(-21.0f, -23.0f, false), "-21.0 (+2 LU)");
    // With rangeFollows set the short form drops the difference and keeps only the value.
    EXPECT_EQ(livetext::shortIntegratedText(-25.04f, -23.0f, true), "-25.0");
    // A target of +1 LUFS is outside -70 to 0, so only the value remains.
    EXPECT_EQ(livetext::shortIntegratedText(-25.0f, 1.0f, false), "-25.0");
    // 100.0 and the largest float give no text at all.
    EXPECT_EQ(livetext::shortIntegratedText(100.0f, -23.0f, false), "");
    EXPECT_EQ(livetext::shortIntegratedText(3.4e38f, -23.0f, true), "");
}

TEST(OneDecimal, IsPrintfOneDecimal) {
    EXPECT_EQ(livetext::oneDecimal(-14.04), "-14.0");
    EXPECT_EQ(livetext::oneDecimal(0.0), "0.0");
    // A sum that is exactly zero prints 0.0.
    EXPECT_EQ(livetext::oneDecimal(-23.0 + 23.0), "0.0");
}

struct NameCase {
    std::size_t length;
    bool running;
    std::size_t expectedNameChars;
};

class NameText : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameText, KeepsWithinTheBuffer) {
    const NameCase& c = GetParam();
    std::string name;
    // A name of c.length letters cycling a to z, so a cut at any length shows in the compared
    // prefix.
    for (std::size_t i = 0; i < c.length; ++i)
        name += static_cast<char>('a' + i % 26);
    const std::string text = livetext::nameText(name, c.running);
    // Whatever the length, the text never exceeds kTextLimit characters.
    EXPECT_LE(text.size(), livetext::kTextLimit);
    EXPECT_EQ(text.substr(0, c.expectedNameChars), name.substr(0, c.expectedNameChars));
    if (c.running)
        EXPECT_EQ(text.size(), c.expectedNameChars);
    else
        EXPECT_EQ(text, name.substr(0, c.expectedNameChars) + " [Not Running...]");
}

// Running names keep up to 99 characters; a stopped one keeps 82, since the 17 characters of the "
// [Not Running...]" suffix bring it to 99 too. An empty running name stays empty.
INSTANTIATE_TEST_SUITE_P(Lengths, NameText,
                         ::testing::Values(NameCase{0, true, 0}, NameCase{12, true, 12},
                                           NameCase{99, true, 99}, NameCase{150, true, 99},
                                           NameCase{12, false, 12}, NameCase{82, false, 82},
                                           NameCase{83, false, 82}, NameCase{99, false, 82}));

TEST(NameText, NotRunningUsesTheSuffixFormat) {
    // A short stopped name keeps its full text before the suffix.
    EXPECT_EQ(livetext::nameText("Radio 1", false), "Radio 1 [Not Running...]");
    EXPECT_EQ(livetext::nameText("Radio 1", true), "Radio 1");
}

} // namespace
