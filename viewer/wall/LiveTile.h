#pragma once

#include "core/reception/ServiceSlot.h"
#include "viewer/platform/DrawContext.h"
#include "viewer/wall/LoudnessBar.h"
#include "viewer/wall/LoudnessGraph.h"
#include "viewer/wall/PeakMeter.h"

#include <cstdint>

// The settings a live tile reads.
struct LiveTileOptions {
    bool flashWhenRecordingStarted = true;
    // A running service silent for this long is drawn as stale; 0: never.
    std::uint32_t staleAfterMs = 0;
};

// Flash state of a tile from the slot's recording stamp. The flash shows
// during 0-499, 1000-1499 and 2000-2499 ms after the stamp; from 3000 ms on,
// or at once when flashing is off, the stamp is to be cleared.
struct FlashState {
    bool on = false;
    bool clearStamp = false;
};
FlashState flashState(std::uint32_t recordingStartTick, std::uint32_t now, bool flashEnabled);

// Draws one grid position of the live view: title bar with name, integrated
// loudness and loudness range, then peak meter, graph and loudness bar. One
// object per grid position, so the peak meter's hold state stays with it.
class LiveTile {
  public:
    LiveTile();

    // Paints the tile into r, and nothing outside it, from a consistent copy
    // of its slot. Returns true when the stamp it saw (slot.recordingStartTick)
    // should be cleared on the slot table. Leaves the context's font and clip
    // as it found them.
    [[nodiscard]] bool Paint(DrawContext& dc, const PixelRect& r, bool selected,
                             std::int32_t meterScaleMode, bool absoluteUnits,
                             const ServiceSlot& slot, std::uint32_t now,
                             const LiveTileOptions& options = {});

    // The grid position now shows service `serviceIndex`: on a change the peak
    // meter's falling bars and marks start afresh.
    void showService(int serviceIndex);

    // Where the parts go for a tile rectangle r and a channel count.
    struct Layout {
        PixelRect inner;
        PixelRect titleBar;
        PixelRect peakMeter;
        PixelRect loudnessBar;
        PixelRect graph;
    };
    static Layout layout(const PixelRect& r, std::int32_t channelCount);

  private:
    void drawBackground(DrawContext& dc, const PixelRect& r, const Layout& l, bool selected,
                        bool flashOn);
    void drawTitleBar(DrawContext& dc, const PixelRect& t);
    void drawTitleTexts(DrawContext& dc, const PixelRect& r, const ServiceSlot& slot,
                        std::uint32_t staleMs);
    const QString& fittedName(DrawContext& dc, const QString& name, const QString& note, int width);
    const ServiceSlot& withoutValues(const ServiceSlot& slot);

    const Font titleFont;
    int shownService = -1;
    ServiceSlot noValues; // a slot before its first status: no figures to draw
    // The last cut name, kept since the same name is drawn every frame.
    struct FittedName {
        QString name;
        QString note;
        int width = -1;
        QString text;
    } fitted;
    CPeakMeter peakMeter;
    LoudnessBar loudnessBar;
    LoudnessGraph graph;
};
