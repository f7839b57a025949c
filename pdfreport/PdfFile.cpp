#include "pdfreport/PdfFile.h"

#include "core/files/AtomicOutput.h"
#include "core/files/FileSystem.h"

#include <QGuiApplication>
#include <QIODevice>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

// The output device of the PDF writer: every byte goes through the
// AtomicOutput, which keeps the first failure (a full disk) and refuses the
// commit after it. A QFile on the descriptor would not do: it reports a short
// write without an error, and the PDF engine never looks at what a write
// returned, so a truncated report would be committed as whole.
class OutputDevice : public QIODevice {
  public:
    explicit OutputDevice(AtomicOutput& output) : output_(output) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        return output_.write(std::string_view(data, static_cast<std::size_t>(length))) ? length
                                                                                       : -1;
    }

  private:
    AtomicOutput& output_;
};

// Qt's own messages while the tool writes a report: the offscreen platform
// and the fonts have things to say that are no use to a cron job, and a
// failure is reported once, by the caller, with its reason.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

bool writePdfFile(const std::string& path, const QString& title,
                  const std::function<bool(QPdfWriter&, std::string&)>& pages, std::string& error) {
    // The file first: a folder that does not exist is one line, said before
    // any of Qt is started.
    AtomicOutput output(path);
    if (!output.isOpen()) {
        error = "cannot write " + path + ": " + fileErrorText(output.error());
        return false;
    }
    // Fonts need a GUI application object; offscreen, as this is a tool.
    std::unique_ptr<QGuiApplication> app;
    QtMessageHandler previous = nullptr;
    if (!QGuiApplication::instance()) {
        previous = qInstallMessageHandler(quietQtMessages);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "quelvox-log";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    bool ok = true;
    {
        OutputDevice device(output);
        QPdfWriter writer(&device);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        writer.setResolution(600);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("quelvox-log"));
        ok = pages(writer, error);
    }
    if (app)
        qInstallMessageHandler(previous);
    // The PDF is whole only when every byte reached the disk: commit() says
    // so, and otherwise removes the partial file.
    if (!ok || !output.commit()) {
        if (error.empty() || output.error() != 0)
            error = "cannot write " + path + ": " +
                    fileErrorText(output.error() != 0 ? output.error() : EIO);
        return false;
    }
    return true;
}
