/*
 * Holds the alarm-mark helpers that the live and report tiles share: the level's colour, the flash
 * phase, the title text and the border. A tile takes flashPhaseOn once per paint and passes it to
 * drawBorder, which hides the border in the off phase only while the mark is unacknowledged.
 */
#include "viewer/reports/TileAlarmMark.h"

namespace tilealarm {

QRgb levelColor(AlarmLevel level) {
    return level == AlarmLevel::Alarm ? kAlarmColor : kWarningColor;
}

bool flashPhaseOn(std::int64_t nowMs) {
    // Floor division: a clock before its epoch still flashes evenly.
    std::int64_t phase = nowMs / kFlashPhaseMs;
    // Division truncates toward zero, so a negative time is moved one phase lower. For example, -1
    // gives phase 0, lowered to -1, which is off; so -500 to -1 is off and 0 to 499 is on, and
    // each phase stays 500 ms long.
    if (nowMs < 0 && nowMs % kFlashPhaseMs != 0)
        --phase;
    return phase % 2 == 0;
}

QString titleText(const TileAlarmMark& mark) {
    if (!mark.shown)
        return {};
    const std::string_view rule = ruleName(mark.rule);
    QString text =
        mark.level == AlarmLevel::Alarm ? QStringLiteral("ALARM: ") : QStringLiteral("warning: ");
    text += QString::fromLatin1(rule.data(), static_cast<qsizetype>(rule.size()));
    if (mark.others > 0)
        text += QStringLiteral(" +%1").arg(mark.others);
    return text;
}

void drawBorder(DrawContext& dc, const PixelRect& r, const TileAlarmMark& mark, bool flashOn,
                int width) {
    if (!mark.shown || (mark.unacknowledged && !flashOn))
        return;
    const QRgb color = levelColor(mark.level);
    dc.fillRect({r.left, r.top, r.right, r.top + width}, color);
    dc.fillRect({r.left, r.bottom - width, r.right, r.bottom}, color);
    dc.fillRect({r.left, r.top + width, r.left + width, r.bottom - width}, color);
    dc.fillRect({r.right - width, r.top + width, r.right, r.bottom - width}, color);
}

} // namespace tilealarm
