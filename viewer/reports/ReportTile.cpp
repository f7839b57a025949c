#include "viewer/reports/ReportTile.h"

#include "core/reports/ReportTileRules.h"
#include "core/reports/ServiceNameText.h"
#include "viewer/reports/ReportListView.h"

#include <algorithm>

namespace {

// Tile geometry, pixels from the tile's edges.
constexpr int kInnerInset = 3;  // selection frame
constexpr int kBevelInset = 2;  // three-dimensional frame of the tile
constexpr int kHeaderInset = 5; // header bar from the left, top and right
constexpr int kHeaderHeight = 22;
constexpr int kValueBoxWidth = 130; // right end of the header bar
constexpr int kValueTop = 7;        // value text below the tile's top
constexpr int kNameLeft = 10;
constexpr int kNameTop = 6;
constexpr int kNameGap = 8;   // px between a cut name and the value box
constexpr int kListTop = 30;  // 3 below the header bar
constexpr int kListInset = 5; // list from the left, right and bottom

const QRgb kTileBack = qRgb(20, 40, 68);
const QRgb kSelectedBack = qRgb(68, 40, 68);
const QRgb kSelectedFrame = qRgb(255, 0, 255);
const QRgb kBevelTopLeft = qRgb(128, 128, 128);
const QRgb kBevelBottomRight = qRgb(192, 192, 192);
const QRgb kHeaderFlash = qRgb(0, 162, 232);
const QRgb kHeaderBack = qRgb(220, 220, 252);
const QRgb kNameText = qRgb(1, 2, 32);

// One-pixel outline along the edges of r.
void frameRect(DrawContext& dc, const PixelRect& r, QRgb color) {
    dc.fillRect({r.left, r.top, r.right, r.top + 1}, color);
    dc.fillRect({r.left, r.bottom - 1, r.right, r.bottom}, color);
    dc.fillRect({r.left, r.top, r.left + 1, r.bottom}, color);
    dc.fillRect({r.right - 1, r.top, r.right, r.bottom}, color);
}

// Raised edge: top and left in one colour, bottom and right (with both
// corners that touch them) in the other.
void bevel(DrawContext& dc, const PixelRect& r) {
    dc.fillRect({r.left, r.top, r.right - 1, r.top + 1}, kBevelTopLeft);
    dc.fillRect({r.left, r.top, r.left + 1, r.bottom - 1}, kBevelTopLeft);
    dc.fillRect({r.right - 1, r.top, r.right, r.bottom}, kBevelBottomRight);
    dc.fillRect({r.left, r.bottom - 1, r.right, r.bottom}, kBevelBottomRight);
}

PixelRect headerRect(const PixelRect& tile) {
    const int top = tile.top + kHeaderInset;
    return {tile.left + kHeaderInset, top, tile.right - kHeaderInset, top + kHeaderHeight};
}

PixelRect valueBoxRect(const PixelRect& header) {
    return {header.right - kValueBoxWidth, header.top, header.right, header.bottom};
}

// Text colour for one scope.
class TextColorScope {
  public:
    TextColorScope(DrawContext& dc, QRgb color) : dc_(dc), previous_(dc.setTextColor(color)) {}
    ~TextColorScope() { dc_.setTextColor(previous_); }
    TextColorScope(const TextColorScope&) = delete;
    TextColorScope& operator=(const TextColorScope&) = delete;

  private:
    DrawContext& dc_;
    QRgb previous_;
};

} // namespace

ReportTile::ReportTile(int tileIndex, QWidget* viewer, const ReportCellSource* cells)
    : tileIndex_(tileIndex), nameFont_("Tahoma", -16, 700), valueFont_("Tahoma", -14, 700),
      list_(new ReportListView(viewer)) {
    list_->setGeometry(0, 0, 100, 100);
    list_->listModel().setCellSource(cells);
    list_->listModel().setTileIndex(tileIndex);
}

ReportTile::~ReportTile() {
    delete list_.data();
}

PixelRect ReportTile::listRect(const PixelRect& tile) {
    return {tile.left + kListInset, tile.top + kListTop, tile.right - kListInset,
            tile.bottom - kListInset};
}

