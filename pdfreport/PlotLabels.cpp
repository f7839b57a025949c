#include "pdfreport/PlotLabels.h"

#include <algorithm>

namespace pdfreport {
namespace {

// The box of `text` around its reference point: x by `alignment` (0 centre,
// 1 right), y its vertical centre.
QRectF boxOf(const QFontMetricsF& metrics, const QString& text, double x, double centreY,
             int alignment) {
    const double width = metrics.horizontalAdvance(text), height = metrics.height();
    return QRectF(x - width * (alignment + 1) / 2, centreY - height / 2, width, height);
}

std::vector<PlotLabel> loudnessLabels(const QRectF& plot, double top, double bottom,
                                      const QFontMetricsF& metrics, double gap) {
    const double span = top - bottom;
    // Steps of 5 LU that divide the range, so the bottom keeps its label.
    double step = 5;
    for (const double s : {5.0, 15.0, 45.0}) {
        step = s;
        if (plot.height() * s / span >= metrics.height() + gap)
            break;
    }
    std::vector<PlotLabel> labels;
    for (double l = top; l >= bottom - 1e-9; l -= step) {
        const QString text = QString::number(l, 'f', 0);
        const double y = plot.top() + (top - l) / span * plot.height();
        labels.push_back({text, boxOf(metrics, text, plot.left() - gap, y, 1)});
    }
    return labels;
}

std::vector<PlotLabel> hourLabels(const QRectF& plot, const QFontMetricsF& metrics, double gap,
                                  double pageLeft, double pageRight) {
    const double width = metrics.horizontalAdvance(QStringLiteral("00:00"));
    int step = 2;
    for (const int s : {2, 3, 4, 6, 12, 24}) {
        step = s;
        if (plot.width() * s / 24 >= width + gap * 2)
            break;
    }
    std::vector<PlotLabel> labels;
    // Below the bottom loudness label, which is centred on the plot's lower
    // edge: drawn just under the edge, "00:00" ran into "-50".
    const double centreY = plot.bottom() + gap + metrics.height();
    for (int h = 0; h <= 24; h += step) {
        const QString text = QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
        QRectF box = boxOf(metrics, text, plot.left() + h / 24.0 * plot.width(), centreY, 0);
        if (box.left() < pageLeft)
            box.moveLeft(pageLeft);
        if (box.right() > pageRight)
            box.moveRight(pageRight);
        labels.push_back({text, box});
    }
    return labels;
}

// The labels in `order` that overlap none placed before them: the ends of
// a scale come first, so a label pushed back onto the page by its edge
// takes the place of its neighbour, not the other way round.
void placeApart(std::vector<PlotLabel>& placed, std::vector<PlotLabel> order) {
    if (order.size() > 2)
        std::rotate(order.begin() + 1, order.end() - 1, order.end()); // first, last, the rest
    for (PlotLabel& label : order)
        if (std::none_of(placed.begin(), placed.end(),
                         [&](const PlotLabel& p) { return p.box.intersects(label.box); }))
            placed.push_back(std::move(label));
}

} // namespace

std::vector<PlotLabel> plotLabels(const QRectF& plot, double top, double bottom,
                                  const QFontMetricsF& metrics, double pageLeft, double pageRight) {
    const double gap = metrics.height() / 4;
    std::vector<PlotLabel> loudness = loudnessLabels(plot, top, bottom, metrics, gap);
    // Loudness labels wider than the margin start at the page's edge.
    for (PlotLabel& label : loudness)
        if (label.box.left() < pageLeft)
            label.box.moveLeft(pageLeft);
    std::vector<PlotLabel> placed;
    placeApart(placed, std::move(loudness));
    placeApart(placed, hourLabels(plot, metrics, gap, pageLeft, pageRight));
    return placed;
}

} // namespace pdfreport
