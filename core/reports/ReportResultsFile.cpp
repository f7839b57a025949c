#include "core/reports/ReportResultsFile.h"

#include "core/files/FileSystem.h"
#include "core/files/TextNumbers.h"
#include "core/markup/MarkupDocument.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace tag {
constexpr const char* Root = "LiveViewer";
constexpr const char* List = "ReportList";
constexpr const char* Name = "Name";
constexpr const char* Results = "LastResults";
constexpr const char* Result = "Result";
constexpr const char* bIsFinished = "bIsFinished";
constexpr const char* date = "date";
constexpr const char* EventID = "EventID";
constexpr const char* name = "name";
constexpr const char* Integrated = "Integrated";
constexpr const char* bIntegratedInRange = "bIntegratedInRange";
constexpr const char* luval = "luval";
constexpr const char* MMLval = "MMLval";
constexpr const char* MSLval = "MSLval";
} // namespace tag

std::string decimal(std::int32_t value) {
    return std::to_string(value);
}

void appendRow(MarkupDocument& doc, const ReportRow& row) {
    doc.appendChildElement(tag::bIsFinished, decimal(row.bIsFinished ? 1 : 0));
    doc.appendChildElement(tag::date, row.date);
    doc.appendChildElement(tag::EventID, row.EventID);
    doc.appendChildElement(tag::name, row.name);
    doc.appendChildElement(tag::Integrated, decimal(toTenths(row.Integrated)));
    doc.appendChildElement(tag::bIntegratedInRange, decimal(row.bIntegratedInRange ? 1 : 0));
    doc.appendChildElement(tag::luval, decimal(toTenths(row.luval)));
    doc.appendChildElement(tag::MMLval, decimal(toTenths(row.MMLval)));
    doc.appendChildElement(tag::MSLval, decimal(toTenths(row.MSLval)));
}

// Each search starts after the child found last, so a missing child is
// skipped and a child standing before the one found last is not seen. A
// missing child leaves the value of an unfinished row (empty for texts).
ReportRow readRow(MarkupDocument& doc) {
    ReportRow row; // the values of an unfinished row
    if (doc.findNextChildElement(tag::bIsFinished))
        row.bIsFinished = textToInt(doc.childElementText()) != 0;
    if (doc.findNextChildElement(tag::date))
        row.date = doc.childElementText();
    if (doc.findNextChildElement(tag::EventID))
        row.EventID = doc.childElementText();
    if (doc.findNextChildElement(tag::name))
        row.name = doc.childElementText();
    if (doc.findNextChildElement(tag::Integrated))
        row.Integrated = integratedFromTenths(doc.childElementText());
    if (doc.findNextChildElement(tag::bIntegratedInRange))
        row.bIntegratedInRange = textToInt(doc.childElementText()) != 0;
    if (doc.findNextChildElement(tag::luval))
        row.luval = loudnessFromTenths(doc.childElementText());
    if (doc.findNextChildElement(tag::MMLval))
        row.MMLval = loudnessFromTenths(doc.childElementText());
    if (doc.findNextChildElement(tag::MSLval))
        row.MSLval = loudnessFromTenths(doc.childElementText());
    return row;
}

// The rows of the LastResults element at the child position.
ReportRows readList(MarkupDocument& doc) {
    ReportRows rows;
    doc.enterElement(); // into LastResults
    while (doc.findNextChildElement(tag::Result)) {
        doc.enterElement();
        rows.push_back(readRow(doc));
        doc.leaveElement();
    }
    doc.leaveElement();
    return rows;
}

} // namespace

std::int32_t toTenths(float value) {
    float tenths = value * 10.0f; // 32-bit float arithmetic, as the file has always been written
    if (std::isnan(tenths))
        return 0;
    if (tenths >= 2147483648.0f)
        return INT32_MAX;
    if (tenths <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(tenths);
}

float integratedFromTenths(const std::string& text) {
    return static_cast<float>(textToInt(text) / 10.0);
}

namespace {

// The file holds integers; one of at most nine digits converts exactly, so
// it needs no call of the general conversion (the result is the same).
bool plainInteger(const std::string& text, std::int32_t& value) {
    std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() <= i || text.size() - i > 9)
        return false;
    std::int32_t magnitude = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return false;
        magnitude = magnitude * 10 + (text[k] - '0');
    }
    value = i == 1 ? -magnitude : magnitude;
    return true;
}

} // namespace

float loudnessFromTenths(const std::string& text) {
    std::int32_t integer = 0;
    float value = plainInteger(text, integer) ? static_cast<float>(integer)
                                              : static_cast<float>(textToDouble(text));
    return static_cast<float>(value / 10.0);
}

std::string reportResultsPath(const std::string& dataDirectory) {
    return dataDirectory + kReportResultsFile;
}

namespace {

struct SlotSnapshot {
    std::string name;
    ReportRows rows;
};

// Bytes of the file's text, a little generously: markup per row and list,
// texts with room for escapes.
std::size_t estimatedTextSize(const std::array<SlotSnapshot, SlotTable::kSlotCount>& slots) {
    constexpr std::size_t kPerRow = 300; // tags, line ends and numbers of one Result
    constexpr std::size_t kPerList = 120;
    std::size_t size = 64;
    for (const SlotSnapshot& slot : slots) {
        size += kPerList + slot.name.size() * 2;
        for (const ReportRow& row : slot.rows)
            size += kPerRow + (row.date.size() + row.EventID.size() + row.name.size()) * 5 / 4;
    }
    return size;
}

} // namespace

