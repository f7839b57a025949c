/*
 * Converts layouts given in dialog units into pixels, using the size of a fixed 11-pixel dialog
 * font. The average letter width and the line height give the base units, mulDiv rounds the scaled
 * values, and dialogItemInt parses integer field text strictly.
 */
#include "settings/DialogUnits.h"

#include "platform/Fonts.h"

#include <QFontMetrics>

#include <cstdlib>
#include <limits>

QFont dialogFont() {
    fonts::registerBundledFaces();
    QFont font(fonts::resolveFamily("Tahoma"));
    font.setPixelSize(11);
    return font;
}

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    const int total = metrics.horizontalAdvance(kLetters);
    // The average width is computed from the width of all 52 letters and then rounded halfway up.
    // For example, a total of 312 gives 312 / 26 = 12, and (12 + 1) / 2 = 6.
    return {(total / 26 + 1) / 2, metrics.height()};
}

// Computes a times b divided by c in 64 bits, rounding halves away from zero, and returns 0 when c
// is 0. For example, mulDiv(7, 6, 4) is (42 + 2) / 4 = 11, and mulDiv(-7, 6, 4) is -11.
int mulDiv(int a, int b, int c) {
    if (c == 0)
        return 0;
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Horizontal units are quarters of base x and vertical units are eighths of base y. Both edges are
// converted, so the width follows their rounding. With base x 6, x 7 and width 50, left is 11,
// right is 86 and the width is 75.
QRect mapDialogRect(const QRect& du, DialogBaseUnits base) {
    const int left = mulDiv(du.x(), base.x, 4);
    const int top = mulDiv(du.y(), base.y, 8);
    const int right = mulDiv(du.x() + du.width(), base.x, 4);
    const int bottom = mulDiv(du.y() + du.height(), base.y, 8);
    return {left, top, right - left, bottom - top};
}

// Accepts leading spaces and one sign followed by digits only. Any other character, including
// trailing spaces, gives 0.
std::int32_t dialogItemInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
        // The running value may reach 2147483648 so that "-2147483648" parses. The check below
        // then rejects "2147483648".
        if (value > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1)
            return 0;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}
