// The report view's recurring costs: answering one list cell, painting the
// report tiles and repainting a full report list. With --render=FILE.png it
// instead writes a picture of a 4-tile report view (tiles with their lists)
// and exits.
#include "core/reports/ReportCells.h"
#include "viewer/reports/ReportListView.h"
#include "viewer/reports/ReportTile.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// BM_ReportCell cycles rows 0 to 50, and fillService(..., kFullList - 1, true) gives 50 finished
// rows plus one unfinished, so every visited row exists.
constexpr int kFullList = 51; // rows a list holds in steady state

// Tile k shows service k; cells come straight from the slot table.
class SlotCells : public ReportCellSource {
  public:
    // Both are held by reference, so the table and options must outlive this source.
    SlotCells(const SlotTable& table, const ReportViewOptions& options)
        : table_(table), options_(options) {}
    ReportCell reportCell(int tileIndex, int row, int column) const override {
        // The leading :: reaches the namespace-scope reportCell, which this member of the same
        // name would otherwise hide.
        return ::reportCell(table_, tileIndex, row, column, options_);
    }

  private:
    const SlotTable& table_;
    const ReportViewOptions& options_;
};

// For i = 0 this gives "06:00:00", "EV4000", "Evening News", Integrated -24.8, luval 1.8, out of
// range, MMLval 1.5 and MSLval 0.8; hours run 6 to 22.
ReportRow finishedRow(int i) {
    ReportRow row;
    row.bIsFinished = true;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:00", 6 + i % 17, (i * 7) % 60);
    row.date = time;
    row.EventID = "EV" + std::to_string(4000 + i);
    row.name = i % 3 == 0 ? "Evening News" : (i % 3 == 1 ? "Feature Film" : "Late Night Talk");
    row.Integrated = -23.0f + static_cast<float>(i % 7 - 3) * 0.6f;
    row.luval = -23.0f - row.Integrated;
    // Out of range only for i % 7 of 0 and 6, the two extremes, -24.8 and -21.2.
    row.bIntegratedInRange = i % 7 != 0 && i % 7 != 6;
    row.MMLval = i % 5 == 0 ? 1.5f : 0.0f;
    row.MSLval = i % 10 == 0 ? 0.8f : 0.0f;
    return row;
}

// Only time, id and name are set; fillService appends it last when recording is true.
ReportRow unfinishedRow(const char* name) {
    ReportRow row;
    row.date = "23:05:00";
    row.EventID = "EV5000";
    row.name = name;
    return row;
}

void fillService(SlotTable& table, int index, int rows, bool recording) {
    static const char* kNames[] = {"Channel One HD", "News 24", "Sport Live", "Radio 1"};
    // Starting rows at finishedRow(i + index) shifts each tile's data; index 3 is not running and
    // index 1 sits at the -70 programme loudness.
    table.modify(index, [&](ServiceSlot& s) {
        s.running = index != 3;
        s.serviceName = kNames[index % 4];
        s.target = -23.0f;
        s.serviceLoudness = -23.0f + static_cast<float>(index) * 0.7f;
        s.programLoudness = index == 1 ? -70.0f : -22.4f;
        s.reportRows.clear();
        for (int i = 0; i < rows; ++i)
            s.reportRows.push_back(finishedRow(i + index));
        if (recording)
            s.reportRows.push_back(unfinishedRow("Match of the Day"));
    });
}

ReportViewOptions benchOptions() {
    ReportViewOptions options;
    options.displayIntegrated = true;
    options.handleMmlMsl = true;
    options.flashWhenRecordingStarted = true;
    return options;
}

std::vector<PixelRect> gridRects(int columns, int rows, int width, int height) {
    std::vector<PixelRect> rects;
    // Integer division: 2 x 2 on 1600 x 900 gives w = 800 and h = 450, and tile 3 gets 800, 450,
    // 1600, 900.
    const int w = width / columns;
    const int h = height / rows;
    for (int k = 0; k < columns * rows; ++k)
        rects.push_back(
            {(k % columns) * w, (k / columns) * h, (k % columns + 1) * w, (k / columns + 1) * h});
    return rects;
}

// One cell as the list asks it: under the slot's lock, row copied into the answer.
void BM_ReportCell(benchmark::State& state) {
    SlotTable table;
    fillService(table, 0, kFullList - 1, true);
    const ReportViewOptions options = benchOptions();
    const int column = static_cast<int>(state.range(0));
    int row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reportCell(table, 0, row, column, options));
        // The row wraps at 51, so the unfinished last row is asked too.
        row = (row + 1) % kFullList;
    }
}
BENCHMARK(BM_ReportCell)->Arg(kNameColumn)->Arg(kResultColumn);

