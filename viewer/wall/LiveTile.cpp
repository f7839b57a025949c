#include "viewer/wall/LiveTile.h"

#include "core/reception/Tick.h"
#include "core/reports/ReportTileRules.h"
#include "core/reports/ServiceNameText.h"
#include "viewer/reports/ReportListModel.h"
#include "viewer/wall/LiveTexts.h"
#include "viewer/wall/ScaleMath.h"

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
constexpr int kTitleLineHeight = 15; // px at text scale 1, the title font's cell
constexpr int kTitlePadding = 3;     // px of the title bar beyond its lines

constexpr std::uint32_t kFlashDurationMs = 3000;
constexpr std::uint32_t kFlashPhaseMs = 500;
constexpr int kTextGap = 10; // px between the title texts and from the tile edges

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

LiveTile::LiveTile() = default;

LiveTile::Layout LiveTile::layout(const PixelRect& r, std::int32_t channelCount, double textScale,
                                  int titleLines) {
    Layout l;
    l.inner = r.shrunk(3);
    const int titleHeight = scale::scaled(kTitlePadding + kTitleLineHeight * titleLines, textScale);
    l.titleBar = {l.inner.left + 2, l.inner.top + 2, l.inner.right - 2,
                  l.inner.top + 2 + titleHeight};
    const PixelRect body{r.left, l.titleBar.bottom + 2, r.right, r.bottom - 2};
    const int channels = std::clamp(channelCount, 0, CPeakMeter::kMaxChannels);
    // Below the meters: their caption and number, two rows of scale text.
    const int captionRoom = scale::scaled(30, textScale);
    const int meterScaleWidth = scale::scaled(22, textScale);
    l.peakMeter = {body.left + 8, body.top + 4, body.left + 8 + channels * 8 + meterScaleWidth,
                   body.bottom - captionRoom};
    l.loudnessBar = {body.right - 22 - meterScaleWidth, body.top + 4, body.right - 8,
                     body.bottom - captionRoom};
    l.graph = {l.peakMeter.right, body.top, l.loudnessBar.left, body.bottom};
    return l;
}

bool LiveTile::hasRoomForTwoTitleLines(int tileHeight, double textScale) {
    // 240 px keep a graph of some 150 px below two lines at scale 1.
    return tileHeight >= scale::scaled(240, textScale);
}

