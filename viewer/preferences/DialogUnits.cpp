/*
 * Turns dialog-template geometry into pixels. dialogFont gives the template font, dialogBaseUnits
 * measures its two base units, and mapDialogRect scales each edge of a rectangle by them using
 * mulDiv's rounded arithmetic. dialogItemInt reads a field's text as a 32-bit integer and gives 0
 * whenever the text is not one.
 */
#include "viewer/preferences/DialogUnits.h"

#include "viewer/platform/Fonts.h"

#include <QFontMetrics>
#include <QRawFont>
#include <QtEndian>

#include <cmath>

#include <cstdlib>
#include <limits>

QFont dialogFont() {
    fonts::registerBundledFaces();
    QFont font(fonts::resolveFamily("Tahoma"));
    // A pixel size is used, so the font stays 11 px whatever the screen's dpi.
    font.setPixelSize(11);
    return font;
}

namespace {

// The cell height as the templates' platform measures it: from the font's
// Windows ascent and descent (OS/2 table), which for Tahoma are larger than
// the typographic ones Qt uses (13 px instead of 11 px at 8 pt). 0 when the
// font has no such table.
int windowsCellHeight(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    // The reads below need bytes up to offset 77 of OS/2 and 19 of head; shorter tables give 0.
    if (os2.size() < 78 || head.size() < 20)
        return 0;
    const int unitsPerEm = qFromBigEndian<quint16>(head.constData() + 18);
    const int winAscent = qFromBigEndian<quint16>(os2.constData() + 74);
    const int winDescent = qFromBigEndian<quint16>(os2.constData() + 76);
    if (unitsPerEm == 0)
        return 0;
    // Font units are scaled to pixels, and ascent and descent are each rounded on their own before
    // they are added.
    const double scale = raw.pixelSize() / unitsPerEm;
    return static_cast<int>(std::lround(winAscent * scale) + std::lround(winDescent * scale));
}

} // namespace

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    const int total = metrics.horizontalAdvance(kLetters);
    const int height = windowsCellHeight(font);
    // total / 26 is twice the average width of the 52 letters, and adding 1 before halving rounds
    // it: a total of 330 gives 12, then 6 (average 6.35). Without an OS/2 height, Qt's own height
    // is used.
    return {(total / 26 + 1) / 2, height > 0 ? height : metrics.height()};
}

int mulDiv(int a, int b, int c) {
    if (c == 0)
        return 0;
    // The product is taken in 64 bits, so a * b cannot overflow an int before the division.
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Half the divisor is added to the magnitude, so halves round away from zero: mulDiv(-5, 1, 2)
    // gives -3 and mulDiv(7, 5, 4) gives 9.
    const long long magnitude = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect mapDialogRect(const QRect& du, DialogBaseUnits base) {
    const int left = mulDiv(du.x(), base.x, 4);
    const int top = mulDiv(du.y(), base.y, 8);
    // Each edge is converted on its own: with base units 6 and 13, (7, 7, 50, 14) gives left 11,
    // right 86, top 11 and bottom 34, so the rectangle is 75 by 23 px.
    const int right = mulDiv(du.x() + du.width(), base.x, 4);
    const int bottom = mulDiv(du.y() + du.height(), base.y, 8);
    return {left, top, right - left, bottom - top};
}

std::int32_t dialogItemInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text, blanks only or a bare sign give 0.
    if (i == text.size())
        return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
        // The limit is one past INT32_MAX so that -2147483648 can be read; a larger magnitude
        // stops the loop at once, before value can overflow.
        if (value > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1)
            return 0;
    }
    value = negative ? -value : value;
    // A positive 2147483648 is caught here, once the sign has been applied.
    if (value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}
