/*
 * Lays out and draws the alarm band above the tiles, and maps points back to its lines. shape
 * sizes the band from the alarm count and the wall height. columns derives every x position from
 * the scaled font's text widths. paint, acknowledgeBox and hitTest each work out the columns again
 * from the same width and scale, so the box that is drawn and the box that is hit agree. Each line
 * fills its own background, so the band needs no clearing first.
 */
#include "viewer/wall/AlarmStrip.h"

#include "viewer/wall/ScaleMath.h"

#include <algorithm>

namespace {

const QRgb kBack = qRgb(28, 28, 32);
const QRgb kSelectedBack = qRgb(0, 90, 170);
const QRgb kText = qRgb(235, 235, 235);
const QRgb kQuietText = qRgb(170, 170, 170); // acknowledged or cleared lines
const QRgb kBoxEdge = qRgb(200, 200, 200);
const QRgb kLine = qRgb(60, 60, 66); // between the band and the tiles
constexpr int kGap = 10;             // px between columns, at scale 1
constexpr int kChipWidth = 6;        // the level's colour at the line's start

// Sets the text colour for its own lifetime and puts the previous colour back when it is
// destroyed, even around the nested level colour in paintLine; this keeps paint's promise to leave
// the colour as found.
class TextColor {
  public:
    TextColor(DrawContext& dc, QRgb color) : dc_(dc), previous_(dc.setTextColor(color)) {}
    ~TextColor() { dc_.setTextColor(previous_); }
    TextColor(const TextColor&) = delete;
    TextColor& operator=(const TextColor&) = delete;

  private:
    DrawContext& dc_;
    QRgb previous_;
};

const QString& boxText() {
    static const QString text = QStringLiteral("Acknowledge");
    return text;
}

} // namespace

AlarmStrip::Shape AlarmStrip::shape(int alarmCount, bool muted, int wallHeight, double textScale) {
    Shape s;
    if (alarmCount <= 0)
        return s;
    // A line is one text cell high plus the scaled padding above and below it.
    s.lineHeight = fonts_.at(textScale).cellHeight() + 2 * scale::scaled(kPadding, textScale);
    // room is how many lines fit in a quarter of the wall, kept between 1 and kMaxLines + 1; the
    // max keeps the division away from zero. For example, a wall 800 px high with 25 px lines
    // gives 800 / 4 / 25 = 8, clamped to 6.
    const int room = std::clamp(wallHeight / 4 / std::max(s.lineHeight, 1), 1, kMaxLines + 1);
    // The footer is shown when the sound is muted or when there are more alarms than lines can
    // show.
    s.footer = muted || alarmCount > std::min(room, kMaxLines);
    // The footer takes one line from room. Continuing the example with room 6: 3 alarms, not
    // muted, give no footer and 3 lines; 9 alarms give a footer and min(9, clamp(5, 1, 5)) = 5
    // lines.
    s.lines = std::min(alarmCount, std::clamp(room - (s.footer ? 1 : 0), 1, kMaxLines));
    return s;
}

// Time and number first, then the name in a column of some 26 characters
// (less where the wall is narrow), then rule, level and state right after
// it, so the eye need not cross the wall; the box at the right end.
AlarmStrip::Columns AlarmStrip::columns(int width, double textScale) {
    const Font& font = fonts_.at(textScale);
    const int gap = scale::scaled(kGap, textScale);
    auto w = [&font](const QString& text) { return font.extent(text).cx; };
    Columns c{};
    c.chip = scale::scaled(kChipWidth, textScale);
    c.time = c.chip + gap;
    // The time column is as wide as "00:00:00" and the service column as wide as a two-digit
    // number, each followed by a gap.
    c.service = c.time + w(QStringLiteral("00:00:00")) + gap;
    c.name = c.service + w(QStringLiteral("32")) + gap;
    c.boxEnd = width - gap;
    c.box = c.boxEnd - w(boxText()) - 2 * gap;
    // after is the width that rule, level and state need beyond the name. The name gets at most 26
    // 'n' widths, less when that would run into the box, and never a negative width.
    const int after = w(QStringLiteral("not-running")) + w(alarmLevelText(AlarmLevel::Warning)) +
                      w(alarmStateText(AlarmState::ClearedUnacknowledged)) + 4 * gap;
    const int nameWidth = std::min(w(QString(26, QLatin1Char('n'))), c.box - after - c.name);
    c.nameEnd = c.name + std::max(nameWidth, 0);
    c.rule = c.nameEnd + gap;
    c.level = c.rule + w(QStringLiteral("not-running")) + gap;
    c.state = c.level + w(alarmLevelText(AlarmLevel::Warning)) + gap;
    return c;
}

PixelRect AlarmStrip::acknowledgeBox(int top, int width, const Shape& shape, int line,
                                     double textScale) {
    const Columns c = columns(width, textScale);
    // Lines stack from top, lineHeight apart; the box is inset by one pixel above and below, so
    // its frame stays inside its line.
    const int y = top + line * shape.lineHeight;
    return {c.box, y + 1, c.boxEnd, y + shape.lineHeight - 1};
}

