#pragma once

#include <array>
#include <cstdint>
#include <string>

// A tile's rectangle in viewer client coordinates, pixels; right and bottom
// are exclusive.
struct TileRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool isEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const TileRect&) const = default;
};

// One tile of a view.
struct TileEntry {
    std::int32_t serviceIndex = 0; // stored for every tile
    std::int32_t selected = 0;     // kept only in memory
    TileRect rect;                 // computed by the layout, kept only in memory
};

// Every setting of the program. The field names are the keys of the settings
// file; values are kept exactly as read, so that a save writes back what was
// loaded. Code that indexes with them goes through the effective...() helpers
// below.
class CViewerSettings {
  public:
    static constexpr int kTileCount = 32;    // tiles per view
    static constexpr int kServiceCount = 32; // service slots
    static constexpr int kStoredTiles = 16;  // tiles whose keys come before the options
    static constexpr const char* kFileName = "settingsrv.ini";

    std::int32_t RemoteEnabled;
    std::int32_t RemoteNetworkInterface;
    std::string RemoteAddress;
    std::int32_t RemotePort;
    std::int32_t TotLiveViewerItems;
    std::array<TileEntry, kTileCount> LiveViewItem;
    std::int32_t TotLiveViewerItemsRV;
    std::array<TileEntry, kTileCount> LiveViewItemRV;
    std::int32_t bUseDifferentRemoteViewerSettings;
    std::int32_t ServiceMeterMode;
    std::int32_t ReportViewDisplayIntegrated;
    std::int32_t ReportViewDisplayHandleMMLMSL;
    std::int32_t FlashWhenRecordingStarted;
    std::int32_t ActView;
    std::int32_t UseMultipleMonitors;
    std::int32_t colorOKBack; // 0x00BBGGRR
    std::int32_t colorOKLabel;
    std::int32_t colorErrorBack;
    std::int32_t colorErrorLabel;
    std::int32_t bSaveReportListOnExit;
    std::int32_t bPlaySoundOnNewRecording;
    // The loudness log (section "Application", after the keys above).
    std::int32_t LogEnabled;    // 0: no log; otherwise the program logs
    std::string LogDatabase;    // empty: Logs/loudness.sqlite; else a PostgreSQL URI, no password
    std::int32_t LogDetailDays; // days of one-second rows
    std::int32_t LogKeepDays;   // days of minutes, results and events
    std::int32_t StaleAfterSeconds; // a running service silent this long is shown stale; 0: off
    std::int32_t bLoaded;
    // The errno value (or kNotRegularFile) of a settings file that is there
    // but could not be read at load; 0 when it was read or is missing. Such a
    // file is never saved over: it may hold settings the program could not see.
    int loadError = 0;

    CViewerSettings() { SetDefaults(); }

    void SetDefaults();
    // Reads "settingsrv.ini" from `dataDirectory` (which ends in "/"). A
    // missing file or key leaves the default. Always true.
    bool LoadSettings(const std::string& dataDirectory);
    // Writes the file, keeping sections and keys the program does not use.
    // Does nothing (false) while bLoaded is 0; false also when the file could
    // not be written, which callers may ignore.
    bool SaveSettings(const std::string& dataDirectory) const;
    // The same, with the errno value of a failed write in `error` (0 when
    // nothing was written because nothing may be: not loaded, or the file
    // could not be read at load).
    bool SaveSettings(const std::string& dataDirectory, int& error) const;

    static std::string filePath(const std::string& dataDirectory);
};

// The tile counts that have a grid layout.
inline constexpr std::array<int, 8> kOfferedTileCounts{1, 2, 3, 4, 9, 12, 16, 32};

// The values to use for stored settings outside their meaningful range. Each
// gives the value itself when it is in range.
// - A tile count without a layout: the nearest offered count (the smaller one
//   on a tie), 1 for counts below 1 and 32 above 32.
int effectiveTileCount(int storedCount);
// - A service index outside 0..31: service 0.
int effectiveServiceIndex(int storedIndex);
// - An ActView other than 0 and 1: the live view (0).
int effectiveActView(int storedView);
// - A ServiceMeterMode other than 0 and 1: the service loudness (0).
int effectiveServiceMeterMode(int storedMode);
// - A port outside 0..65535: the default port 1234.
int effectivePort(int storedPort);

// - A negative StaleAfterSeconds: the default 3; beyond a day: one day.
int effectiveStaleAfterSeconds(int storedSeconds);

// The report view's own count when the views are set to differ, else the live count.
int reportViewTileCount(const CViewerSettings& settings);
