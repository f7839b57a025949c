// Save and load of the report results file at the real size (32 lists of 51
// rows) and at 100 times that (32 x 5,000), the markup parse alone, and a
// general-purpose XML parser (pugixml) parsing the same big file for scale.
// Also the settings file: load and save.
#include "reports/MarkupDocument.h"
#include "reports/ReportResultsFile.h"
#include "files/FileSystem.h"
#include "settings/ViewerSettings.h"

#include <benchmark/benchmark.h>
#ifdef QUELVOX_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

// A data directory below the temporary folder, one per row count.
std::string dataDirectory(int rowsPerList) {
    auto dir =
        std::filesystem::temp_directory_path() / ("quelvox-bench-" + std::to_string(rowsPerList));
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

void fill(SlotTable& slots, int rowsPerList) {
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        slots.modify(i, [&](ServiceSlot& slot) {
            slot.serviceName = "Service " + std::to_string(i) + " HD";
            slot.reportRows.clear();
            for (int n = 0; n < rowsPerList; ++n) {
                ReportRow row;
                row.bIsFinished = true;
                row.date = "2026-12-14 10:" + std::to_string(n % 60);
                row.EventID = "EV" + std::to_string(100000 + n);
                row.name = "Evening News & Weather " + std::to_string(n);
                row.Integrated = -23.0f - static_cast<float>(n % 30) / 10.0f;
                row.bIntegratedInRange = n % 3 != 0;
                row.luval = 0.5f;
                row.MMLval = static_cast<float>(n % 5);
                row.MSLval = 0.0f;
                slot.reportRows.push_back(std::move(row));
            }
        });
    }
}

// The file of the given size, written once.
const std::string& preparedFile(int rowsPerList) {
    static std::map<int, std::string> paths;
    std::string& path = paths[rowsPerList];
    if (path.empty()) {
        SlotTable slots;
        fill(slots, rowsPerList);
        std::string dir = dataDirectory(rowsPerList);
        saveReportResults(slots, dir);
        path = reportResultsPath(dir);
    }
    return path;
}

void setFileCounters(benchmark::State& state, const std::string& path) {
    auto bytes = static_cast<double>(std::filesystem::file_size(path));
    state.counters["file_MB"] = bytes / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SaveReportResults(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    SlotTable slots;
    fill(slots, rows);
    const std::string dir = dataDirectory(rows);
    for (auto _ : state)
        benchmark::DoNotOptimize(saveReportResults(slots, dir));
    setFileCounters(state, reportResultsPath(dir));
}

void BM_LoadReportResults(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string& path = preparedFile(rows);
    const std::string dir = dataDirectory(rows);
    for (auto _ : state) {
        SlotTable slots;
        benchmark::DoNotOptimize(loadReportResults(slots, dir));
    }
    setFileCounters(state, path);
}

void BM_SaveAndLoadReportResults(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    SlotTable slots;
    fill(slots, rows);
    const std::string dir = dataDirectory(rows);
    for (auto _ : state) {
        saveReportResults(slots, dir);
        SlotTable loaded;
        benchmark::DoNotOptimize(loadReportResults(loaded, dir));
    }
}

void BM_MarkupParseOnly(benchmark::State& state) {
    const std::string& path = preparedFile(static_cast<int>(state.range(0)));
    MarkupDocument file;
    file.readFile(path);
    const std::string text = file.text();
    for (auto _ : state) {
        MarkupDocument doc;
        doc.setText(text);
        benchmark::DoNotOptimize(doc.parseText());
    }
    setFileCounters(state, path);
}

#ifdef QUELVOX_HAVE_PUGIXML
void BM_PugixmlLoadFile(benchmark::State& state) {
    const std::string& path = preparedFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.c_str()));
    }
    setFileCounters(state, path);
}

void BM_PugixmlParseBuffer(benchmark::State& state) {
    const std::string& path = preparedFile(static_cast<int>(state.range(0)));
    std::string bytes;
    int error = 0;
    readWholeFile(path, bytes, error);
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(bytes.data(), bytes.size()));
    }
    setFileCounters(state, path);
}
BENCHMARK(BM_PugixmlLoadFile)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseBuffer)->Arg(5000)->Unit(benchmark::kMillisecond);
#endif

void BM_SettingsLoad(benchmark::State& state) {
    const std::string dir = dataDirectory(0);
    CViewerSettings settings;
    settings.LoadSettings(dir);
    settings.SaveSettings(dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.LoadSettings(dir));
}

void BM_SettingsSave(benchmark::State& state) {
    const std::string dir = dataDirectory(0);
    CViewerSettings settings;
    settings.LoadSettings(dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.SaveSettings(dir));
}

BENCHMARK(BM_SaveReportResults)->Arg(51)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReportResults)->Arg(51)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndLoadReportResults)->Arg(51)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupParseOnly)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

} // namespace
