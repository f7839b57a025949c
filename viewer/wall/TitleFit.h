#pragma once

#include "viewer/platform/DrawContext.h"

#include <QString>
#include <QStringList>

#include <vector>

// How a tile's title shares its width between the service name and the
// figures. The name is what tells an engineer which service a tile is, so it
// never disappears: the figures give way first, longest form first, and the
// name keeps at least its first kMinNameChars characters and its whole note
// ("[Not Running...]", "[No data for N s]").
namespace titlefit {

constexpr int kMinNameChars = 10;

// One form of the figures: texts drawn right-aligned, `gap` pixels apart.
using Figures = QStringList;

struct Title {
    QString name;     // the name, cut with an ellipsis where needed, and its note
    QString noteLine; // the note on a second line, when it does not fit beside the name
    Figures figures;  // empty when no form fits
    bool figuresOnSecondLine = false;
    int lines() const { return noteLine.isEmpty() && !figuresOnSecondLine ? 1 : 2; }
};

// `forms` runs from the longest form of the figures to the shortest. With
// `twoLinesAllowed`, a title that would otherwise lose figures or name
// characters puts the figures on a second line. A note that leaves no room
// for kMinNameChars of the name takes a second line whatever the height, with
// the figures after it where they fit. Measures in the context's current font.
Title fit(const DrawContext& dc, const QString& name, const QString& note,
          const std::vector<Figures>& forms, int width, int gap, bool twoLinesAllowed);

// Width of a form as drawn: its texts and the gaps between them.
int formWidth(const DrawContext& dc, const Figures& form, int gap);

} // namespace titlefit
