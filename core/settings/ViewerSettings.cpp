/*
 * Reads and writes the viewer's settings file through CIniSystem. LoadSettings fills every field
 * from the Remote and Application sections, taking a default for each missing key. SaveSettings
 * reads the file again and sets each key over it, so keys this code does not use stay in the file.
 * The kApplicationOptions table drives SetDefaults, the load and the save of its keys through
 * member pointers, so an option added there is handled by all three. The effective functions map
 * any stored value to one the program can use, without changing what is stored.
 */
#include "core/settings/ViewerSettings.h"

#include "core/settings/IniSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kRemote = "Remote";
constexpr const char* kApplication = "Application";

namespace defaults {
constexpr std::int32_t RemoteEnabled = 0;
constexpr std::int32_t RemoteNetworkInterface = -1;
constexpr const char* RemoteAddress = "239.100.1.1";
constexpr std::int32_t RemotePort = 1234;
constexpr std::int32_t TileCount = 4;
constexpr std::int32_t colorOKBack = 15138790;    // red 230, green 255, blue 230
constexpr std::int32_t colorErrorBack = 15132415; // red 255, green 230, blue 230
constexpr std::int32_t bSaveReportListOnExit = 1;
constexpr std::int32_t LogEnabled = 1;
constexpr std::int32_t LogDetailDays = 7;
constexpr std::int32_t LogKeepDays = 400;
constexpr std::int32_t StaleAfterSeconds = 3;
constexpr std::int32_t StaleAfterSecondsLimit = 24 * 3600;
} // namespace defaults

// The options of the "Application" section that follow the tile keys, in the
// order in which the file is read and written, with their defaults.
struct ApplicationOption {
    const char* key;
    std::int32_t CViewerSettings::*field;
    std::int32_t defaultValue;
};
// For a key not yet in the file, its place in SaveSettings' calls is where it is appended to the
// section, since new entries go after existing ones.
constexpr ApplicationOption kApplicationOptions[] = {
    {"ActView", &CViewerSettings::ActView, 0},
    {"ServiceMeterMode", &CViewerSettings::ServiceMeterMode, 0},
    {"ReportViewDisplayIntegrated", &CViewerSettings::ReportViewDisplayIntegrated, 0},
    {"ReportViewDisplayHandleMMLMSL", &CViewerSettings::ReportViewDisplayHandleMMLMSL, 0},
    {"FlashWhenRecordingStarted", &CViewerSettings::FlashWhenRecordingStarted, 0},
    {"colorOKBack", &CViewerSettings::colorOKBack, defaults::colorOKBack},
    {"colorOKLabel", &CViewerSettings::colorOKLabel, 0},
    {"colorErrorBack", &CViewerSettings::colorErrorBack, defaults::colorErrorBack},
    {"colorErrorLabel", &CViewerSettings::colorErrorLabel, 0},
    {"bSaveReportListOnExit", &CViewerSettings::bSaveReportListOnExit,
     defaults::bSaveReportListOnExit},
    {"bPlaySoundOnNewRecording", &CViewerSettings::bPlaySoundOnNewRecording, 0},
    {"bUseDifferentRemoteViewerSettings", &CViewerSettings::bUseDifferentRemoteViewerSettings, 0},
    // Added after the keys above, so files written before it read unchanged.
    {"StaleAfterSeconds", &CViewerSettings::StaleAfterSeconds, defaults::StaleAfterSeconds},
};

// For example, ("LiveViewItem", 17) gives "LiveViewItem17".
std::string tileKey(const char* prefix, int tileNumber) {
    return prefix + std::to_string(tileNumber);
}

// Tiles 1 to 16 are stored in their own place among the keys; tiles 17 to 32
// after every other key, so files of earlier versions read unchanged and
// earlier versions ignore the added keys.
constexpr int kFirstAddedTile = 17;

// Tile k shows service k for the stored tiles. The added tiles start at service 0.
void setDefaultTiles(std::array<TileEntry, CViewerSettings::kTileCount>& tiles) {
    for (int k = 0; k < CViewerSettings::kTileCount; ++k)
        tiles[k] = TileEntry{k < CViewerSettings::kStoredTiles ? k : 0, 0, TileRect{}};
}

} // namespace