ReportTile::PaintResult ReportTile::paint(DrawContext& dc, const PixelRect& rect, bool selected,
                                          const ServiceSlot& slot, std::uint32_t now,
                                          const ReportViewOptions& options, int /*tileCount*/,
                                          const TileAlarmMark& alarm, bool alarmFlashOn) {
    const HeaderFlash flash =
        headerFlash(slot.recordingStartTick, now, options.flashWhenRecordingStarted);
    const std::uint32_t staleMs =
        tileStaleMs(slot, now, options.staleAfterMs, options.feedSilentMs);
    {
        ClipScope clip(dc, rect);
        drawBackground(dc, rect, selected);
        drawHeader(dc, rect, flash.highlighted);
        drawValue(dc, rect, slot, options.serviceMeterMode);
        // Old figures are dimmed with the rest; the name and its note stay readable.
        if (staleMs > 0)
            dc.dim(rect);
        drawName(dc, rect, slot, staleMs, alarm);
        tilealarm::drawBorder(dc, rect, alarm, alarmFlashOn, tilealarm::kBorderWidth);
    }
    placeList(rect);
    return {flash.clearStamp, slot.recordingStartTick};
}

void ReportTile::drawBackground(DrawContext& dc, const PixelRect& rect, bool selected) const {
    if (selected) {
        dc.fillRect(rect, kSelectedBack);
        frameRect(dc, rect.shrunk(kInnerInset), kSelectedFrame);
    } else {
        dc.fillRect(rect, kTileBack);
    }
    bevel(dc, rect.shrunk(kBevelInset));
}

void ReportTile::drawHeader(DrawContext& dc, const PixelRect& rect, bool highlighted) const {
    const PixelRect header = headerRect(rect);
    dc.fillRect(header, highlighted ? kHeaderFlash : kHeaderBack);
    bevel(dc, header);
    // The value box keeps its light background, so its figure stays readable.
    const PixelRect box = valueBoxRect(header);
    dc.fillRect(box, kHeaderBack);
    bevel(dc, box);
}

void ReportTile::drawValue(DrawContext& dc, const PixelRect& rect, const ServiceSlot& slot,
                           int serviceMeterMode) const {
    const ValueBox box = valueBox(slot, serviceMeterMode);
    const QString text = reportText(box.text);
    const PixelRect area = valueBoxRect(headerRect(rect));
    FontScope font(dc, valueFont_);
    TextColorScope color(dc, reportRgb(box.textColor));
    const int x = area.left + (area.width() - dc.textExtent(text).cx) / 2;
    dc.textOut(x, rect.top + kValueTop, text);
}

void ReportTile::drawName(DrawContext& dc, const PixelRect& rect, const ServiceSlot& slot,
                          std::uint32_t staleMs, const TileAlarmMark& alarm) const {
    FontScope font(dc, nameFont_);
    TextColorScope color(dc, kNameText);
    // Cut with an ellipsis before the value box, keeping its notes whole.
    const int left = rect.left + kNameLeft;
    const int right = valueBoxRect(headerRect(rect)).left - kNameGap;
    QString note;
    if (!slot.running)
        note += QString::fromLatin1(servicename::kNotRunningSuffix);
    if (staleMs > 0)
        note += QString::fromStdString(servicename::staleNote(staleMs));
    const std::size_t limit =
        slot.running ? servicename::kNameLimit : servicename::kNotRunningNameLimit;
    const QString name = reportText(servicename::cutText(slot.serviceName, limit));
    note += alarmNote(dc, name, note, alarm, right - left);
    dc.textOut(left, rect.top + kNameTop, dc.fitText(name, note, right - left));
}

// The alarm's rule where it fits beside the name's first kMinNameChars
// characters and its other notes, else its level alone, else nothing (the
// border still tells): the header has one line, and the name, which says
// which service the tile is, never gives way to the note.
QString ReportTile::alarmNote(const DrawContext& dc, const QString& name, const QString& notes,
                              const TileAlarmMark& alarm, int width) {
    if (!alarm.shown)
        return {};
    qsizetype keep = std::min<qsizetype>(kMinNameChars, name.size());
    if (keep < name.size() && keep > 0 && name.at(keep - 1).isHighSurrogate())
        ++keep;
    const QString start = keep < name.size() ? name.left(keep) + QChar(0x2026) : name;
    const QString full = QStringLiteral(" ") + tilealarm::titleText(alarm);
    const QString level =
        QStringLiteral(" ") +
        (alarm.level == AlarmLevel::Alarm ? QStringLiteral("ALARM") : QStringLiteral("warning"));
    for (const QString& note : {full, level})
        if (dc.textExtent(start + notes + note).cx <= width)
            return note;
    return {};
}

void ReportTile::placeList(const PixelRect& rect) {
    if (list_.isNull())
        return;
    const PixelRect target = listRect(rect);
    // A tile too small for its list gives it no area rather than a negative one.
    const QRect wanted(target.left, target.top, std::max(target.width(), 0),
                       std::max(target.height(), 0));
    if (list_->geometry() == wanted && !list_->isHidden())
        return;
    list_->setGeometry(wanted);
    list_->show();
}
