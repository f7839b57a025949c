#pragma once

#include <QFont>

#include <string_view>

// Font faces as the tiles name them, mapped onto what this machine has.
namespace fonts {

// Registers Tahoma and Tahoma Bold from the wine font folder when they are
// installed. Safe to call more than once; needs a QGuiApplication.
void registerBundledFaces();

// The installed family for a face name: the face itself when installed,
// "Liberation Sans" for "Arial", otherwise the default sans serif.
QString resolveFamily(std::string_view face);

// A font by face, pixel height and weight (100..900, 400 normal, 700 bold).
// A negative height is the character height (the em size), a positive one
// the cell height (ascent + descent); 0 keeps the family's default size.
// Tiles draw without antialiasing, so glyphs are not smoothed either.
QFont makeFont(std::string_view face, int height, int weight);

// A face's design units: em, and the Windows ascent and descent
// (usWinAscent, usWinDescent of its OS/2 table). All zero when the face has
// no such tables.
struct WinMetrics {
    int unitsPerEm = 0;
    int winAscent = 0;
    int winDescent = 0;
    bool valid() const { return unitsPerEm > 0 && winAscent + winDescent > 0; }
};
WinMetrics winMetrics(const QFont& font);

// Ascent and descent in pixels of a font at its pixel size, from its Windows
// metrics where the face has them, else from the toolkit's own metrics.
struct CellMetrics {
    int ascent = 0;
    int descent = 0;
};
CellMetrics cellMetrics(const QFont& font);

} // namespace fonts
