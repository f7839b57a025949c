/*
 * Builds QFonts from a face name, a height and a weight, choosing the family in steps: the face
 * itself, Liberation Sans in place of Arial, then the system's general font. Before any lookup,
 * resolveFamily calls registerBundledFaces, which adds the wine Tahoma files at most once per
 * process and only when Tahoma is missing.
 */
#include "platform/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>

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

// Pixel size of the probe font in makeFont; large so the measured cell keeps its precision after
// scaling.
constexpr double kProbePixelSize = 100.0;

} // namespace

// std::call_once makes the check and the registration run a single time, even with several threads
// calling at once.
void registerBundledFaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            return;
        for (const char* path : kWineFontFiles)
            if (QFile::exists(QString::fromLatin1(path)))
                QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    });
}

QString resolveFamily(std::string_view face) {
    registerBundledFaces();
    const QString wanted = QString::fromLatin1(face.data(), static_cast<qsizetype>(face.size()));
    if (QFontDatabase::hasFamily(wanted))
        return wanted;
    const QString liberation = QStringLiteral("Liberation Sans");
    if (wanted.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0 &&
        QFontDatabase::hasFamily(liberation))
        return liberation;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// A negative height is an exact pixel size, zero keeps Qt's default size, and a positive one is
// the wanted ascent plus descent. Weights outside 1 to 1000 are clamped.
QFont makeFont(std::string_view face, int height, int weight) {
    QFont font(resolveFamily(face));
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // Scale the em so that ascent + descent comes to the asked cell height.
        QFont probe(font);
        probe.setPixelSize(static_cast<int>(kProbePixelSize));
        QFontMetricsF metrics(probe);
        const double cell = metrics.ascent() + metrics.descent();
        // If the probe's cell came to 115 px for a height of 20, the em would be 20 * 100 / 115 =
        // 17.39, rounded to 17 px. A zero cell falls back to the height itself.
        const double em = cell > 0 ? height * kProbePixelSize / cell : height;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    }
    return font;
}

} // namespace fonts
