// The icon drawn for the window and the SVG written for the icon theme show
// the same picture: at points worked out by hand in the 64-unit design grid,
// both have the expected colour.
#include "viewer/app/AppIcon.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

struct IconPoint {
    const char* what;
    double x, y;                // design units
    std::optional<QRgb> colour; // none: transparent
};

const IconPoint kPoints[] = {
    {"outside the plate", 1, 1, std::nullopt},
    {"cut off by the rounded corner", 3, 3, std::nullopt},
    {"plate below the bars", 6, 58, qRgb(20, 40, 68)},
    {"plate above the short bar", 47, 20, qRgb(20, 40, 68)},
    {"left bar", 17, 40, qRgb(0, 200, 80)},
    {"middle bar above the target line", 32, 15, qRgb(240, 200, 0)},
    {"right bar", 47, 45, qRgb(0, 162, 232)},
    {"target line over the middle bar", 32, 26, qRgb(255, 0, 255)},
    {"target line's square end, before its start point", 7.5, 26, qRgb(255, 0, 255)},
    {"beyond the target line's square end", 57.7, 26, qRgb(20, 40, 68)},
};

// A reading of the SVG that knows its two shapes: the colour of the last
// shape covering a point, as an SVG renderer paints them in order.
class SvgShapes {
  public:
    explicit SvgShapes(const QByteArray& svg) {
        QXmlStreamReader xml(svg);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.attributes();
            const auto num = [&](const char* name) { return a.value(name).toDouble(); };
            if (xml.name() == u"rect")
                shapes.push_back({num("x"), num("y"), num("width"), num("height"), num("rx"),
                                  QColor(a.value("fill").toString()).rgb()});
            else if (xml.name() == u"line") {
                const double half = num("stroke-width") / 2;
                const bool square = a.value("stroke-linecap") == u"square";
                const double cap = square ? half : 0;
                // Horizontal lines only, as the icon has.
                shapes.push_back({num("x1") - cap, num("y1") - half,
                                  num("x2") - num("x1") + 2 * cap, 2 * half, 0,
                                  QColor(a.value("stroke").toString()).rgb()});
            }
        }
        parsed = !xml.hasError();
    }
    bool parsed = false;

    std::optional<QRgb> colourAt(double x, double y) const {
        std::optional<QRgb> colour;
        for (const Shape& s : shapes)
            if (s.covers(x, y))
                colour = s.colour;
        return colour;
    }

  private:
    struct Shape {
        double x, y, w, h, r;
        QRgb colour;
        bool covers(double px, double py) const {
            if (px < x || px > x + w || py < y || py > y + h)
                return false;
            const double cx = std::clamp(px, x + r, x + w - r);
            const double cy = std::clamp(py, y + r, y + h - r);
            return std::hypot(px - cx, py - cy) <= r;
        }
    };
    std::vector<Shape> shapes;
};

TEST(AppIcon, WindowIconAndSvgAgreeAtHandPickedPoints) {
    constexpr int size = 256; // 4 pixels per design unit
    const QImage image = renderIcon(size).convertToFormat(QImage::Format_ARGB32);
    const SvgShapes svg(iconSvg());
    ASSERT_TRUE(svg.parsed);
    for (const IconPoint& p : kPoints) {
        SCOPED_TRACE(p.what);
        const QRgb pixel = image.pixel(int(p.x * size / kIconGrid), int(p.y * size / kIconGrid));
        if (p.colour) {
            EXPECT_EQ(pixel, *p.colour | 0xff000000u) << std::hex << pixel;
        } else {
            EXPECT_EQ(qAlpha(pixel), 0);
        }
        EXPECT_EQ(svg.colourAt(p.x, p.y), p.colour);
    }
}

} // namespace
