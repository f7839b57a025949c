#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>

// Dialog templates give positions in dialog units: a quarter of the dialog
// font's average character width horizontally, an eighth of its height
// vertically. These are the two base units, in pixels.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

// The dialog font of the templates: "MS Shell Dlg" at 8 pt, which is Tahoma
// at 11 px (8 pt at the 96 dpi the templates were laid out for). The
// platform's sans serif stands in when Tahoma is not installed.
QFont dialogFont();

// Average width of the 52 Latin letters (rounded) and the cell height
// (ascent + descent).
DialogBaseUnits dialogBaseUnits(const QFont& font);

// a * b / c rounded to the nearest integer, halves away from zero; 0 for c == 0.
int mulDiv(int a, int b, int c);

// A rectangle (x, y, width, height in dialog units) in pixels. Both edges
// are converted, so adjacent controls stay adjacent after rounding.
QRect mapDialogRect(const QRect& dialogUnits, DialogBaseUnits base);

// A dialog item's text read as a signed decimal integer: leading blanks,
// an optional sign, then digits up to the end. Anything else, or a value
// outside 32 bits, gives 0.
std::int32_t dialogItemInt(const QString& text);
