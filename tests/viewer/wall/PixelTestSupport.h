#pragma once

#include "viewer/platform/DrawContext.h"

#include <QImage>

#include <cstdio>
#include <string>
#include <vector>

// Pixels are compared as "r,g,b" texts, so a failure names the colours.
inline std::string rgbText(QRgb c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d,%d,%d", qRed(c), qGreen(c), qBlue(c));
    return buffer;
}

inline std::string pixelAt(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return "outside";
    return rgbText(image.pixel(x, y));
}

inline QImage blankImage(int width, int height, QRgb fill = qRgb(1, 2, 3)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// The first recorded text equal to `text`, or nullptr.
inline const DrawnText* findText(const std::vector<DrawnText>& texts, const QString& text) {
    for (const DrawnText& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}