void AlarmStrip::paint(DrawContext& dc, int top, int width, const Shape& shape,
                       const std::vector<AlarmWatch::Row>& rows, const Texts& texts,
                       double textScale) {
    // With no lines and no footer nothing is drawn, not even the separator.
    if (shape.height() == 0)
        return;
    FontScope font(dc, fonts_.at(textScale));
    const Columns c = columns(width, textScale);
    const int textTop = scale::scaled(kPadding, textScale);
    // Draws no more lines than the shape allows or the rows hold.
    for (int i = 0; i < shape.lines && i < static_cast<int>(rows.size()); ++i) {
        const int y = top + i * shape.lineHeight;
        const AlarmWatch::Row& row = rows[static_cast<std::size_t>(i)];
        paintLine(dc, {0, y, width, y + shape.lineHeight}, y + textTop, row, c,
                  row.alarm.id == texts.selectedId);
        // Only an unacknowledged alarm gets a box; hitTest checks the same condition, so a click
        // on a line without a box does not acknowledge.
        if (!row.alarm.isAcknowledged()) {
            const PixelRect box = acknowledgeBox(top, width, shape, i, textScale);
            // Four one-pixel strips frame the box.
            dc.fillRect({box.left, box.top, box.right, box.top + 1}, kBoxEdge);
            dc.fillRect({box.left, box.bottom - 1, box.right, box.bottom}, kBoxEdge);
            dc.fillRect({box.left, box.top, box.left + 1, box.bottom}, kBoxEdge);
            dc.fillRect({box.right - 1, box.top, box.right, box.bottom}, kBoxEdge);
            TextColor color(dc, kText);
            dc.textOut(box.left + scale::scaled(kGap, textScale), y + textTop, boxText());
        }
    }
    if (shape.footer) {
        const int y = top + shape.lines * shape.lineHeight;
        // hidden counts the rows beyond the drawn lines. When the footer is there only for muting,
        // hidden is 0 and the "more" text is left out.
        const int hidden = std::max(static_cast<int>(rows.size()) - shape.lines, 0);
        paintFooter(dc, {0, y, width, y + shape.lineHeight}, y + textTop, hidden, texts.muted);
    }
    // The separator is the band's last pixel row.
    dc.fillRect({0, top + shape.height() - 1, width, top + shape.height()}, kLine);
}

void AlarmStrip::paintLine(DrawContext& dc, const PixelRect& r, int y, const AlarmWatch::Row& row,
                           const Columns& c, bool selected) {
    const Alarm& a = row.alarm;
    dc.fillRect(r, selected ? kSelectedBack : kBack);
    dc.fillRect({r.left, r.top + 1, r.left + c.chip, r.bottom - 1}, tilealarm::levelColor(a.level));
    // Acknowledged alarms, and alarms that are no longer active, are written in the quieter grey.
    TextColor color(dc, a.isAcknowledged() || !a.isActive() ? kQuietText : kText);
    dc.textOut(c.time, y, row.time);
    const int numberWidth = dc.textExtent(row.service).cx;
    // Centres the number between the service column and the name column.
    dc.textOut(c.name - (c.name - c.service) / 2 - numberWidth / 2, y, row.service);
    dc.textOut(c.name, y, dc.fitText(row.name, QString(), std::max(c.nameEnd - c.name, 0)));
    const std::string_view rule = ruleName(a.rule);
    dc.textOut(c.rule, y, QString::fromLatin1(rule.data(), static_cast<qsizetype>(rule.size())));
    {
        TextColor level(dc, tilealarm::levelColor(a.level));
        dc.textOut(c.level, y, alarmLevelText(a.level));
    }
    dc.textOut(c.state, y, alarmStateText(a.state));
}

void AlarmStrip::paintFooter(DrawContext& dc, const PixelRect& r, int y, int hidden,
                             const QString& muted) {
    dc.fillRect(r, kBack);
    TextColor color(dc, kQuietText);
    const int left = r.left + kChipWidth + kGap;
    int right = r.right - kGap;
    // The mute note is right-aligned but never starts left of the text column. The "more" text is
    // then fitted into the width that remains to its left.
    if (!muted.isEmpty()) {
        const int w = dc.textExtent(muted).cx;
        dc.textOut(std::max(right - w, left), y, muted);
        right -= w + kGap;
    }
    if (hidden > 0)
        dc.textOut(left, y,
                   dc.fitText(QStringLiteral("%1 more (Ctrl+Shift+A acknowledges all)").arg(hidden),
                              QString(), std::max(right - left, 0)));
}

AlarmStrip::Hit AlarmStrip::hitTest(int x, int y, int top, int width, const Shape& shape,
                                    const std::vector<AlarmWatch::Row>& rows, double textScale) {
    Hit hit;
    // Nothing is hit above the band, outside its width, or when the band has no height.
    if (shape.lineHeight <= 0 || y < top || x < 0 || x >= width)
        return hit;
    const int line = (y - top) / shape.lineHeight;
    // A point on the footer, or below the band, gives a line index at or beyond shape.lines, so it
    // hits nothing.
    if (line >= shape.lines || line >= static_cast<int>(rows.size()))
        return hit;
    hit.line = line;
    const PixelRect box = acknowledgeBox(top, width, shape, line, textScale);
    hit.acknowledge = !rows[static_cast<std::size_t>(line)].alarm.isAcknowledged() &&
                      x >= box.left && x < box.right && y >= box.top && y < box.bottom;
    return hit;
}
