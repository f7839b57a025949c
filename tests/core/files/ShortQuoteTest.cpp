/*
 * Checks that shortQuote returns a text of at most 64 characters unchanged and cuts a longer one
 * to its first 64 characters followed by an ellipsis, counting UTF-8 characters rather than bytes.
 * Each QuoteCase row runs as one parameterised test, which gtest names and prints by the row's
 * name field.
 */
#include "core/files/ShortQuote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
    const char* name;
    std::string text;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const QuoteCase& c) {
    return os << c.name;
}

class ShortQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ShortQuoteTest, QuotesAtMostSixtyFourCharacters) {
    EXPECT_EQ(shortQuote(GetParam().text), GetParam().expected);
}

const std::string k64(64, 'a');
// Appended after a cut; it is three bytes, so a cut result is always longer in bytes than its 64
// characters.
const std::string kEllipsis = "\xE2\x80\xA6";
// "é" is two bytes in UTF-8, "€" three.
const std::string kE = "\xC3\xA9";
const std::string kEuro = "\xE2\x82\xAC";

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Worked row NoCharacterCutInTwo: 63 ASCII letters plus three euros are 66 characters, so the cut
// keeps 63 + 1 euro = 64 characters (66 bytes) and never leaves part of a euro's three bytes.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortQuoteTest,
    ::testing::Values(QuoteCase{"Empty", "", ""},
                      QuoteCase{"ShortStaysWhole", "239.100.1.1", "239.100.1.1"},
                      QuoteCase{"SixtyFourStaysWhole", k64, k64},
                      QuoteCase{"SixtyFiveIsCut", k64 + "b", k64 + kEllipsis},
                      QuoteCase{"TenMegabytesIsCut", std::string(10 * 1024 * 1024, 'h'),
                                std::string(64, 'h') + kEllipsis},
                      // 64 two-byte characters are 128 bytes and stay whole.
                      QuoteCase{"TwoByteCharactersCountOnce", repeated(kE, 64), repeated(kE, 64)},
                      QuoteCase{"NoCharacterCutInTwo", std::string(63, 'a') + repeated(kEuro, 3),
                                std::string(63, 'a') + kEuro + kEllipsis}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