// Every tile of a 1920 x 1080 report view, header and value box (lists apart).
void BM_ReportTilesPaint(benchmark::State& state) {
    // Arg 1, 2 and 4 give 1, 4 and 16 tiles.
    const int side = static_cast<int>(state.range(0));
    QWidget viewer;
    viewer.resize(1920, 1080);
    const ReportViewOptions options = benchOptions();
    std::vector<std::unique_ptr<ReportTile>> tiles;
    const std::vector<PixelRect> rects = gridRects(side, side, 1920, 1080);
    for (int k = 0; k < side * side; ++k)
        tiles.push_back(std::make_unique<ReportTile>(k, &viewer, nullptr));
    ServiceSlot slot;
    slot.running = true;
    slot.serviceName = "Channel One HD";
    slot.serviceLoudness = -22.4f;
    QImage image(1920, 1080, QImage::Format_RGB32);
    DrawContext dc(image);
    for (auto _ : state) {
        for (std::size_t k = 0; k < tiles.size(); ++k)
            tiles[k]->paint(dc, rects[k], k == 0, slot, 1000, options, side * side);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(BM_ReportTilesPaint)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// A full repaint of one list of a 4-tile view (950 x 500), every visible cell asked.
void BM_ReportListRepaint(benchmark::State& state) {
    SlotTable table;
    fillService(table, 0, kFullList - 1, true);
    const ReportViewOptions options = benchOptions();
    SlotCells cells(table, options);
    QWidget viewer;
    viewer.resize(1920, 1080);
    ReportTile tile(0, &viewer, &cells);
    // 960 x 540 is one quarter of 1920 x 1080, the list size of a 4-tile view.
    tile.placeList({0, 0, 960, 540});
    tile.list()->applyItemCount(kFullList);
    viewer.show();
    // Showing and running the event loop lays out the list before the first timed render.
    QApplication::processEvents();
    // The pixmap is made once at the viewport's size, so allocation stays out of the timed loop.
    QPixmap target(tile.list()->viewport()->size());
    for (auto _ : state) {
        tile.list()->viewport()->render(&target);
        benchmark::DoNotOptimize(target.cacheKey());
    }
}
BENCHMARK(BM_ReportListRepaint)->Unit(benchmark::kMicrosecond);

// ---- Picture of the report view ----

// Paints the tiles behind their lists, as the viewer does.
class ReportViewPicture : public QWidget {
  public:
    ReportViewPicture(const SlotTable& table, const ReportViewOptions& options)
        : table_(table), options_(options), cells_(table, options) {
        // Rects come from the 1600 x 900 size set just before, so resize must come first.
        resize(1600, 900);
        rects_ = gridRects(2, 2, width(), height());
        for (int k = 0; k < 4; ++k) {
            tiles_.push_back(std::make_unique<ReportTile>(k, this, &cells_));
            // Each list's count comes from its slot: tile 0 holds 9 rows plus one unfinished, 10
            // in all.
            tiles_.back()->list()->applyItemCount(static_cast<int>(table.reportRowCount(k)));
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Tiles are painted into a frame first and then drawn onto the widget in one drawImage
        // call.
        QImage frame(size(), QImage::Format_RGB32);
        {
            DrawContext dc(frame);
            for (int k = 0; k < 4; ++k)
                tiles_[k]->paint(dc, rects_[k], k == 2, table_.copy(k), 1000, options_, 4);
        }
        QPainter(this).drawImage(0, 0, frame);
    }

  private:
    const SlotTable& table_;
    const ReportViewOptions& options_;
    SlotCells cells_;
    std::vector<PixelRect> rects_;
    std::vector<std::unique_ptr<ReportTile>> tiles_;
};

int renderToFile(const std::string& path) {
    SlotTable table;
    // Tiles hold 10, 7, 14 and 3 rows; only the first two are recording.
    fillService(table, 0, 9, true);
    fillService(table, 1, 6, true);
    fillService(table, 2, 14, false);
    fillService(table, 3, 3, false);
    // The first tile flashes: its recording started half a second ago.
    table.stampRecordingStart(0, 500);
    const ReportViewOptions options = benchOptions();
    ReportViewPicture view(table, options);
    view.show();
    QApplication::processEvents();
    view.repaint(); // places the lists
    QApplication::processEvents();
    // grab renders the widget and save picks the format from the file's extension.
    if (!view.grab().save(QString::fromStdString(path))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // QApplication exists before either path, because both create widgets.
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--render=", 9) == 0)
            return renderToFile(argv[i] + 9);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
