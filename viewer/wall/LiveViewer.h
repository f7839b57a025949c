#pragma once

#include "core/reception/ReceiveThread.h"
#include "core/reception/ReceptionHooks.h"
#include "core/reception/SlotTable.h"
#include "core/reports/ResultsStore.h"
#include "core/settings/ViewerSettings.h"
#include "viewer/platform/Commands.h"
#include "viewer/reports/ReportListModel.h"
#include "viewer/reports/ReportListView.h"
#include "viewer/reports/ReportTile.h"
#include "viewer/wall/AlarmStrip.h"
#include "viewer/wall/AlarmWatch.h"
#include "viewer/wall/LiveTile.h"
#include "viewer/wall/LiveViewerState.h"

#include <QBasicTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// Qt's keyword macro "slots" would swallow the viewer's service slots; this
// program writes Q_SLOTS where it means the keyword.
#undef slots

class QFrame;
class QKeyEvent;
class QMenu;
class ViewerHost;

// The main frame's client: the 32 service slots, the tile grid in the live or
// the report view, the refresh timer and the receive thread.
class CLiveViewer : public QWidget,
                    public LiveViewerState,
                    public CommandTarget,
                    private ReceptionHooks,
                    private ReportCellSource {
    Q_OBJECT
  public:
    static constexpr int kTileCount = CViewerSettings::kTileCount;
    // The frame's sunken edge around the viewer, in pixels; the right-click
    // hit test shifts by the same width.
    static constexpr int kSunkenEdgeWidth = 2;
    // Gives `edge` the sunken edge of that width under any style.
    static void applySunkenEdge(QFrame& edge);
    static constexpr int kLiveRefreshMs = 100;
    static constexpr int kReportRefreshMs = 1000;
    // The wall's "No data" bar shows after this long without any datagram.
    static constexpr std::uint32_t kNoDataBarAfterMs = 5000;

    explicit CLiveViewer(ViewerHost& host, QWidget* parent = nullptr);
    ~CLiveViewer() override;

    // Creation's second half: reset the slots, load the report results when
    // they are kept, start the receive thread, then applyView. False (after
    // its message) when no thread could be started.
    bool startReception();
    // Stops the receive thread, then resets the slots.
    void resetSlots();

    void applyView();
    void refreshReportLists(bool force);
    // Lays the grid over `client` into the rect of both views' tables.
    void layoutTiles(const TileRect& client);
    // The tile count used for layout and hit test, always one with a layout.
    int effectiveTileCount() const;
    std::array<TileEntry, kTileCount>& currentTable();
    const std::array<TileEntry, kTileCount>& currentTable() const;

    void selectTile(int index);
    // The selected tile of the current view; -1 for none.
    int selectedTile() const;
    int hitTestTile(int x, int y) const;
    void setTileCount(int n);
    void assignService(int id);
    // The context menu as OnContextMenu shows it, command states applied.
    std::unique_ptr<QMenu> buildContextMenu();
    void deleteAllReportResults();
    void toggleFullScreen();
    bool isFullScreen() const { return savedParent != nullptr; }
    bool isCursorShown() const { return cursorShown != 0; }

    bool onCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

    // No datagram of any kind for a while: every tile is stale.
    bool isFeedSilent() const;
    // The "No data" bar shows in a strip of its own above the tiles.
    bool isNoDataBarShown() const;
    int noDataBarHeight() const;
    // In full screen the window's own strip is hidden, so the wall itself
    // says why it waits for the network, in the same place as the bar.
    bool isNetworkWaitShown() const;
    // The text of the strip above the tiles; empty when there is none.
    QString wallStripText() const;

    // Paints the current view into an image of the viewer's size, as the
    // screen would show it (tests, benchmarks, screenshots).
    QImage renderFrame();
    bool isRefreshTimerActive() const { return refreshTimer.isActive(); }
    int refreshInterval() const { return refreshIntervalMs; }

    // ---- Alarms (LiveViewerAlarms.cpp) ----
    // Copies the engine's list when it changed and plays the alarm sound for
    // a new raise; the refresh timers call it. Nothing without an engine.
    void pollAlarms();
    const AlarmWatch& alarmWatch() const { return alarms; }
    // The strip's band in viewer coordinates as last painted; empty when hidden.
    PixelRect alarmStripRect() const;
    // The "Acknowledge" box of the strip's line `line` as last painted.
    PixelRect alarmAcknowledgeBox(int line);
    // The strip line selected (by a click, or Up from the top row of tiles); 0: none.
    std::uint64_t selectedAlarm() const { return selectedAlarmId; }
    // Acknowledged as this desktop's user and host; false when it could not be.
    bool acknowledgeAlarm(std::uint64_t id);
    int acknowledgeAllAlarms();
    // Mutes the alarm sound for ten minutes, or ends the mute.
    void toggleAlarmMute();
    bool isAlarmSoundMuted() const;
    // "Sound muted until HH:MM"; empty when not muted.
    QString alarmMuteText() const;

    ReportTile& reportTile(int k) { return *reportTiles[k]; }
    ResultsStore& reportResults() { return *results; }
    // Called once, after the first frame reached the screen (start-up timing).
    std::function<void()> onFirstFrame;
    ReceiveThread& receiver() { return *receiverThread; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Receive-thread calls, handed on to this thread without waiting.
    void reportListChanging(int serviceIndex) override;
    void reportListChanged(int serviceIndex) override;
    void playNotifySound() override;
    void onReportListChanging(int serviceIndex);
    void onReportListChanged(int serviceIndex);

    ReportCell reportCell(int tileIndex, int row, int column) const override;
    ReportViewOptions reportOptions() const;

    void paintBackBuffer();
    void paintTiles(DrawContext& dc);
    void paintNoDataBar(DrawContext& dc);
    void paintNetworkWait(DrawContext& dc);
    std::uint32_t staleAfterMs() const;
    std::uint32_t feedSilentMs() const;
    std::uint32_t wallSilentMs() const;
    double dpiScale() const;
    void refreshReportList(int k, int serviceIndex, bool force);
    void showReportLists(int tileCount);
    void startRefreshTimer();
    bool isReportView() const;
    int slotOf(const TileEntry& entry) const;
    bool isViewerOrChild(QObject* object) const;
    void enterFullScreen();
    void leaveFullScreen();
    void setCursorShown(bool shown);
    // Keys of the tile selection: the arrows move it, Shift+F10 opens the
    // tile menu. True when the key was taken.
    bool handleSelectionKey(const QKeyEvent& key);
    // The tile menu for the selected tile (the first when none is), at its centre.
    void showTileMenuFromKeyboard();
    // Alarm strip: Enter acknowledges the selected line, Up and Down move
    // between the strip and the top row of tiles. True when the key was taken.
    bool handleAlarmKey(const QKeyEvent& key);
    // A left click on the strip: selects the line, or acknowledges on its box.
    bool handleAlarmClick(const QPoint& p);
    bool refreshAlarms();
    void layoutAlarmStrip();
    void paintAlarmStrip(DrawContext& dc);
    const TileAlarmMark& alarmMarkFor(int serviceIndex) const;
    double wallTextScale() const;
    std::int64_t wallNow() const;

    ViewerHost& host;
    CViewerSettings& settings;
    std::array<std::unique_ptr<LiveTile>, kTileCount> liveTiles;
    std::array<std::unique_ptr<ReportTile>, kTileCount> reportTiles;
    std::unique_ptr<ReceiveThread> receiverThread;
    std::unique_ptr<ResultsStore> results; // the report results file

    // Full screen.
    int paintingEnabled = 1;
    QPointer<QWidget> savedParent;
    int cursorShown = 1;
    QRect savedRect;

    QBasicTimer refreshTimer; // the viewer's one timer ("timer 100")
    // Alarms: the report view (refreshed once a second) polls them four
    // times a second, so its borders flash and the sound is timely.
    QBasicTimer alarmTimer;
    static constexpr int kAlarmPollMs = 250;
    AlarmWatch alarms;
    AlarmStrip alarmStrip;
    AlarmSoundGate alarmSound;
    AlarmStrip::Shape alarmShape;
    int alarmStripTop = 0;
    double alarmTextScale = 1.0;
    bool alarmFlashOn = true;
    std::uint64_t selectedAlarmId = 0;
    int refreshIntervalMs = 0;
    QImage backBuffer;     // the double buffer; never erased, every pixel painted
    ServiceSlot paintCopy; // reused for every tile, so painting does not allocate

    static constexpr QRgb kNoDataBack = qRgb(160, 0, 0);
    static constexpr QRgb kNetworkWaitBack = qRgb(120, 90, 0); // as the window's strip
    static constexpr QRgb kNoDataText = qRgb(255, 255, 255);
    static constexpr int kNoDataBarPadding = 4;
    struct NoDataBar {
        Font font{"Tahoma", -16, 700};
        std::uint32_t sinceTick = 0;
        QString text;
    } noDataBar;
};
