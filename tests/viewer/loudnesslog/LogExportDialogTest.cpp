// File > Export Loudness Log...: a real SQLite log exported through the
// dialog, across days, to CSV and PDF, and a failure that leaves no file.
#include "viewer/loudnesslog/LogExportDialog.h"
#include "core/loudnesslog/LogStorage.h"
#include "tests/support/TempDirectory.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace loudnesslog;

namespace {

constexpr std::int64_t kDay0 = 1'797'120'000; // 2026-12-13T00:00:00Z

class LogExportDialogTest : public ::testing::Test {
  protected:
    TempDirectory dir;
    std::string path = dir.path() + "Logs/loudness.sqlite";
    const int colors[4] = {15138790, 0, 15132415, 0};

    void SetUp() override {
        std::string error;
        LogStorage storage(openSqlite(path, error));
        ASSERT_EQ(storage.prepare(error), LogStorage::OpenResult::Ok) << error;
        LogBatch batch;
        // The last two seconds of the first day and the first of the second.
        for (std::int64_t t : {kDay0 + 86398, kDay0 + 86399, kDay0 + 86400}) {
            SecondRow r;
            r.source = Source{0x7F000001, 1234};
            r.service = 2;
            r.second = t;
            r.momentaryMax = -200;
            r.momentaryMin = -250;
            batch.seconds.push_back(r);
        }
        ProgrammeRecord p;
        p.receivedMs = (kDay0 + 86399) * 1000;
        p.source = Source{0x7F000001, 1234};
        p.service = 2;
        p.finished = true;
        p.date = "d";
        p.eventId = "EV-1";
        p.name = "Night";
        p.inRange = "0";
        batch.programmes.push_back(p);
        ASSERT_EQ(storage.write(batch), SqlStatus::Ok);
    }

    bool exportTo(LogExportDialog::What what, const std::string& file, QString& error) {
        LogExportDialog dialog("", path, colors);
        QSignalSpy finished(&dialog, &LogExportDialog::finished);
        dialog.choose(2, kDay0, kDay0 + 2 * 86400, what, QString::fromStdString(file));
        dialog.startExport();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
        error = dialog.lastError();
        return finished.count() == 1 && finished.at(0).at(0).toBool();
    }
};

} // namespace

TEST_F(LogExportDialogTest, SecondsAcrossDaysHaveOneHeaderAndEveryRow) {
    const std::string file = dir.path() + "out.csv";
    QString error;
    ASSERT_TRUE(exportTo(LogExportDialog::What::Seconds, file, error)) << error.toStdString();
    const std::string csv = readBytes(file);
    EXPECT_EQ(csv.find("source,service,time_utc"), 0u);
    EXPECT_EQ(csv.find("source,service,time_utc", 1), std::string::npos);
    for (const char* time :
         {"2026-12-13T23:59:58Z", "2026-12-13T23:59:59Z", "2026-12-14T00:00:00Z"})
        EXPECT_NE(csv.find(time), std::string::npos) << time;
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
}

TEST_F(LogExportDialogTest, ResultsAndPdfAreWritten) {
    QString error;
    const std::string csv = dir.path() + "results.csv";
    ASSERT_TRUE(exportTo(LogExportDialog::What::Results, csv, error)) << error.toStdString();
    EXPECT_NE(readBytes(csv).find("EV-1,Night"), std::string::npos);
    const std::string pdf = dir.path() + "report.pdf";
    ASSERT_TRUE(exportTo(LogExportDialog::What::Pdf, pdf, error)) << error.toStdString();
    EXPECT_EQ(readBytes(pdf).substr(0, 5), "%PDF-");
}

TEST_F(LogExportDialogTest, AFolderThatDoesNotExistFailsAndLeavesNoFile) {
    QString error;
    const std::string file = dir.path() + "missing/out.csv";
    EXPECT_FALSE(exportTo(LogExportDialog::What::Seconds, file, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

namespace {

// Failures of both exports on real files: nothing under the name unless the
// whole file was written, an old file kept, no temporary left, and no flood
// of painter warnings from the PDF writer.
struct FailureCase {
    const char* name;
    LogExportDialog::What what;
    bool folderMissing;
    bool oldFile;
    bool readFails; // the log lost its programmes table: a read fails partway
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

int painterWarnings = 0;
void countPainterWarnings(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QStringLiteral("QPainter")))
        ++painterWarnings;
}

class LogExportFailure : public LogExportDialogTest,
                         public ::testing::WithParamInterface<FailureCase> {};

} // namespace

TEST_P(LogExportFailure, LeavesNoFileAndKeepsTheOldOne) {
    const FailureCase& c = GetParam();
    const std::string folder = dir.path() + "exports";
    if (!c.folderMissing)
        std::filesystem::create_directory(folder);
    const std::string file = folder + "/export.out";
    if (c.oldFile)
        writeBytes(file, "old export\n");
    if (c.readFails) {
        std::string error;
        auto raw = openSqlite(path, error);
        ASSERT_TRUE(raw) << error;
        ASSERT_EQ(raw->execute("DROP TABLE programmes"), SqlStatus::Ok);
    }
    painterWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countPainterWarnings);
    QString error;
    const bool ok = exportTo(c.what, file, error);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(painterWarnings, 0);
    if (c.oldFile) {
        EXPECT_EQ(readBytes(file), "old export\n");
    } else {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names,
              c.oldFile ? std::vector<std::string>{"export.out"} : std::vector<std::string>{})
        << "a temporary file was left behind";
}

using W = LogExportDialog::What;
INSTANTIATE_TEST_SUITE_P(
    Cases, LogExportFailure,
    ::testing::Values(FailureCase{"CsvFolderMissing", W::Results, true, false, false},
                      FailureCase{"PdfFolderMissing", W::Pdf, true, false, false},
                      FailureCase{"CsvReadFailsPartway", W::Results, false, false, true},
                      FailureCase{"CsvReadFailsPartwayKeepsOld", W::Results, false, true, true},
                      FailureCase{"PdfReadFailsPartway", W::Pdf, false, false, true},
                      FailureCase{"PdfReadFailsPartwayKeepsOld", W::Pdf, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });
