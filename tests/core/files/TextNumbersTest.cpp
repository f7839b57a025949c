// The strict whole-text number forms used by options and configuration files:
// a value is taken only when the whole text is one number within the range.
#include "core/files/TextNumbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct WholeCase {
    const char* text;
    bool integerAccepted;
    long long integer;
    bool numberAccepted;
    double number;
};

// Range [-100, 1000] for both forms.
const WholeCase kCases[] = {
    {"0", true, 0, true, 0.0},          {"-23", true, -23, true, -23.0},
    {"1000", true, 1000, true, 1000.0}, {"-23.5", false, 0, true, -23.5},
    {"1001", false, 0, false, 0.0},     {"-101", false, 0, false, 0.0},
    {"", false, 0, false, 0.0},         {" 5", false, 0, false, 0.0},
    {"5 ", false, 0, false, 0.0},       {"+5", false, 0, false, 0.0},
    {"5x", false, 0, false, 0.0},       {"0x10", false, 0, false, 0.0},
    {"-23,5", false, 0, false, 0.0},    {"nan", false, 0, false, 0.0},
    {"inf", false, 0, false, 0.0},      {"99999999999999999999999", false, 0, false, 0.0},
    {"1e2", false, 0, true, 100.0},
};

class WholeText : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeText, IsTakenOnlyWhenItIsOneNumberInRange) {
    const WholeCase& c = GetParam();
    long long integer = 7;
    EXPECT_EQ(parseWholeInteger(c.text, -100, 1000, integer), c.integerAccepted) << c.text;
    EXPECT_EQ(integer, c.integerAccepted ? c.integer : 7) << "unchanged when refused: " << c.text;
    double number = 7.5;
    EXPECT_EQ(parseWholeNumber(c.text, -100.0, 1000.0, number), c.numberAccepted) << c.text;
    EXPECT_EQ(number, c.numberAccepted ? c.number : 7.5) << "unchanged when refused: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeText, ::testing::ValuesIn(kCases));

} // namespace
