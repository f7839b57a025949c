// Save and load of the report results file at the real size (32 lists of 51
// rows) and at 100 times that (32 x 5,000), the markup parse alone, and a
// general-purpose XML parser (pugixml) parsing the same big file for scale.
// Also the settings file: load and save; hostile markup shapes; and what the
// saving of results as they arrive costs the threads that share the lists.
#include "core/files/FileSystem.h"
#include "core/markup/MarkupDocument.h"
#include "core/reports/ReportResultsFile.h"
#include "core/reports/ResultsStore.h"
#include "core/settings/ViewerSettings.h"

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

// Hostile shapes: each must load or fail within 2 s and 4x its size of memory.
// The index's bytes are reported beside the text's.
std::string hostileText(int shape, std::size_t bytes) {
    auto repeat = [](std::string& out, std::string_view piece, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            out += piece;
    };
    std::string text;
    text.reserve(bytes + 16);
    switch (shape) {
    case 0: // start tags, then end tags that match none of them
        repeat(text, "<a>", bytes / 7);
        repeat(text, "</b>", bytes / 7);
        break;
    case 1: // unclosed nesting
        repeat(text, "<a>", bytes / 3);
        break;
    case 2: // empty elements as dense as they come
        repeat(text, "<a/>", bytes / 4);
        break;
    case 3: // every end tag closes far out
        text = "<r>";
        repeat(text, "<a><b>", bytes / 10);
        repeat(text, "</a>", bytes / 10);
        break;
    default: // a flat list of short elements with text, 12 bytes each
        text = "<r>";
        repeat(text, "<a>xxxx</a>\n", bytes / 12);
        text += "</r>";
    }
    return text;
}

void BM_MarkupHostile(benchmark::State& state) {
    const std::string text =
        hostileText(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    std::uint32_t entries = 0;
    for (auto _ : state) {
        MarkupDocument doc;
        doc.setText(text);
        benchmark::DoNotOptimize(doc.parseText());
        entries = doc.entriesUsed();
    }
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["index_MB"] = entries * 32.0 / 1e6;
}
BENCHMARK(BM_MarkupHostile)
    ->ArgNames({"shape", "bytes"})
    ->Args({0, 700000})
    ->Args({0, 100000000})
    ->Args({1, 100000000})
    ->Args({2, 100000000})
    ->Args({3, 100000000})
    ->Args({4, 100000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The saving thread's look for a change: the longest a slot's lock is held
// for it is one slot's share of this.
void BM_ResultsChangeLook(benchmark::State& state) {
    SlotTable slots;
    fill(slots, static_cast<int>(state.range(0)));
    ResultsStore store(slots, dataDirectory(0), UserMessages::silent());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.fingerprint());
}
BENCHMARK(BM_ResultsChangeLook)->Arg(51)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The save's copy of one list, under that slot's lock: how long the receive
// thread (or a paint) can wait for the saving thread at most.
void BM_ResultsCopyOneList(benchmark::State& state) {
    SlotTable slots;
    fill(slots, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(slots.read(5, [](const ServiceSlot& s) { return s.reportRows; }));
}
BENCHMARK(BM_ResultsCopyOneList)->Arg(51)->Arg(5000)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_SaveReportResults)->Arg(51)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReportResults)->Arg(51)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndLoadReportResults)->Arg(51)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupParseOnly)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

} // namespace