void CViewerSettings::SetDefaults() {
    RemoteEnabled = defaults::RemoteEnabled;
    RemoteNetworkInterface = defaults::RemoteNetworkInterface;
    RemoteAddress = defaults::RemoteAddress;
    RemotePort = defaults::RemotePort;
    TotLiveViewerItems = defaults::TileCount;
    setDefaultTiles(LiveViewItem);
    TotLiveViewerItemsRV = defaults::TileCount;
    setDefaultTiles(LiveViewItemRV);
    UseMultipleMonitors = 0;
    for (const ApplicationOption& option : kApplicationOptions)
        this->*option.field = option.defaultValue;
    LogEnabled = defaults::LogEnabled;
    LogDatabase.clear();
    LogDetailDays = defaults::LogDetailDays;
    LogKeepDays = defaults::LogKeepDays;
    // With bLoaded at 0, SaveSettings refuses to write until LoadSettings has run.
    bLoaded = 0;
}

std::string CViewerSettings::filePath(const std::string& dataDirectory) {
    return dataDirectory + kFileName;
}

bool CViewerSettings::LoadSettings(const std::string& dataDirectory) {
    CIniSystem ini;
    int error = 0;
    // A missing file counts as no error, and every key takes its default. Any other failure stays
    // in loadError, which makes SaveSettings refuse, so a file that could not be read is not
    // replaced by defaults.
    loadError = ini.Load(filePath(dataDirectory), error) || error == ENOENT ? 0 : error;

    RemoteEnabled = ini.GetInt(kRemote, "RemoteEnabled", defaults::RemoteEnabled);
    RemoteNetworkInterface =
        ini.GetInt(kRemote, "RemoteNetworkInterface", defaults::RemoteNetworkInterface);
    RemoteAddress = ini.GetString(kRemote, "RemoteAddress", defaults::RemoteAddress);
    RemotePort = ini.GetInt(kRemote, "RemotePort", defaults::RemotePort);
    UseMultipleMonitors = ini.GetInt(kApplication, "UseMultipleMonitors", 0);
    TotLiveViewerItems = ini.GetInt(kApplication, "TotLiveViewerItems", defaults::TileCount);
    TotLiveViewerItemsRV = ini.GetInt(kApplication, "TotLiveViewerItemsRV", defaults::TileCount);
    // More than 16 tiles need several monitors; the report count is clamped
    // only together with the live count.
    if (UseMultipleMonitors == 0 && TotLiveViewerItems > kStoredTiles) {
        TotLiveViewerItems = kStoredTiles;
        TotLiveViewerItemsRV = kStoredTiles;
    }
    for (int n = 1; n <= kStoredTiles; ++n) {
        // A missing key gives n - 1, so tile n shows service n - 1.
        LiveViewItem[n - 1].serviceIndex =
            ini.GetInt(kApplication, tileKey("LiveViewItem", n), n - 1);
        LiveViewItemRV[n - 1].serviceIndex =
            ini.GetInt(kApplication, tileKey("LiveViewItemRV", n), n - 1);
    }
    // A file of an earlier version has none of these: the tiles keep what they hold.
    for (int n = kFirstAddedTile; n <= kTileCount; ++n) {
        LiveViewItem[n - 1].serviceIndex =
            ini.GetInt(kApplication, tileKey("LiveViewItem", n), LiveViewItem[n - 1].serviceIndex);
        LiveViewItemRV[n - 1].serviceIndex = ini.GetInt(kApplication, tileKey("LiveViewItemRV", n),
                                                        LiveViewItemRV[n - 1].serviceIndex);
    }
    for (const ApplicationOption& option : kApplicationOptions)
        this->*option.field = ini.GetInt(kApplication, option.key, option.defaultValue);
    LogEnabled = ini.GetInt(kApplication, "LogEnabled", defaults::LogEnabled);
    LogDatabase = ini.GetString(kApplication, "LogDatabase", "");
    LogDetailDays = ini.GetInt(kApplication, "LogDetailDays", defaults::LogDetailDays);
    LogKeepDays = ini.GetInt(kApplication, "LogKeepDays", defaults::LogKeepDays);
    // The report view follows the live view's count (not its assignment).
    if (bUseDifferentRemoteViewerSettings == 0)
        TotLiveViewerItemsRV = TotLiveViewerItems;
    // Always reports success; a read error is left in loadError.
    bLoaded = 1;
    return true;
}

