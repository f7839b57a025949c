#pragma once

#include "core/reception/ServiceSlot.h"
#include "core/reports/ReportCells.h"
#include "viewer/platform/DrawContext.h"
#include "viewer/reports/TileAlarmMark.h"

#include <QPointer>

#include <cstdint>

class QWidget;
class ReportCellSource;
class ReportListView;

// One grid position of the report view: a header with the service's name
// and current loudness, and below it the service's report list.
class ReportTile {
  public:
    // The list is created at (0, 0, 100, 100) as a child of the viewer, which
    // shows or hides it with the view; it asks `cells` for every cell.
    ReportTile(int tileIndex, QWidget* viewer, const ReportCellSource* cells);
    ~ReportTile();
    ReportTile(const ReportTile&) = delete;
    ReportTile& operator=(const ReportTile&) = delete;

    int tileIndex() const { return tileIndex_; }
    // Null once the viewer has destroyed it.
    ReportListView* list() const { return list_; }

    // A recording stamp the paint found over (or flashing off): the viewer
    // clears it in the slot table only if it still holds `seenStamp`.
    struct PaintResult {
        bool clearRecordingStamp = false;
        std::uint32_t seenStamp = 0;
    };

    // Draws the tile into `rect` (viewer client coordinates), nothing outside it, from a copy of
    // its slot at tick `now`, then places the list in it. `tileCount`, the
    // report view's effective tile count, is not needed: the list fits its
    // columns to its own width. Leaves the context's font, pen and text
    // colour as it found them. `alarm` gives the border (in the flash phase
    // `alarmFlashOn`) and the header's alarm note.
    PaintResult paint(DrawContext& dc, const PixelRect& rect, bool selected,
                      const ServiceSlot& slot, std::uint32_t now, const ReportViewOptions& options,
                      int tileCount, const TileAlarmMark& alarm = {}, bool alarmFlashOn = true);

    // The fewest characters of the name the header keeps beside an alarm note.
    static constexpr int kMinNameChars = 10;

    // Moves the list into the tile below its header (its columns follow its
    // width); nothing when it is already there.
    void placeList(const PixelRect& rect);

    // The list's rectangle within a tile.
    static PixelRect listRect(const PixelRect& tile);

  private:
    void drawBackground(DrawContext& dc, const PixelRect& rect, bool selected) const;
    void drawHeader(DrawContext& dc, const PixelRect& rect, bool highlighted) const;
    void drawValue(DrawContext& dc, const PixelRect& rect, const ServiceSlot& slot,
                   int serviceMeterMode) const;
    void drawName(DrawContext& dc, const PixelRect& rect, const ServiceSlot& slot,
                  std::uint32_t staleMs, const TileAlarmMark& alarm) const;

    static QString alarmNote(const DrawContext& dc, const QString& name, const QString& notes,
                             const TileAlarmMark& alarm, int width);

    int tileIndex_;
    Font nameFont_;
    Font valueFont_;
    QPointer<ReportListView> list_;
};
