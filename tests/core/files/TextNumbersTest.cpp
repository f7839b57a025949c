// The text-to-number conversions every reader shares. The strict whole-text
// forms used by options and configuration files take a value only when the
// whole text is one number within the range; the lenient leading forms read
// the report texts as the results file always has. Neither may depend on the
// process locale: the desktop sets a German one from the environment, and
// the C library's own strtod would then stop "-23.4" at "-23".
#include "core/files/TextNumbers.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iostream>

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

struct LeadingCase {
    const char* text;
    std::int32_t integer;
    double number;
};

// Worked out by hand from the rules in TextNumbers.h.
const LeadingCase kLeading[] = {
    {"-23.4", -23, -23.4},
    {" \t12abc", 12, 12.0},
    {"+7", 7, 7.0},
    {"", 0, 0.0},
    {"abc", 0, 0.0},
    {"-0.5e1x", 0, -5.0},
    {"-23,4", -23, -23.0},
    {"99999999999", INT_MAX, 99999999999.0},
    {"-99999999999", INT_MIN, -99999999999.0},
};

class LeadingText : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingText, GivesTheLongestNumberPrefix) {
    const LeadingCase& c = GetParam();
    EXPECT_EQ(textToInt(c.text), c.integer) << c.text;
    EXPECT_EQ(textToDouble(c.text), c.number) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeadingText, ::testing::ValuesIn(kLeading));

// Every row of both tables again, with "," as the locale's decimal point.
TEST(TextNumbersInACommaLocale, GiveTheSameValues) {
    CommaLocale german;
    if (!CommaLocale::decimalComma())
        std::cout << "note: no locale with a decimal comma could be made; ran under C.UTF-8\n";
    for (const WholeCase& c : kCases) {
        double number = 7.5;
        EXPECT_EQ(parseWholeNumber(c.text, -100.0, 1000.0, number), c.numberAccepted) << c.text;
        EXPECT_EQ(number, c.numberAccepted ? c.number : 7.5) << c.text;
    }
    for (const LeadingCase& c : kLeading)
        EXPECT_EQ(textToDouble(c.text), c.number) << c.text;
}

} // namespace