bool CViewerSettings::SaveSettings(const std::string& dataDirectory) const {
    int error = 0;
    return SaveSettings(dataDirectory, error);
}

bool CViewerSettings::SaveSettings(const std::string& dataDirectory, int& error) const {
    error = 0;
    if (bLoaded == 0 || loadError != 0)
        return false;
    const std::string path = filePath(dataDirectory);
    CIniSystem ini;
    // Keeps sections and keys this program does not use; a file that has
    // become unreadable since is not replaced by one without them.
    if (!ini.Load(path, error) && error != ENOENT)
        return false;

    ini.SetInt(kRemote, "RemoteEnabled", RemoteEnabled);
    ini.SetInt(kRemote, "RemoteNetworkInterface", RemoteNetworkInterface);
    ini.SetString(kRemote, "RemoteAddress", RemoteAddress);
    ini.SetInt(kRemote, "RemotePort", RemotePort);
    ini.SetInt(kApplication, "TotLiveViewerItems", TotLiveViewerItems);
    ini.SetInt(kApplication, "TotLiveViewerItemsRV", TotLiveViewerItemsRV);
    for (int n = 1; n <= kStoredTiles; ++n) {
        ini.SetInt(kApplication, tileKey("LiveViewItem", n), LiveViewItem[n - 1].serviceIndex);
        ini.SetInt(kApplication, tileKey("LiveViewItemRV", n), LiveViewItemRV[n - 1].serviceIndex);
    }
    ini.SetInt(kApplication, "UseMultipleMonitors", UseMultipleMonitors);
    for (const ApplicationOption& option : kApplicationOptions)
        ini.SetInt(kApplication, option.key, this->*option.field);
    ini.SetInt(kApplication, "LogEnabled", LogEnabled);
    ini.SetString(kApplication, "LogDatabase", LogDatabase);
    ini.SetInt(kApplication, "LogDetailDays", LogDetailDays);
    ini.SetInt(kApplication, "LogKeepDays", LogKeepDays);
    // Set last, so in a file that lacks them they are appended after every other Application key.
    for (int n = kFirstAddedTile; n <= kTileCount; ++n) {
        ini.SetInt(kApplication, tileKey("LiveViewItem", n), LiveViewItem[n - 1].serviceIndex);
        ini.SetInt(kApplication, tileKey("LiveViewItemRV", n), LiveViewItemRV[n - 1].serviceIndex);
    }
    return ini.Save(path, error);
}

// Returns the offered count nearest to storedCount. Only a strictly smaller distance replaces
// best, so a tie goes to the count that comes first.
int effectiveTileCount(int storedCount) {
    int best = kOfferedTileCounts.front();
    for (int offered : kOfferedTileCounts) {
        // Compare in 64 bits: storedCount may be any 32-bit value.
        long long distance = std::llabs(static_cast<long long>(storedCount) - offered);
        long long bestDistance = std::llabs(static_cast<long long>(storedCount) - best);
        if (distance < bestDistance)
            best = offered;
    }
    return best;
}

int effectiveServiceIndex(int storedIndex) {
    // Any index outside 0 to kServiceCount - 1 shows service 0.
    return storedIndex >= 0 && storedIndex < CViewerSettings::kServiceCount ? storedIndex : 0;
}

int effectiveActView(int storedView) {
    // Any stored value but 1, negative ones included, gives view 0.
    return storedView == 1 ? 1 : 0;
}

int effectiveServiceMeterMode(int storedMode) {
    return storedMode == 1 ? 1 : 0;
}

int effectivePort(int storedPort) {
    // Any port outside 0 to 65535 falls back to 1234.
    return storedPort >= 0 && storedPort <= 65535 ? storedPort : defaults::RemotePort;
}

int effectiveStaleAfterSeconds(int storedSeconds) {
    // A negative value gives 3 s. A value above 86400 is capped at 86400 s, and 0 passes through
    // unchanged.
    if (storedSeconds < 0)
        return defaults::StaleAfterSeconds;
    return std::min(storedSeconds, defaults::StaleAfterSecondsLimit);
}

int reportViewTileCount(const CViewerSettings& settings) {
    // Follows the live view's count unless different remote settings are chosen.
    return settings.bUseDifferentRemoteViewerSettings != 0 ? settings.TotLiveViewerItemsRV
                                                           : settings.TotLiveViewerItems;
}
