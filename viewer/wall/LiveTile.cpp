#include "viewer/wall/LiveTile.h"

#include "core/reception/Tick.h"
#include "core/reports/ServiceNameText.h"
#include "viewer/reports/ReportListModel.h"
#include "viewer/wall/LiveTexts.h"

#include <algorithm>

namespace {
const QRgb kBackground = qRgb(20, 40, 68);
const QRgb kSelectedBackground = qRgb(68, 40, 68);
const QRgb kFlashBackground = qRgb(0, 162, 232);
const QRgb kSelectedFrame = qRgb(255, 0, 255);
const QRgb kTitleBar = qRgb(236, 238, 252);
const QRgb kTitleEdgeTopLeft = qRgb(128, 128, 128);
const QRgb kTitleEdgeBottomRight = qRgb(192, 192, 192);
const QRgb kTitleText = qRgb(1, 2, 32);
const QRgb kLabel = qRgb(255, 255, 255);

constexpr std::uint32_t kFlashDurationMs = 3000;
constexpr std::uint32_t kFlashPhaseMs = 500;
constexpr int kTextGap = 10; // px between the title texts and from the tile edges
constexpr int kNameGap = 8;  // px kept free between a cut name and the values

QString latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

FlashState flashState(std::uint32_t recordingStartTick, std::uint32_t now, bool flashEnabled) {
    if (recordingStartTick == 0)
        return {};
    const std::uint32_t dt = tick::elapsedMs(now, recordingStartTick);
    if (dt < kFlashDurationMs && flashEnabled)
        return {(dt / kFlashPhaseMs) % 2 == 0, false};
    return {false, true};
}

LiveTile::LiveTile() : titleFont("Tahoma", -12, 700) {}

LiveTile::Layout LiveTile::layout(const PixelRect& r, std::int32_t channelCount) {
    Layout l;
    l.inner = r.shrunk(3);
    l.titleBar = {l.inner.left + 2, l.inner.top + 2, l.inner.right - 2, l.inner.top + 20};
    const PixelRect body{r.left, l.titleBar.bottom + 2, r.right, r.bottom - 2};
    const int channels = std::clamp(channelCount, 0, CPeakMeter::kMaxChannels);
    l.peakMeter = {body.left + 8, body.top + 4, body.left + 8 + channels * 8 + 22,
                   body.bottom - 30};
    l.loudnessBar = {body.right - 44, body.top + 4, body.right - 8, body.bottom - 30};
    l.graph = {l.peakMeter.right, body.top, l.loudnessBar.left, body.bottom};
    return l;
}

void LiveTile::drawBackground(DrawContext& dc, const PixelRect& r, const Layout& l, bool selected,
                              bool flashOn) {
    dc.fillRect(r, flashOn ? kFlashBackground : selected ? kSelectedBackground : kBackground);
    if (!selected)
        return;
    const PixelRect& f = l.inner;
    dc.fillRect({f.left, f.top, f.right, f.top + 1}, kSelectedFrame);
    dc.fillRect({f.left, f.bottom - 1, f.right, f.bottom}, kSelectedFrame);
    dc.fillRect({f.left, f.top, f.left + 1, f.bottom}, kSelectedFrame);
    dc.fillRect({f.right - 1, f.top, f.right, f.bottom}, kSelectedFrame);
}

void LiveTile::drawTitleBar(DrawContext& dc, const PixelRect& t) {
    dc.fillRect(t, kTitleBar);
    // As a 3-D edge: the bottom-right colour takes the two far corners.
    dc.fillRect({t.left, t.top, t.right - 1, t.top + 1}, kTitleEdgeTopLeft);
    dc.fillRect({t.left, t.top, t.left + 1, t.bottom - 1}, kTitleEdgeTopLeft);
    dc.fillRect({t.right - 1, t.top, t.right, t.bottom}, kTitleEdgeBottomRight);
    dc.fillRect({t.left, t.bottom - 1, t.right, t.bottom}, kTitleEdgeBottomRight);
}

void LiveTile::showService(int serviceIndex) {
    if (serviceIndex == shownService)
        return;
    shownService = serviceIndex;
    peakMeter.resetChannels();
}

const ServiceSlot& LiveTile::withoutValues(const ServiceSlot& slot) {
    if (slot.statusReceived)
        return slot;
    noValues.running = slot.running;
    noValues.channelCount = slot.channelCount;
    noValues.serviceName.assign(slot.serviceName);
    noValues.recordingStartTick = slot.recordingStartTick;
    noValues.target = slot.target;
    noValues.loudnessRange = livetext::kNoRange;
    noValues.integrated = livetext::kNoIntegrated;
    noValues.momentary = livetext::kNoMomentary;
    noValues.channelLevels.fill(MeterChannel::kFloor);
    noValues.historyCount = 0;
    return noValues;
}

// The name with its note, cut with an ellipsis (the note kept) when it is
// wider than `width`; empty when not even the ellipsis and note fit.
const QString& LiveTile::fittedName(DrawContext& dc, const QString& name, const QString& note,
                                    int width) {
    if (fitted.width == width && fitted.name == name && fitted.note == note)
        return fitted.text;
    fitted = {name, note, width, dc.fitText(name, note, width)};
    return fitted.text;
}

void LiveTile::drawTitleTexts(DrawContext& dc, const PixelRect& r, const ServiceSlot& slot,
                              std::uint32_t staleMs) {
    dc.setTextColor(kTitleText);
    const int y = r.top + 6;
    int valuesLeft = r.right - kTextGap + kNameGap;
    int rangeWidth = 0;
    // A stale tile's title says so instead of repeating old figures, which
    // would leave no room for the note on a narrow tile.
    const std::string range = staleMs > 0 ? std::string() : livetext::rangeText(slot.loudnessRange);
    if (!range.empty()) {
        const QString text = latin1(range);
        const int w1 = dc.textExtent(text).cx;
        valuesLeft = r.right - w1 - kTextGap;
        dc.textOut(valuesLeft, y, text);
        rangeWidth = w1 + kTextGap;
    }
    const std::string integrated =
        staleMs > 0 ? std::string()
                    : livetext::integratedText(slot.integrated, slot.target, !range.empty());
    if (!integrated.empty()) {
        const QString text = latin1(integrated);
        const int w2 = dc.textExtent(text).cx;
        valuesLeft = r.right - w2 - rangeWidth - kTextGap;
        dc.textOut(valuesLeft, y, text);
    }
    const int nameLeft = r.left + kTextGap;
    const QString name = reportText(livetext::nameText(slot.serviceName, slot.running));
    const QString note = staleMs > 0 ? latin1(servicename::staleNote(staleMs)) : QString();
    dc.textOut(nameLeft, y, fittedName(dc, name, note, valuesLeft - kNameGap - nameLeft));
}

bool LiveTile::Paint(DrawContext& dc, const PixelRect& r, bool selected,
                     std::int32_t meterScaleMode, bool absoluteUnits, const ServiceSlot& slot,
                     std::uint32_t now, const LiveTileOptions& options) {
    ClipScope clip(dc, r);
    FontScope font(dc, titleFont);
    const FlashState flash =
        flashState(slot.recordingStartTick, now, options.flashWhenRecordingStarted);
    const Layout l = layout(r, slot.channelCount);
    const ServiceSlot& shown = withoutValues(slot);
    const std::uint32_t staleMs = servicename::staleForMs(slot, now, options.staleAfterMs);

    drawBackground(dc, r, l, selected, flash.on);
    drawTitleBar(dc, l.titleBar);
    // Meter, bar, then graph: the graph is drawn last where they touch.
    peakMeter.Draw(dc, shown, l.peakMeter);
    loudnessBar.Draw(dc, meterScaleMode, absoluteUnits, shown, l.loudnessBar);
    graph.Draw(dc, meterScaleMode, absoluteUnits, shown, l.graph);

    dc.setTextColor(kLabel);
    dc.textOut(l.peakMeter.right + 38, r.bottom - 48, QStringLiteral("S"));
    // A stale tile is dimmed below its title texts, which stay readable.
    if (staleMs > 0)
        dc.dim(r);
    dc.selectFont(&titleFont);
    drawTitleTexts(dc, r, shown, staleMs);
    return flash.clearStamp;
}
