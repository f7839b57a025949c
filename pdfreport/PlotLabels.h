#pragma once

#include <QFontMetricsF>
#include <QRectF>
#include <QString>

#include <vector>

namespace pdfreport {

// A scale label of the loudness plot and the box it is drawn in.
struct PlotLabel {
    QString text;
    QRectF box;
};

// The loudness scale (`top` to `bottom` LUFS, every 5 LU) left of `plot` and
// the hours of the day (every 2) under it, placed so that no two labels
// overlap and each stays between `pageLeft` and `pageRight`. The hours sit
// below the lowest loudness label, which is centred on the plot's lower
// edge; a plot too small for every label has fewer (every 15 or 45 LU,
// every 3 to 24 hours), each still on its grid line, and a label that would
// still touch another (one pushed back onto the page) is left out, never an
// end of a scale before one between.
std::vector<PlotLabel> plotLabels(const QRectF& plot, double top, double bottom,
                                  const QFontMetricsF& metrics, double pageLeft, double pageRight);

} // namespace pdfreport
