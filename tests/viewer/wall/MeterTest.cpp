// The two bar meters rendered offscreen and checked at pixels computed from
// their formulas: peak meter zones, bars, floor line and peak marks; loudness
// bar level, band, gradients, target mark and range squares.
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/wall/LoudnessBar.h"
#include "viewer/wall/MeterChannel.h"
#include "viewer/wall/PeakMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kOff = qRgb(0, 64, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kMagenta = qRgb(255, 0, 255);
const QRgb kNavy = qRgb(0, 0, 128);
const QRgb kWhite = qRgb(255, 255, 255);

struct PixelCase {
    int y;
    QRgb colour;
};

// ---- MeterChannel: the per-channel arithmetic ----

TEST(MeterChannel, BarJumpsUpAndFallsTwoDbPerDraw) {
    MeterChannel ch;
    ch.advanceBar(-10.0f);
    EXPECT_FLOAT_EQ(ch.barLevel, -10.0f);
    for (int draw = 1; draw <= 5; ++draw) {
        ch.advanceBar(-60.0f);
        EXPECT_FLOAT_EQ(ch.barLevel, -10.0f - 2.0f * draw);
    }
    ch.advanceBar(-15.0f); // above the falling bar: jumps at once
    EXPECT_FLOAT_EQ(ch.barLevel, -15.0f);
}

TEST(MeterChannel, FloorIsReachedOnlyAtOrBelowMinus60) {
    MeterChannel silent;
    silent.advanceBar(-30.0f);
    int draws = 0;
    while (!silent.onFloor() && draws < 100) {
        silent.advanceBar(-75.0f);
        ++draws;
    }
    EXPECT_EQ(draws, 15); // 30 dB at 2 dB per draw
    MeterChannel quiet;
    for (int i = 0; i < 100; ++i) {
        quiet.advanceBar(-59.9f);
        ASSERT_FALSE(quiet.onFloor());
    }
}

TEST(MeterChannel, PeakHoldsTenDrawsThenFalls2Point4PerDraw) {
    MeterChannel ch;
    ch.advanceBar(-10.0f);
    ch.advancePeak();
    EXPECT_FLOAT_EQ(ch.peakHold, -10.0f);
    EXPECT_EQ(ch.holdCount, 10);
    for (int draw = 1; draw <= 10; ++draw) {
        ch.advanceBar(-60.0f);
        ch.advancePeak();
        EXPECT_FLOAT_EQ(ch.peakHold, -10.0f) << "draw " << draw;
    }
    for (int fall = 1; fall <= 25; ++fall) {
        ch.advanceBar(-60.0f);
        ch.advancePeak();
        EXPECT_NEAR(ch.peakHold, std::max(-10.0 - 2.4 * fall, -60.0), 1e-4) << "fall " << fall;
    }
    EXPECT_FALSE(ch.hasPeakMark());
}