bool saveReportResults(const SlotTable& slots, const std::string& dataDirectory) {
    int error = 0;
    return saveReportResults(slots, dataDirectory, error);
}

bool saveReportResults(const SlotTable& slots, const std::string& dataDirectory, int& error) {
    createDirectories(dataDirectory + kReportResultsFolder);
    // A copy of every list taken under its slot's lock: the receive thread
    // may still be adding rows.
    std::array<SlotSnapshot, SlotTable::kSlotCount> snapshot;
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        slots.read(i, [&](const ServiceSlot& slot) {
            snapshot[i].name = slot.serviceName;
            snapshot[i].rows = slot.reportRows;
        });
    }
    MarkupDocument doc;
    doc.reserveText(estimatedTextSize(snapshot));
    doc.appendElement(tag::Root);
    doc.enterElement();
    for (const SlotSnapshot& slot : snapshot) {
        doc.appendElement(tag::List);
        doc.appendChildElement(tag::Name, slot.name);
        doc.enterElement();
        doc.appendElement(tag::Results);
        doc.enterElement();
        for (const ReportRow& row : slot.rows) {
            doc.appendElement(tag::Result);
            appendRow(doc, row);
        }
        doc.leaveElement();
        doc.leaveElement();
    }
    doc.leaveElement();
    return doc.writeFile(reportResultsPath(dataDirectory), error);
}

ResultsLoad loadReportResultsFile(SlotTable& slots, const std::string& dataDirectory) {
    ResultsLoad outcome;
    const std::string path = reportResultsPath(dataDirectory);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        // Nothing there, or a symlink to nothing: a link is kept all the same.
        outcome.status = ::lstat(path.c_str(), &info) == 0 ? ResultsLoad::Status::Failed
                                                           : ResultsLoad::Status::Missing;
        outcome.reason = fileErrorText(ENOENT);
        outcome.regularFile = outcome.status == ResultsLoad::Status::Failed;
        return outcome;
    }
    outcome.status = ResultsLoad::Status::Failed;
    outcome.regularFile = S_ISREG(info.st_mode);
    MarkupDocument doc;
    if (!doc.readFile(path) || !doc.parseText()) {
        outcome.reason = doc.resultText();
        return outcome;
    }
    if (!doc.findNextElement(tag::Root)) {
        outcome.reason = std::string("no root element '") + tag::Root + "'";
        return outcome;
    }
    // Lists are matched to slots by position; the Name element is not read.
    std::array<ReportRows, SlotTable::kSlotCount> lists;
    int i = 0;
    while (i < SlotTable::kSlotCount && doc.findNextChildElement(tag::List)) {
        doc.enterElement();
        if (doc.findNextChildElement(tag::Results))
            lists[i] = readList(doc);
        doc.leaveElement();
        ++i;
    }
    for (int k = 0; k < SlotTable::kSlotCount; ++k) {
        // A list longer than a running list ever grows (a file written
        // elsewhere, or by hand) keeps its newest rows: every later change
        // would otherwise save and copy it whole, and it would never shrink.
        if (lists[k].size() > kReportListLength) {
            const std::size_t extra = lists[k].size() - kReportListLength;
            lists[k].erase(lists[k].begin(), lists[k].begin() + static_cast<std::ptrdiff_t>(extra));
            outcome.trimmedRows += extra;
        }
        if (lists[k].empty())
            continue;
        slots.modify(k, [&](ServiceSlot& slot) {
            slot.reportRows.insert(slot.reportRows.end(), std::make_move_iterator(lists[k].begin()),
                                   std::make_move_iterator(lists[k].end()));
            slot.running = true;
        });
    }
    outcome.status = ResultsLoad::Status::Loaded;
    return outcome;
}

bool loadReportResults(SlotTable& slots, const std::string& dataDirectory) {
    return loadReportResultsFile(slots, dataDirectory).status == ResultsLoad::Status::Loaded;
}

std::string utcFileStamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string keepUnreadableResults(const std::string& dataDirectory, const std::string& utcStamp,
                                  int& error) {
    return keepResultsAside(dataDirectory, "unreadable", utcStamp, error);
}

std::string keepResultsAside(const std::string& dataDirectory, const std::string& why,
                             const std::string& utcStamp, int& error) {
    const std::string path = reportResultsPath(dataDirectory);
    const std::string stem = path.substr(0, path.size() - 4) + "." + why + "-" + utcStamp;
    for (int n = 1; n < 1000; ++n) {
        const std::string kept = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".xml";
        // renameat2 with RENAME_NOREPLACE would be exact; a link plus unlink
        // is not possible for a symlink's own name, so check, then rename.
        struct stat info {};
        if (::lstat(kept.c_str(), &info) == 0 || errno != ENOENT)
            continue;
        if (::rename(path.c_str(), kept.c_str()) == 0) {
            error = 0;
            return kept;
        }
        error = errno;
        return {};
    }
    error = EEXIST;
    return {};
}

void deleteReportResultsFile(const std::string& dataDirectory) {
    ::unlink(reportResultsPath(dataDirectory).c_str());
}

void deleteAllReportResults(SlotTable& slots, const std::string& dataDirectory) {
    deleteReportResultsFile(dataDirectory);
    slots.clearAllReportRows();
}
