/*
 * Maps the face names the tiles ask for onto installed families and builds unsmoothed fonts sized
 * in pixels. makeFont gets its family from resolveFamily, which first registers the extra face
 * files once. It then uses a negative height directly as the em, or turns a positive cell height
 * into an em using the face's Windows metrics from its head and OS/2 tables, with the toolkit's
 * own metrics as the fallback. cellMetrics reads the same Windows metrics to give the pixel ascent
 * and descent at the font's size.
 */
#include "viewer/platform/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace fonts {
namespace {

// Debian's fonts-wine installs its faces outside the fontconfig search path.
constexpr const char* kWineFontFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

// A positive height is turned into an em by measuring a copy of the font at this size; the toolkit
// fallback divides its measured cell back out by it.
constexpr double kProbePixelSize = 100.0;

} // namespace

void registerBundledFaces() {
    static std::once_flag once;
    // Concurrent first callers wait until registration is done, and the check runs once only, so a
    // family installed later is never registered here.
    std::call_once(once, [] {
        // When the family is already known, no file is added, which avoids a second registration
        // of the same face.
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            return;
        for (const char* path : kWineFontFiles)
            if (QFile::exists(QString::fromLatin1(path)))
                QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    });
}

QString resolveFamily(std::string_view face) {
    registerBundledFaces();
    // A string_view need not end in a NUL, so its length is passed explicitly.
    const QString wanted = QString::fromLatin1(face.data(), static_cast<qsizetype>(face.size()));
    if (QFontDatabase::hasFamily(wanted))
        return wanted;
    const QString liberation = QStringLiteral("Liberation Sans");
    if (wanted.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0 &&
        QFontDatabase::hasFamily(liberation))
        return liberation;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont makeFont(std::string_view face, int height, int weight) {
    QFont font(resolveFamily(face));
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    // Keeps the weight inside the range the toolkit accepts; 0 or negative becomes 1.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    // A height of 0 takes neither branch, so the family's default size stays.
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // Scale the em so that ascent + descent comes to the asked cell height.
        QFont probe(font);
        probe.setPixelSize(static_cast<int>(kProbePixelSize));
        const WinMetrics win = winMetrics(probe);
        double em = height;
        if (win.valid()) {
            // Example: height 20, unitsPerEm 1000, winAscent 1000, winDescent 250 gives a cell of
            // 1250 units and an em of 20 * 1000 / 1250 = 16 px.
            em = static_cast<double>(height) * win.unitsPerEm / (win.winAscent + win.winDescent);
        } else {
            QFontMetricsF metrics(probe);
            const double cell = metrics.ascent() + metrics.descent();
            if (cell > 0)
                em = height * kProbePixelSize / cell;
        }
        // Rounded to the nearest pixel, and never below 1, because a pixel size must be positive.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    }
    return font;
}

namespace {
int bigEndian16(const QByteArray& table, qsizetype offset) {
    // A missing table comes back as an empty array, so it lands here too; -1 then fails the checks
    // in winMetrics.
    if (offset + 2 > table.size())
        return -1;
    return static_cast<unsigned char>(table[offset]) << 8 |
           static_cast<unsigned char>(table[offset + 1]);
}
} // namespace

WinMetrics winMetrics(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return {};
    const QByteArray head = raw.fontTable("head");
    const QByteArray os2 = raw.fontTable("OS/2");
    constexpr qsizetype kUnitsPerEm = 18;
    constexpr qsizetype kWinAscent = 74;
    constexpr qsizetype kWinDescent = 76;
    WinMetrics m;
    m.unitsPerEm = bigEndian16(head, kUnitsPerEm);
    m.winAscent = bigEndian16(os2, kWinAscent);
    m.winDescent = bigEndian16(os2, kWinDescent);
    // valid() alone would let through a -1 in one of the two fields when the other is large, so
    // negatives are checked separately.
    if (!m.valid() || m.winAscent < 0 || m.winDescent < 0)
        return {};
    return m;
}

CellMetrics cellMetrics(const QFont& font) {
    const WinMetrics win = winMetrics(font);
    const int em = font.pixelSize();
    if (win.valid() && em > 0) {
        // Rounded as the scaled cell is: the ascent to nearest, the descent
        // as what remains of the rounded cell.
        const double scale = static_cast<double>(em) / win.unitsPerEm;
        // Example: em 13, unitsPerEm 2048, winAscent 1900, winDescent 500: the ascent 12.06 rounds
        // to 12, the cell 15.23 rounds to 15, so the descent is 3.
        const int ascent = static_cast<int>(std::lround(win.winAscent * scale));
        const int cell = static_cast<int>(std::lround((win.winAscent + win.winDescent) * scale));
        return {ascent, std::max(0, cell - ascent)};
    }
    // Reached when the face has no usable tables, or when the font was sized in points, so that
    // pixelSize() is not positive.
    const QFontMetrics metrics(font);
    return {metrics.ascent(), metrics.descent()};
}

} // namespace fonts
