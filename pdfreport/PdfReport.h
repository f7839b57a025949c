#pragma once

#include "core/loudnesslog/LogExport.h"
#include "core/loudnesslog/LogStorage.h"

#include <string>

namespace logtool {

// What a PDF compliance report covers: one service (of one or every sender)
// over a period, one page per day.
struct PdfRequest {
    loudnesslog::LogStorage* storage = nullptr;
    loudnesslog::ExportQuery query;
    std::string outputPath;
    // Colours of the report view (0x00BBGGRR), for the results table.
    int colorOKBack = 15138790, colorOKLabel = 0, colorErrorBack = 15132415, colorErrorLabel = 0;
};

} // namespace logtool

// Writes the report to request.outputPath (through a temporary file beside
// it). Makes an offscreen GUI application object when the process has none.
bool writePdfReport(const logtool::PdfRequest& request, std::string& error);
