// quelvox-log: the loudness log from the command line, for scripts and cron.
#include "tools/log/LogCommand.h"

#include <iostream>

#ifdef QUELVOX_LOG_PDF
#include "pdfreport/AlarmsPdf.h"
#include "pdfreport/PdfReport.h"
#endif

int main(int argc, char** argv) {
    // Skips argv[0], because parseCommand takes the arguments without the program name; with no
    // arguments the vector is empty.
    std::vector<std::string> args(argv + 1, argv + argc);
    logtool::Command command;
    std::string error;
    if (!logtool::parseCommand(args, command, error)) {
        std::cerr << "quelvox-log: " << error << "\n(quelvox-log --help lists the commands)\n";
        return logtool::kUsage;
    }
    // Both writers stay empty unless the build defines QUELVOX_LOG_PDF, so runCommand gets empty
    // writers in a build without the PDF code.
    logtool::PdfWriter pdf;
    logtool::AlarmsPdfWriter alarmsPdf;
#ifdef QUELVOX_LOG_PDF
    pdf = [](const logtool::PdfRequest& request, std::string& e) {
        return writePdfReport(request, e);
    };
    alarmsPdf = [](const logtool::AlarmsPdfRequest& request, std::string& e) {
        return writeAlarmsPdf(request, e);
    };
#endif
    return logtool::runCommand(command, std::cout, std::cerr, pdf, alarmsPdf);
}
