#pragma once

#include "core/reception/ServiceSlot.h"
#include "viewer/platform/DrawContext.h"
#include "viewer/wall/MeterChannel.h"
#include "viewer/wall/ScaledFont.h"

#include <array>
#include <cstdint>

// Channel peak meter: one bar per channel from 0 down to -60 dB with green,
// yellow and red zones, falling bars, peak-hold marks and the highest held
// peak as a number. Its levels belong to the grid position, not the service.
class CPeakMeter {
  public:
    static constexpr int kMaxChannels = ServiceSlot::kChannelSlots;

    CPeakMeter();
    virtual ~CPeakMeter() = default;

    // Draws into rc and advances the falling bars and peak marks by one step.
    // Channel counts above 8 draw 8 bars; 0 draws the scale without bars.
    void Draw(DrawContext& dc, const ServiceSlot& slot, const PixelRect& rc);
    // The two halves of Draw, so the first can be kept in a layer between
    // frames: the black ground and the scale, which change only with rc's
    // size and the text scale; then the bars, marks and peak figure over a
    // scale drawn for a rectangle of rc's size.
    void drawScale(DrawContext& dc, const PixelRect& rc);
    void drawLevels(DrawContext& dc, const ServiceSlot& slot, const PixelRect& rc);

    // Text size factor (see scale::textScale); remakes the fonts on a change.
    void setTextScale(double textScale);

    // Forgets the falling bars and peak marks (another service is shown).
    void resetChannels() { channels = {}; }

    std::int32_t divisionCount() const { return divisions; }
    const MeterChannel& channel(int c) const { return channels[static_cast<std::size_t>(c)]; }

  private:
    void drawBars(DrawContext& dc, const ServiceSlot& slot, const PixelRect& rc, int count);

    const std::int32_t scaleTop = 0;      // dB
    const std::int32_t scaleBottom = -60; // dB
    std::int32_t divisions = 12;          // 12 from 170 px up, else 6
    std::array<MeterChannel, kMaxChannels> channels{};
    double textScale = 1.0;
    ScaledFont labelFonts{"Tahoma", -9, 700};
    ScaledFont scaleFonts{"Tahoma", -9, 400};
    const Font* labelFont = &labelFonts.at(1.0);
    const Font* scaleFont = &scaleFonts.at(1.0);
    const Pen scalePen{qRgb(255, 255, 255), 1, PenStyle::Solid};
    const QRgb offColor = qRgb(0, 64, 0);
    const QRgb greenColor = qRgb(0, 255, 0);    // -60 to -12 dB
    const QRgb yellowColor = qRgb(255, 255, 0); // -12 to -8 dB
    const QRgb redColor = qRgb(255, 0, 0);      // -8 to 0 dB
    const QRgb peakColor = qRgb(255, 0, 255);
    const Pen segmentPen{qRgb(0, 0, 0), 2, PenStyle::Solid};
};
