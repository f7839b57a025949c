#pragma once

#include "core/loudnesslog/LogExport.h"
#include "core/loudnesslog/LogStorage.h"

#include <functional>
#include <string>

namespace logtool {

// What a PDF compliance report covers: one service (of one or every sender
// that logged it in the period) over a period, a page per day (more when its
// results do not fit), a day without data said so.
struct PdfRequest {
    loudnesslog::LogStorage* storage = nullptr;
    loudnesslog::ExportQuery query;
    std::string outputPath;
    // What the report is, in its title line and the file's title: the
    // loudness compliance report, or the programme results of a period.
    std::string title = "Loudness report";
    // Colours of the report view (0x00BBGGRR), for the results table.
    int colorOKBack = 15138790, colorOKLabel = 0, colorErrorBack = 15132415, colorErrorLabel = 0;
    // Both optional, both called on the writing thread. `cancelled` is asked
    // before each day: true stops the report and nothing is written. `progress`
    // hears the days done of all (every source's days), once with 0 before the
    // first day and again after each day.
    std::function<bool()> cancelled;
    std::function<void(int done, int total)> progress;
};

} // namespace logtool

// Writes the report to request.outputPath whole or not at all (an
// AtomicOutput: a failed read, a full disk or a cancel leave the old file, or
// none). Makes an offscreen GUI application object when the process has none,
// and then keeps Qt's own warnings to itself. False with `error`: one line
// with the reason, or "cancelled" when request.cancelled stopped it.
bool writePdfReport(const logtool::PdfRequest& request, std::string& error);