TEST(MeterChannel, NaNLevelsAreIgnored) {
    MeterChannel ch;
    ch.advanceBar(-20.0f);
    ch.advanceBar(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(ch.barLevel, -22.0f);
}

// A level the meter cannot show must not freeze the bar: after one draw of
// it, the next draw of silence shows the bar 2 dB below where it went.
struct LevelCase {
    const char* name;
    float level;
    float barAfter;     // after advanceBar(level)
    float barAfterNext; // after one more advanceBar(-60)
};

class MeterChannelLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MeterChannelLevels, ClampsToTheScaleBeforeFalling) {
    const LevelCase& c = GetParam();
    MeterChannel ch;
    ch.advanceBar(c.level);
    EXPECT_FLOAT_EQ(ch.barLevel, c.barAfter);
    ch.advanceBar(-60.0f);
    EXPECT_FLOAT_EQ(ch.barLevel, c.barAfterNext);
    ch.advancePeak();
    EXPECT_TRUE(std::isfinite(ch.peakHold));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, MeterChannelLevels,
    ::testing::Values(
        LevelCase{"PlusInfinityIsTheFloor", std::numeric_limits<float>::infinity(), -60.0f, -60.0f},
        LevelCase{"MinusInfinityIsTheFloor", -std::numeric_limits<float>::infinity(), -60.0f,
                  -60.0f},
        LevelCase{"NaNIsTheFloor", std::numeric_limits<float>::quiet_NaN(), -60.0f, -60.0f},
        LevelCase{"HugeIsTheTop", 1e4f, 0.0f, -2.0f},
        LevelCase{"LargestFloatIsTheTop", 3.4e38f, 0.0f, -2.0f},
        LevelCase{"AboveZeroIsTheTop", 6.0f, 0.0f, -2.0f},
        LevelCase{"BelowTheFloorIsTheFloor", -200.0f, -60.0f, -60.0f}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

// ---- CPeakMeter ----

struct PeakMeterFixture : ::testing::Test {
    // Two channels at the standard width: 2 x 8 + 22 pixels.
    static constexpr int kLeft = 20;
    static constexpr int kTop = 10;
    PixelRect rc{kLeft, kTop, kLeft + 2 * 8 + 22, kTop + 240};
    QImage image = blankImage(120, 300);
    std::unique_ptr<CPeakMeter> meter = std::make_unique<CPeakMeter>();
    ServiceSlot slot;

    void draw() {
        DrawContext dc(image);
        meter->Draw(dc, slot, rc);
    }
    // A row of the green zone that no segment line crosses.
    int quietRow() const { return rc.bottom - 3; }
};

TEST_F(PeakMeterFixture, SixDivisionsBelow170PixelsTwelveFrom170) {
    for (auto [height, divisions] : {std::pair{169, 6}, std::pair{170, 12}, std::pair{60, 6}}) {
        rc.bottom = rc.top + height;
        draw();
        EXPECT_EQ(meter->divisionCount(), divisions) << height << " px";
    }
}

TEST_F(PeakMeterFixture, TwoChannelsGiveSixPixelBarsWithTwoPixelSeparators) {
    slot.channelCount = 2;
    slot.channelLevels[0] = 0.0f;
    slot.channelLevels[1] = 0.0f;
    draw();
    const int y = quietRow();
    for (int x = kLeft; x < kLeft + 6; ++x)
        EXPECT_EQ(pixelAt(image, x, y), rgbText(kGreen)) << "bar 0 x=" << x;
    EXPECT_EQ(pixelAt(image, kLeft + 6, y), rgbText(kBlack));
    EXPECT_EQ(pixelAt(image, kLeft + 7, y), rgbText(kBlack));
    for (int x = kLeft + 8; x < kLeft + 14; ++x)
        EXPECT_EQ(pixelAt(image, x, y), rgbText(kGreen)) << "bar 1 x=" << x;
}

// 240 px over 60 dB: 4 px a dB from 0 dB at row 10, a level's row is
// 10 + trunc(-level * 4 + 0.5): -30 -> 130, -12 -> 58, -8 -> 42.
// Segment lines cross the rows 250 - 6k and 250 - 6k - 1 (250 = rc.bottom).
TEST_F(PeakMeterFixture, ZonesAndTheUnlitPartFollowTheLevel) {
    slot.channelCount = 1;
    slot.channelLevels[0] = -30.0f;
    draw();
    const int x = kLeft + 3;
    // Above the level: unlit; below: the zone colours. The peak mark covers
    // rows 130 and 131.
    // Rows 243 and 244 are a segment line (250 - 6).
    for (const PixelCase& c :
         {PixelCase{12, kOff}, PixelCase{102, kOff}, PixelCase{127, kOff}, PixelCase{128, kOff},
          PixelCase{130, kMagenta}, PixelCase{131, kMagenta}, PixelCase{132, kGreen},
          PixelCase{200, kGreen}, PixelCase{247, kGreen}, PixelCase{244, kBlack},
          PixelCase{243, kBlack}})
        EXPECT_EQ(pixelAt(image, x, c.y), rgbText(c.colour)) << "y=" << c.y;
    // Zones by themselves at 0 dB: red above -8 (rows 10..41), yellow to -12
    // (42..57), green below (58..), checked on rows off the segment lines.
    slot.channelLevels[0] = 0.0f;
    draw();
    for (const PixelCase& c :
         {PixelCase{12, kRed}, PixelCase{38, kRed}, PixelCase{41, kRed}, PixelCase{42, kYellow},
          PixelCase{56, kYellow}, PixelCase{59, kGreen}, PixelCase{90, kGreen}})
        EXPECT_EQ(pixelAt(image, x, c.y), rgbText(c.colour)) << "y=" << c.y;
}

TEST_F(PeakMeterFixture, FloorLineAppearsOnceTheBarHasFallenToMinus60) {
    slot.channelCount = 2;
    slot.channelLevels[0] = -20.0f;
    slot.channelLevels[1] = -20.0f;
    draw();
    slot.channelLevels[0] = -60.0f;
    slot.channelLevels[1] = -59.9f;
    for (int draw = 1; draw <= 25; ++draw) {
        this->draw();
        const bool floor0 = image.pixel(kLeft + 2, rc.bottom - 1) == kRed &&
                            image.pixel(kLeft + 2, rc.bottom - 2) == kRed;
        EXPECT_EQ(floor0, draw >= 20) << "draw " << draw; // 40 dB at 2 dB per draw
        EXPECT_NE(pixelAt(image, kLeft + 10, rc.bottom - 1), rgbText(kRed)) << "draw " << draw;
    }
}

TEST_F(PeakMeterFixture, PeakMarkHoldsThenFallsAndTheNumberFollows) {
    slot.channelCount = 1;
    slot.channelLevels[0] = -10.0f;
    std::vector<DrawnText> texts;
    auto drawRecorded = [&] {
        texts.clear();
        DrawContext dc(image);
        dc.recordTexts(&texts);
        meter->Draw(dc, slot, rc);
    };
    drawRecorded();
    slot.channelLevels[0] = -60.0f;
    // Held at -10 (row 10 + 40 = 50) for ten draws, then 2.4 dB lower a draw:
    // -12.4 -> 10 + trunc(50.1) = 60, -14.8 -> 10 + trunc(59.7) = 69,
    // -17.2 -> 10 + trunc(69.3) = 79, -19.6 -> 10 + trunc(78.9) = 88.
    struct Mark {
        const char* number;
        int y;
    };
    const Mark marks[] = {{"-10.0", 50}, {"-10.0", 50}, {"-10.0", 50}, {"-10.0", 50}, {"-10.0", 50},
                          {"-10.0", 50}, {"-10.0", 50}, {"-10.0", 50}, {"-10.0", 50}, {"-10.0", 50},
                          {"-12.4", 60}, {"-14.8", 69}, {"-17.2", 79}, {"-19.6", 88}};
    int draw = 0;
    for (const Mark& m : marks) {
        ++draw;
        drawRecorded();
        EXPECT_NE(pixelAt(image, kLeft + 2, m.y - 1), rgbText(kMagenta)) << "draw " << draw;
        EXPECT_EQ(pixelAt(image, kLeft + 2, m.y), rgbText(kMagenta)) << "draw " << draw;
        EXPECT_EQ(pixelAt(image, kLeft + 2, m.y + 1), rgbText(kMagenta)) << "draw " << draw;
        EXPECT_NE(pixelAt(image, kLeft + 2, m.y + 2), rgbText(kMagenta)) << "draw " << draw;
        const DrawnText* caption = findText(texts, QStringLiteral("dB"));
        ASSERT_NE(caption, nullptr);
        const DrawnText* shown = findText(texts, QString::fromLatin1(m.number));
        ASSERT_NE(shown, nullptr) << "draw " << draw << " expected " << m.number;
        // Centred below the meter: the caption at 250 + 4, the number right
        // below the caption's cell (it overlapped the cell by a row).
        EXPECT_EQ(caption->y, 254);
        EXPECT_EQ(shown->y, caption->y + caption->extent.cy);
        EXPECT_EQ(shown->x, 20 + (38 - shown->extent.cx) / 2);
    }
}

TEST_F(PeakMeterFixture, SilentMeterShowsNoNumber) {
    slot.channelCount = 2;
    slot.channelLevels[0] = -80.0f;
    slot.channelLevels[1] = -80.0f;
    std::vector<DrawnText> texts;
    DrawContext dc(image);
    dc.recordTexts(&texts);
    meter->Draw(dc, slot, rc);
    EXPECT_EQ(findText(texts, QStringLiteral("dB")), nullptr);
    EXPECT_NE(findText(texts, QStringLiteral("-60")), nullptr); // the scale is drawn
}

TEST_F(PeakMeterFixture, ChannelCountsOutsideOneToEightAreSafe) {
    // 0: black meter and scale, no bar; 9 and 255: eight bars.
    slot.channelCount = 0;
    slot.channelLevels.fill(0.0f);
    rc.right = rc.left + 22;
    draw();
    EXPECT_EQ(pixelAt(image, rc.left + 2, quietRow()), rgbText(kBlack));
    for (int count : {9, 255}) {
        slot.channelCount = count;
        rc.right = rc.left + 8 * 8 + 22;
        draw();
        // Eight bars of 8 px (6 lit, 2 apart) from column 20: the last from
        // 76 to 81, then black.
        EXPECT_EQ(pixelAt(image, 77, quietRow()), rgbText(kGreen));
        EXPECT_EQ(pixelAt(image, 81, quietRow()), rgbText(kGreen));
        EXPECT_EQ(pixelAt(image, 82, quietRow()), rgbText(kBlack));
        EXPECT_EQ(pixelAt(image, 85, quietRow()), rgbText(kBlack));
    }
}

// ---- LoudnessBar ----

struct LoudnessBarFixture : ::testing::Test {
    // 270 px over the 27 LU narrow range: 10 px per LU. Target -23: -14 .. -41.
    PixelRect rc{40, 5, 40 + 36, 5 + 270};
    PixelRect bx{rc.left + 2, rc.top, rc.right - 22, rc.bottom};
    QImage image = blankImage(120, 320);
    LoudnessBar bar;
    ServiceSlot slot;
    std::vector<DrawnText> texts;

    void draw(float momentary, bool absoluteUnits = false) {
        slot.momentary = momentary;
        texts.clear();
        DrawContext dc(image);
        dc.recordTexts(&texts);
        bar.Draw(dc, 0, absoluteUnits, slot, rc);
    }
    // Bar column and rows clear of segment lines (rows bottom - 6k - 1 and bottom - 6k).
    int column() const { return bx.left + 3; }
    static bool onSegment(int yFromTop) {
        const int fromBottom = 270 - yFromTop;
        return fromBottom % 6 == 0 || fromBottom % 6 == 1;
    }
    std::string at(int yFromTop) const { return pixelAt(image, column(), rc.top + yFromTop); }
    QRgb gradientColour(QRgb c1, QRgb c2, int qTop, int qBottom, int y) const {
        const int h = qBottom - qTop;
        for (int k = 0; k < 64; ++k) {
            const int top = qBottom - h * (k + 1) / 64;
            const int bottom = qBottom - h * k / 64;
            if (y >= top && y < bottom) {
                auto mix = [k](int a, int b) { return (a * (64 - k) + b * k) / 64; };
                return qRgb(mix(qRed(c1), qRed(c2)), mix(qGreen(c1), qGreen(c2)),
                            mix(qBlue(c1), qBlue(c2)));
            }
        }
        return 0;
    }
    QRgb filled(int y) const {
        if (y < 80)
            return gradientColour(kYellow, kRed, 0, 80, y);
        if (y < 100)
            return kGreen;
        return gradientColour(kRed, kYellow, 100, 270, y);
    }
};

TEST_F(LoudnessBarFixture, ValueAtTheUpperBoundFillsTheBarWithoutTheRedSquare) {
    draw(-14.0f);
    for (int y = 0; y < 270; ++y) {
        if (onSegment(y) || y == 89 || y == 90)
            continue;
        ASSERT_EQ(at(y), rgbText(filled(y))) << "y=" << y;
    }
    EXPECT_NE(pixelAt(image, bx.left - 7, rc.top + 2), rgbText(kRed));
}

TEST_F(LoudnessBarFixture, ValueAboveTheUpperBoundShowsTheRedSquare) {
    draw(-13.9f);
    for (int y = 0; y < 6; ++y)
        for (int x = bx.left - 10; x < bx.left - 4; ++x)
            EXPECT_EQ(pixelAt(image, x, rc.top + y), rgbText(kRed));
    EXPECT_NE(pixelAt(image, bx.left - 11, rc.top + 2), rgbText(kRed));
    EXPECT_NE(pixelAt(image, bx.left - 4, rc.top + 2), rgbText(kRed));
}

TEST_F(LoudnessBarFixture, LevelHidesTheColoursAboveIt) {
    draw(-30.0f); // 16 LU below the top: row 160
    for (int y = 0; y < 270; ++y) {
        if (onSegment(y) || y == 89 || y == 90)
            continue;
        ASSERT_EQ(at(y), rgbText(y < 160 ? kNavy : filled(y))) << "y=" << y;
    }
}

struct UnderCase {
    float momentary;
    bool square;
};

class LoudnessBarUnder : public LoudnessBarFixture,
                         public ::testing::WithParamInterface<UnderCase> {};

TEST_P(LoudnessBarUnder, SquareOnlyForRealValuesBelowTheScale) {
    draw(GetParam().momentary);
    const bool green = image.pixel(bx.left - 7, rc.bottom - 3) == kGreen &&
                       image.pixel(bx.left - 10, rc.bottom - 6) == kGreen &&
                       image.pixel(bx.left - 5, rc.bottom - 1) == kGreen;
    EXPECT_EQ(green, GetParam().square);
    // At or below the lower bound a two-pixel coloured strip stays at the bottom.
    if (GetParam().momentary <= -41.0f) {
        EXPECT_EQ(at(267), rgbText(kNavy));
        EXPECT_EQ(at(268), rgbText(filled(268)));
        EXPECT_EQ(at(269), rgbText(filled(269)));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, LoudnessBarUnder,
                         ::testing::Values(UnderCase{-41.0f, false}, UnderCase{-41.1f, true},
                                           UnderCase{-69.9f, true}, UnderCase{-70.0f, false},
                                           UnderCase{-100.0f, true}, UnderCase{-30.0f, false},
                                           // Below -100 LUFS cannot be true: no value.
                                           UnderCase{-100.1f, false}, UnderCase{-200.0f, false}));

TEST_F(LoudnessBarFixture, TargetMarkIsTwoWhiteRowsReachingTwoPixelsBeyondTheBar) {
    draw(-35.0f);
    // Target 9 LU below the top: rows 89 and 90, from bx.left - 2 to bx.right + 2.
    for (int x = bx.left - 2; x < bx.right + 2; ++x) {
        EXPECT_EQ(pixelAt(image, x, rc.top + 89), rgbText(kWhite)) << "x=" << x;
        EXPECT_EQ(pixelAt(image, x, rc.top + 90), rgbText(kWhite)) << "x=" << x;
    }
    EXPECT_NE(pixelAt(image, column(), rc.top + 88), rgbText(kWhite));
    EXPECT_NE(pixelAt(image, column(), rc.top + 91), rgbText(kWhite));
    EXPECT_NE(pixelAt(image, bx.right + 2, rc.top + 89), rgbText(kWhite));
}

TEST_F(LoudnessBarFixture, NumberIsRelativeToMinus23WhateverTheTarget) {
    slot.target = -16.0f;
    draw(-23.0f);
    EXPECT_NE(findText(texts, QStringLiteral("M")), nullptr);
    EXPECT_NE(findText(texts, QStringLiteral("0.0")), nullptr);
    draw(-23.0f, true);
    EXPECT_NE(findText(texts, QStringLiteral("-23.0")), nullptr);
    draw(-70.0f);
    EXPECT_EQ(findText(texts, QStringLiteral("M")), nullptr);
}

TEST_F(LoudnessBarFixture, ScaleNumbersFollowTheUnitFlag) {
    draw(-23.0f, false);
    EXPECT_NE(findText(texts, QStringLiteral("9")), nullptr);
    EXPECT_NE(findText(texts, QStringLiteral("-18")), nullptr);
    EXPECT_EQ(findText(texts, QStringLiteral("-14")), nullptr);
    draw(-23.0f, true);
    EXPECT_NE(findText(texts, QStringLiteral("-14")), nullptr);
    EXPECT_NE(findText(texts, QStringLiteral("-41")), nullptr);
    const DrawnText* top = findText(texts, QStringLiteral("-14"));
    EXPECT_EQ(top->y, rc.top); // the first number is moved down by half its height
    EXPECT_EQ(top->x, rc.right - top->extent.cx - 8);
}

TEST_F(LoudnessBarFixture, NonFiniteValuesFromTheNetworkDrawSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float target : {nan, inf, -inf, 3.0e38f, -23.0f})
        for (float momentary : {nan, inf, -inf, -23.0f}) {
            slot.target = target;
            draw(momentary);
            draw(momentary, true);
        }
    slot.target = -23.0f;
    image.fill(qRgb(1, 2, 3));
    draw(nan);
    EXPECT_EQ(at(152), rgbText(kNavy)); // empty bar, no square
    EXPECT_NE(pixelAt(image, bx.left - 7, rc.bottom - 3), rgbText(kGreen));
}

} // namespace