void LiveTile::setTextScale(double s) {
    if (s == textScale)
        return;
    textScale = s;
    titleFont = &titleFonts.at(s);
    peakMeter.setTextScale(s);
    loudnessBar.setTextScale(s);
    graph.setTextScale(s);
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

namespace {

// The forms of a tile's figures, longest first: integrated with range, without
// it, then shortened (see titlefit). A stale tile shows none: its figures are old.
std::vector<titlefit::Figures> figureForms(const ServiceSlot& slot, std::uint32_t staleMs) {
    std::vector<titlefit::Figures> forms;
    if (staleMs > 0)
        return forms;
    const std::string range = livetext::rangeText(slot.loudnessRange);
    const std::string full = livetext::integratedText(slot.integrated, slot.target, !range.empty());
    if (!range.empty())
        forms.push_back(full.empty() ? titlefit::Figures{latin1(range)}
                                     : titlefit::Figures{latin1(full), latin1(range)});
    if (full.empty())
        return forms;
    if (!range.empty())
        forms.push_back({latin1(livetext::integratedText(slot.integrated, slot.target, false))});
    else
        forms.push_back({latin1(full)});
    forms.push_back({latin1(livetext::shortIntegratedText(slot.integrated, slot.target, false))});
    forms.push_back({latin1(livetext::shortIntegratedText(slot.integrated, slot.target, true))});
    return forms;
}

// The name's notes, kept whole when the name is cut: not running, stale.
QString nameNote(const ServiceSlot& slot, std::uint32_t staleMs) {
    QString note;
    if (!slot.running)
        note += latin1(std::string(servicename::kNotRunningSuffix));
    if (staleMs > 0)
        note += latin1(servicename::staleNote(staleMs));
    return note;
}

} // namespace

const QString& LiveTile::alarmNote(const TileAlarmMark& alarm) {
    if (!(alarm == notedAlarm)) {
        notedAlarm = alarm;
        alarmNoteText = alarm.shown ? QStringLiteral(" ") + tilealarm::titleText(alarm) : QString();
    }
    return alarmNoteText;
}

// The alarm note joins the other notes: kept whole, so the rule always shows,
// while the name keeps its first characters (titlefit).
const titlefit::Title& LiveTile::fittedTitle(const DrawContext& dc, const PixelRect& r,
                                             const ServiceSlot& slot, std::uint32_t staleMs,
                                             const QString& alarmNote) {
    const std::size_t limit =
        slot.running ? servicename::kNameLimit : servicename::kNotRunningNameLimit;
    const QString name = reportText(servicename::cutText(slot.serviceName, limit));
    const QString note = nameNote(slot, staleMs) + alarmNote;
    std::vector<titlefit::Figures> forms = figureForms(slot, staleMs);
    const int width = r.width() - 2 * kTextGap;
    const bool twoLines = hasRoomForTwoTitleLines(r.height(), textScale);
    if (fitted.width == width && fitted.twoLinesAllowed == twoLines && fitted.font == titleFont &&
        fitted.name == name && fitted.note == note && fitted.forms == forms)
        return fitted.title;
    fitted = {name, note, std::move(forms), width, twoLines, titleFont, {}};
    fitted.title = titlefit::fit(dc, name, note, fitted.forms, width, kTextGap, twoLines);
    return fitted.title;
}

void LiveTile::drawTitleTexts(DrawContext& dc, const PixelRect& r, const titlefit::Title& title) {
    dc.setTextColor(kTitleText);
    const int y = r.top + 5 + scale::scaled(1, textScale);
    const int secondY = y + scale::scaled(kTitleLineHeight, textScale);
    dc.textOut(r.left + kTextGap, y, title.name);
    dc.textOut(r.left + kTextGap, secondY, title.noteLine);
    // Figures stand right-aligned, the last one kTextGap from the tile's edge.
    int right = r.right - kTextGap;
    const int figuresY = title.figuresOnSecondLine ? secondY : y;
    for (auto text = title.figures.crbegin(); text != title.figures.crend(); ++text) {
        const int w = dc.textExtent(*text).cx;
        dc.textOut(right - w, figuresY, *text);
        right -= w + kTextGap;
    }
}

// "S" in the plot's lower left corner; left out with the plot, so it never
// lands among the loudness bar's numbers on a tile too narrow for a graph.
void LiveTile::drawGraphLabel(DrawContext& dc, const PixelRect& r, const Layout& l) {
    const QString label = QStringLiteral("S");
    const int x = l.peakMeter.right + scale::scaled(38, textScale);
    const int y = r.bottom - scale::scaled(48, textScale);
    const TextExtent e = dc.textExtent(label);
    const PixelRect& p = graph.plotRect();
    if (x < p.left || x + e.cx > p.right || y < p.top || y + e.cy > p.bottom)
        return;
    dc.setTextColor(kLabel);
    dc.textOut(x, y, label);
}

void LiveTile::drawBackdrop(const BackdropKey& key) {
    backdropKey = key;
    backdrop.texts.clear();
    backdrop.pixels.ensureSize(key.width, key.height);
    DrawContext dc(backdrop.pixels);
    dc.recordTexts(&backdrop.texts);
    const PixelRect r{0, 0, key.width, key.height};
    const Layout l = layout(r, key.channelCount, textScale, key.titleLines);
    drawBackground(dc, r, l, key.selected, key.flashOn);
    drawTitleBar(dc, l.titleBar);
    peakMeter.drawScale(dc, l.peakMeter);
    loudnessBar.drawScale(dc, key.meterScaleMode, key.absoluteUnits, key.target, l.loudnessBar);
    graph.drawBackdrop(dc, key.meterScaleMode, key.absoluteUnits, key.target, l.graph);
}

bool LiveTile::Paint(DrawContext& dc, const PixelRect& r, bool selected,
                     std::int32_t meterScaleMode, bool absoluteUnits, const ServiceSlot& slot,
                     std::uint32_t now, const LiveTileOptions& options,
                     const TileAlarmMark& alarm) {
    ClipScope clip(dc, r);
    setTextScale(scale::textScale(r.width(), r.height(), options.dpiScale));
    FontScope font(dc, *titleFont);
    const FlashState flash =
        flashState(slot.recordingStartTick, now, options.flashWhenRecordingStarted);
    const ServiceSlot& shown = withoutValues(slot);
    const std::uint32_t staleMs =
        tileStaleMs(slot, now, options.staleAfterMs, options.feedSilentMs);
    const titlefit::Title& title = fittedTitle(dc, r, shown, staleMs, alarmNote(alarm));
    const Layout l = layout(r, slot.channelCount, textScale, title.lines());

    // What changes only with the tile's size, modes, target and colour is
    // drawn once into the backdrop; each frame copies it and draws the values.
    const BackdropKey key{
        r.width(),  r.height(),     std::clamp(slot.channelCount, 0, CPeakMeter::kMaxChannels),
        textScale,  title.lines(),  selected,
        flash.on,   meterScaleMode, absoluteUnits,
        slot.target};
    if (!(key == backdropKey))
        drawBackdrop(key);
    dc.blit(r.left, r.top, backdrop);
    // Meter, bar, then graph: the graph is drawn last where they touch.
    peakMeter.drawLevels(dc, shown, l.peakMeter);
    loudnessBar.drawLevel(dc, meterScaleMode, absoluteUnits, shown, l.loudnessBar);
    graph.drawValues(dc, meterScaleMode, shown, l.graph);

    drawGraphLabel(dc, r, l);
    // A stale tile is dimmed below its title texts, which stay readable.
    if (staleMs > 0)
        dc.dim(r);
    // Over the tile's margin, outside the selection frame; never dimmed.
    tilealarm::drawBorder(dc, r, alarm, options.alarmFlashOn, tilealarm::kBorderWidth);
    dc.selectFont(titleFont);
    drawTitleTexts(dc, r, title);
    return flash.clearStamp;
}
