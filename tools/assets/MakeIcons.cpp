// Writes the application icon for the desktop's icon theme: a scalable SVG and
// PNG files of the given sizes, all from the drawing of the window icon.
// Usage: make-icons OUTPUT_FOLDER SIZE...
// Files, laid out as in the hicolor theme: OUTPUT_FOLDER/scalable/apps/NAME.svg
// and OUTPUT_FOLDER/SIZExSIZE/apps/NAME.png, NAME the application id.
#include "core/files/TextNumbers.h"
#include "core/version/ProgramVersion.h"
#include "viewer/app/AppIcon.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

constexpr const char* kIconName = quelvox::kApplicationId;
// Icon themes go up to 512 px; anything far beyond is a typing error.
constexpr long long kLargestIcon = 4096;

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = kIconName;
    if (!QDir().mkpath(out + "/scalable/apps") ||
        !writeFile(out + "/scalable/apps/" + name + ".svg", iconSvg())) {
        std::fprintf(stderr, "cannot write the SVG icon below %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        long long size = 0;
        const bool sized = parseWholeInteger(argv[i], 1, kLargestIcon, size);
        const QString folder = out + QString("/%1x%1/apps").arg(size);
        if (!sized || !QDir().mkpath(folder) ||
            !renderIcon(size).save(folder + "/" + name + ".png", "PNG")) {
            std::fprintf(stderr, "cannot write the %s px icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
