#pragma once

#include "core/reception/ServiceSlot.h"
#include "viewer/platform/DrawContext.h"
#include "viewer/reports/TileAlarmMark.h"
#include "viewer/wall/LoudnessBar.h"
#include "viewer/wall/LoudnessGraph.h"
#include "viewer/wall/PeakMeter.h"
#include "viewer/wall/ScaledFont.h"
#include "viewer/wall/TitleFit.h"

#include <bit>
#include <cstdint>
#include <vector>

// The settings a live tile reads.
struct LiveTileOptions {
    bool flashWhenRecordingStarted = true;
    // A running service silent for this long is drawn as stale; 0: never.
    std::uint32_t staleAfterMs = 0;
    // How long no datagram of any kind has arrived: past staleAfterMs every
    // tile is stale, whatever its service last reported.
    std::uint32_t feedSilentMs = 0;
    // The screen's logical DPI over 96, for the text size.
    double dpiScale = 1.0;
    // The phase of the alarm borders' flash, the same for every tile.
    bool alarmFlashOn = true;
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
    // as it found them. `alarm` gives the border and the title's alarm note.
    [[nodiscard]] bool Paint(DrawContext& dc, const PixelRect& r, bool selected,
                             std::int32_t meterScaleMode, bool absoluteUnits,
                             const ServiceSlot& slot, std::uint32_t now,
                             const LiveTileOptions& options = {}, const TileAlarmMark& alarm = {});

    // The grid position now shows service `serviceIndex`: on a change the peak
    // meter's falling bars and marks start afresh.
    void showService(int serviceIndex);

    // Where the parts go for a tile rectangle r and a channel count, with a
    // title of `titleLines` lines (1 or 2) at a text scale.
    struct Layout {
        PixelRect inner;
        PixelRect titleBar;
        PixelRect peakMeter;
        PixelRect loudnessBar;
        PixelRect graph;
    };
    static Layout layout(const PixelRect& r, std::int32_t channelCount, double textScale = 1.0,
                         int titleLines = 1);

    // True when a tile of this height keeps a useful graph below a title of
    // two lines at this text scale.
    static bool hasRoomForTwoTitleLines(int tileHeight, double textScale);

  private:
    // What the backdrop was drawn for; a change of any of it draws it anew.
    struct BackdropKey {
        int width = -1;
        int height = -1;
        std::int32_t channelCount = 0;
        double textScale = 0.0;
        int titleLines = 0;
        bool selected = false;
        bool flashOn = false;
        std::int32_t meterScaleMode = -1;
        bool absoluteUnits = false;
        float target = 0.0f;
        bool operator==(const BackdropKey& o) const {
            // Bitwise for the target, so that a NaN from the network still
            // equals itself and is not drawn anew on every frame.
            return width == o.width && height == o.height && channelCount == o.channelCount &&
                   textScale == o.textScale && titleLines == o.titleLines &&
                   selected == o.selected && flashOn == o.flashOn &&
                   meterScaleMode == o.meterScaleMode && absoluteUnits == o.absoluteUnits &&
                   std::bit_cast<std::uint32_t>(target) == std::bit_cast<std::uint32_t>(o.target);
        }
    };
    // The tile's background, title bar, the meters' scales and the graph's
    // backdrop, at the origin of `backdrop`.
    void drawBackdrop(const BackdropKey& key);
    void drawBackground(DrawContext& dc, const PixelRect& r, const Layout& l, bool selected,
                        bool flashOn);
    void drawTitleBar(DrawContext& dc, const PixelRect& t);
    void drawGraphLabel(DrawContext& dc, const PixelRect& r, const Layout& l);
    void drawTitleTexts(DrawContext& dc, const PixelRect& r, const titlefit::Title& title);
    const titlefit::Title& fittedTitle(const DrawContext& dc, const PixelRect& r,
                                       const ServiceSlot& slot, std::uint32_t staleMs,
                                       const QString& alarmNote);
    const ServiceSlot& withoutValues(const ServiceSlot& slot);
    const QString& alarmNote(const TileAlarmMark& alarm);
    void setTextScale(double textScale);

    double textScale = 1.0;
    ScaledFont titleFonts{"Tahoma", -12, 700};
    const Font* titleFont = &titleFonts.at(1.0);
    int shownService = -1;
    // The title's alarm note, made anew only when the mark changes.
    TileAlarmMark notedAlarm;
    QString alarmNoteText;
    ServiceSlot noValues; // a slot before its first status: no figures to draw
    // The last fitted title, kept since the same title is drawn every frame.
    struct FittedTitle {
        QString name;
        QString note;
        std::vector<titlefit::Figures> forms;
        int width = -1;
        bool twoLinesAllowed = false;
        const Font* font = nullptr;
        titlefit::Title title;
    } fitted;
    Layer backdrop;
    BackdropKey backdropKey;
    CPeakMeter peakMeter;
    LoudnessBar loudnessBar;
    LoudnessGraph graph;
};
