/*
 * Runs the viewer wall widget, which owns one LiveTile and one ReportTile per grid position, a
 * receive thread that fills the shared `slots` table, and a results store over the same table. The
 * constructor wires these together. startReception clears the slots, optionally loads saved
 * results, starts the thread and applies the view. Timers then drive repaints: each paint lays the
 * tiles out below the strips, copies each tile's slot into `paintCopy`, and paints live or report
 * tiles into a back buffer, followed by the no-data or network strip and the alarm strip. Hook
 * calls such as reportListChanged are posted to the widget's own thread as queued invocations.
 */
#include "viewer/wall/LiveViewer.h"

#include "core/reception/ReceptionEndpoint.h"
#include "core/reception/Tick.h"
#include "core/reports/ReportResultsFile.h"
#include "viewer/platform/MessageBox.h"
#include "viewer/wall/TileGrid.h"
#include "viewer/wall/ViewerHost.h"

#include "viewer/reports/ReportListView.h"
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTime>
#include <QTimerEvent>

CLiveViewer::CLiveViewer(ViewerHost& host, QWidget* parent)
    : QWidget(parent), host(host), settings(host.settings()) {
    setAttribute(Qt::WA_OpaquePaintEvent); // the paint covers every pixel
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    for (auto& tile : liveTiles)
        tile = std::make_unique<LiveTile>();
    // Both the live and the report table start with no tile selected.
    for (int k = 0; k < kTileCount; ++k) {
        settings.LiveViewItem[k].selected = 0;
        settings.LiveViewItemRV[k].selected = 0;
    }
    // The receive thread and the results store share `slots`; the thread is only built here and
    // runs once startReception starts it.
    receiverThread =
        std::make_unique<ReceiveThread>(slots, serviceCount, host.presentationFlags(),
                                        static_cast<ReceptionHooks&>(*this), host.endpoint());
    results =
        std::make_unique<ResultsStore>(slots, host.dataDirectory(), host.endpoint().messages());
    // The report tiles exist before reception starts.
    for (int k = 0; k < kTileCount; ++k) {
        // Each report tile gets this widget as its cell source, so its rows come from reportCell
        // below.
        reportTiles[k] =
            std::make_unique<ReportTile>(k, this, static_cast<const ReportCellSource*>(this));
        ReportListView* list = reportTiles[k]->list();
        // A click in any tile's list clears the tile selection.
        connect(list, &ReportListView::listClicked, this, [this] { selectTile(-1); });
    }
    // An application-wide filter; the destructor removes it first, before the members are torn
    // down.
    qApp->installEventFilter(this);
    // The silence clock starts at construction, so feedSilentMs counts from here until a first
    // datagram arrives.
    slots.noteDatagram(tick::now());
}

CLiveViewer::~CLiveViewer() {
    qApp->removeEventFilter(this);
    if (isFullScreen())
        setCursorShown(true);
    // Auto-saving stops before the single exit save, which happens only when the setting asks for
    // it.
    results->stopAutoSave();
    if (settings.bSaveReportListOnExit)
        results->saveAtExit();
    resetSlots();
}

bool CLiveViewer::startReception() {
    // A restart begins with the thread stopped and the table empty, before results are loaded into
    // it.
    resetSlots();
    results->setEnabled(settings.bSaveReportListOnExit != 0);
    if (settings.bSaveReportListOnExit) {
        results->load();
        // Forced, so every list applies its row count even when the count already matches.
        refreshReportLists(true);
    }
    results->startAutoSave(); // saves only while the setting asks for it
    // Silence is counted from the start of reception until a datagram comes.
    slots.noteDatagram(tick::now());
    // On failure no view is applied, so neither refresh timer is started.
    if (!receiverThread->start()) {
        msgbox::inform(this, "Error making Remote Viewer Thread!", "Error:", MessageIcon::Error);
        return false;
    }
    applyView();
    return true;
}

void CLiveViewer::resetSlots() {
    // The thread is stopped before the table is cleared, so its writes do not interleave with
    // resetAll.
    receiverThread->stop();
    slots.resetAll();
    receiverThread->receiverActive = 0;
}

bool CLiveViewer::isReportView() const {
    // Only the value 1, after effectiveActView, means the report view; any other value means the
    // live view.
    return effectiveActView(settings.ActView) == 1;
}

int CLiveViewer::effectiveTileCount() const {
    const int stored = isReportView() ? reportViewTileCount(settings) : settings.TotLiveViewerItems;
    return ::effectiveTileCount(stored);
}

// Both tables hold kTileCount entries; the view picks which one callers edit.
std::array<TileEntry, CLiveViewer::kTileCount>& CLiveViewer::currentTable() {
    return isReportView() ? settings.LiveViewItemRV : settings.LiveViewItem;
}

const std::array<TileEntry, CLiveViewer::kTileCount>& CLiveViewer::currentTable() const {
    return isReportView() ? settings.LiveViewItemRV : settings.LiveViewItem;
}

int CLiveViewer::slotOf(const TileEntry& entry) const {
    return effectiveServiceIndex(entry.serviceIndex);
}

void CLiveViewer::applyView() {
    // The timer is stopped and restarted so its interval and the alarm timer follow the view just
    // applied.
    refreshTimer.stop();
    showReportLists(reportViewTileCount(settings));
    update();
    startRefreshTimer();
}

void CLiveViewer::startRefreshTimer() {
    refreshIntervalMs = isReportView() ? kReportRefreshMs : kLiveRefreshMs;
    refreshTimer.start(refreshIntervalMs, this);
    // The live view's own refresh polls the alarms often enough.
    if (host.wallAlarms() && isReportView())
        alarmTimer.start(kAlarmPollMs, this);
    else
        alarmTimer.stop();
}

void CLiveViewer::showReportLists(int tileCount) {
    // In the live view `shown` is 0, so every list is hidden; in the report view the first `shown`
    // lists are visible.
    const int shown = isReportView() ? ::effectiveTileCount(tileCount) : 0;
    for (int k = 0; k < kTileCount; ++k)
        if (ReportListView* list = reportTiles[k]->list())
            list->setVisible(k < shown);
}

void CLiveViewer::refreshReportList(int k, int serviceIndex, bool force) {
    ReportListView* list = reportTiles[k]->list();
    if (!list)
        return;
    // The list is resized only when its count differs from the slot's row count, or when forced.
    const int wanted = static_cast<int>(slots.reportRowCount(serviceIndex));
    if (list->listModel().itemCount() != wanted || force)
        list->applyItemCount(wanted);
}

void CLiveViewer::refreshReportLists(bool force) {
    const int count = ::effectiveTileCount(reportViewTileCount(settings));
    for (int k = 0; k < count; ++k)
        refreshReportList(k, slotOf(settings.LiveViewItemRV[k]), force);
    update();
}

void CLiveViewer::layoutTiles(const TileRect& client) {
    const int count = effectiveTileCount();
    const tilegrid::Shape shape = *tilegrid::shapeFor(count);
    for (int k = 0; k < count; ++k) {
        const TileRect r = tilegrid::tileRect(client, shape, k);
        // Both tables get the same rectangles, so switching views keeps each tile in place.
        settings.LiveViewItem[k].rect = r;
        settings.LiveViewItemRV[k].rect = r;
    }
}

void CLiveViewer::timerEvent(QTimerEvent* event) {
    // The alarm timer only polls alarms. The refresh timer polls, repaints, and in the report view
    // refreshes the lists unforced. Any other timer goes to the base class.
    if (event->timerId() == alarmTimer.timerId()) {
        pollAlarms();
        return;
    }
    if (event->timerId() != refreshTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    pollAlarms();
    update();
    if (isReportView())
        refreshReportLists(false);
}

// ---- Painting ----

// The double buffer: made anew only when the size changes, never erased.
void CLiveViewer::paintBackBuffer() {
    // The buffer is rebuilt and filled with the window colour only on a resize. Between frames it
    // is never erased, so each paint must redraw everything it shows.
    if (backBuffer.size() != size()) {
        backBuffer = QImage(size(), QImage::Format_RGB32);
        backBuffer.fill(palette().color(QPalette::Window));
    }
    DrawContext dc(backBuffer);
    // The tiles are painted first; the strips are then drawn over the top of the wall.
    layoutAlarmStrip();
    paintTiles(dc);
    paintNoDataBar(dc);
    paintAlarmStrip(dc);
}

std::uint32_t CLiveViewer::staleAfterMs() const {
    // Seconds become milliseconds; 0 stays 0, which means tiles never go stale.
    return static_cast<std::uint32_t>(effectiveStaleAfterSeconds(settings.StaleAfterSeconds)) *
           1000u;
}

std::uint32_t CLiveViewer::feedSilentMs() const {
    return tick::elapsedMs(tick::now(), slots.lastDatagramTick());
}

bool CLiveViewer::isFeedSilent() const {
    // Needs staleness enabled: with staleAfterMs 0, the feed never counts as silent, however long
    // it has been quiet.
    return staleAfterMs() != 0 && feedSilentMs() >= kNoDataBarAfterMs;
}

// Not while the socket cannot be opened: the strip above the wall says why
// nothing arrives (the port held by another viewer, no route yet), and "No
// data from the measuring system" would wrongly blame the sender.
bool CLiveViewer::isNoDataBarShown() const {
    return isFeedSilent() && !host.endpoint().waitingToOpen();
}

// While nothing comes any more, every tile is stale, with or without the bar.
std::uint32_t CLiveViewer::wallSilentMs() const {
    // Tiles get the wall's silence only while it counts; otherwise 0, and each tile judges
    // staleness from its own slot.
    return isFeedSilent() ? feedSilentMs() : 0;
}

bool CLiveViewer::isNetworkWaitShown() const {
    // The network-wait strip appears only in full screen.
    return isFullScreen() && host.endpoint().waitingToOpen();
}

QString CLiveViewer::wallStripText() const {
    // The network-wait text wins over the no-data text when both could apply.
    if (isNetworkWaitShown()) {
        const ReceptionEndpoint& endpoint = host.endpoint();
        return QString::fromStdString(
            networkWaitText(endpoint.isOpen(), endpoint.lastOpenFailure()));
    }
    return isNoDataBarShown() ? noDataBar.text : QString();
}

int CLiveViewer::noDataBarHeight() const {
    return noDataBar.font.cellHeight() + 2 * kNoDataBarPadding;
}

// Across the top of the wall, in a strip of its own above the tiles, while no
// datagram of any kind has arrived for a while: the tiles' last values are
// then no longer the measuring system's.
void CLiveViewer::paintNoDataBar(DrawContext& dc) {
    if (isNetworkWaitShown()) {
        paintNetworkWait(dc);
        return;
    }
    const std::uint32_t lastTick = slots.lastDatagramTick();
    const std::uint32_t silent = tick::elapsedMs(tick::now(), lastTick);
    if (!isNoDataBarShown())
        return;
    // Rebuilt when a new datagram moves lastTick or the text is empty. For example, 90,000 ms of
    // silence read at 12:01:30 gives "since 12:00:00".
    if (noDataBar.sinceTick != lastTick || noDataBar.text.isEmpty()) {
        // The wall-clock time is worked out once per silence, so it does not
        // jitter from frame to frame.
        const QTime since = QTime::currentTime().addMSecs(-static_cast<int>(silent));
        noDataBar.sinceTick = lastTick;
        noDataBar.text = QStringLiteral("No data from the measuring system since ") +
                         since.toString(QStringLiteral("HH:mm:ss"));
    }
    FontScope font(dc, noDataBar.font);
    // The previous text colour is restored after drawing, so later drawing is unaffected.
    const QRgb previous = dc.setTextColor(kNoDataText);
    dc.fillRect({0, 0, dc.width(), noDataBarHeight()}, kNoDataBack);
    const int w = dc.textExtent(noDataBar.text).cx;
    // Centred, but never further left than the padding when the text is wider than the wall.
    dc.textOut(std::max(kNoDataBarPadding, (dc.width() - w) / 2), kNoDataBarPadding,
               noDataBar.text);
    dc.setTextColor(previous);
}

// One line, cut with "…" to the wall's width.
void CLiveViewer::paintNetworkWait(DrawContext& dc) {
    FontScope font(dc, noDataBar.font);
    const QRgb previous = dc.setTextColor(kNoDataText);
    dc.fillRect({0, 0, dc.width(), noDataBarHeight()}, kNetworkWaitBack);
    // The text is cut to the wall's width less the padding on both sides.
    dc.textOut(kNoDataBarPadding, kNoDataBarPadding,
               dc.fitText(wallStripText(), QString(), dc.width() - 2 * kNoDataBarPadding));
    dc.setTextColor(previous);
}

QImage CLiveViewer::renderFrame() {
    // Paints the same back buffer that paintEvent shows and returns it as an image.
    paintBackBuffer();
    return backBuffer;
}

void CLiveViewer::paintEvent(QPaintEvent*) {
    if (!paintingEnabled)
        return;
    paintBackBuffer();
    QPainter painter(this);
    painter.drawImage(0, 0, backBuffer);
    if (onFirstFrame)
        std::exchange(onFirstFrame, nullptr)();
}

static PixelRect toPixelRect(const TileRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

double CLiveViewer::dpiScale() const {
    // For example, 96 DPI gives 1.0 and 144 DPI gives 1.5.
    return logicalDpiY() / 96.0;
}

void CLiveViewer::paintTiles(DrawContext& dc) {
    // Below the strips: the no-data or network one, then the alarms.
    layoutTiles(TileRect{0, alarmStripTop + alarmShape.height(), width(), height()});
    const std::uint32_t now = tick::now();
    const int count = effectiveTileCount();
    if (!isReportView()) {
        const PresentationFlags& flags = host.presentationFlags();
        const LiveTileOptions options{settings.FlashWhenRecordingStarted != 0, staleAfterMs(),
                                      wallSilentMs(), dpiScale(), alarmFlashOn};
        for (int k = 0; k < count; ++k) {
            const TileEntry& entry = settings.LiveViewItem[k];
            const int service = slotOf(entry);
            // One reused copy per tile gives Paint a consistent snapshot of the slot.
            slots.copyLive(service, paintCopy);
            // Called before Paint, so a tile switched to another service resets its peak meter
            // before drawing.
            liveTiles[k]->showService(service);
            // The stamp passed to clearRecordingStamp is the one the tile saw in its copy, not a
            // newer one.
            if (liveTiles[k]->Paint(dc, toPixelRect(entry.rect), entry.selected != 0,
                                    flags.meterScaleMode.load(), flags.absoluteUnits.load() != 0,
                                    paintCopy, now, options, alarmMarkFor(service)))
                slots.clearRecordingStamp(service, paintCopy.recordingStartTick);
        }
        return;
    }
    const ReportViewOptions options = reportOptions();
    // All report tiles receive the same count of visible report tiles.
    const int reportCount = ::effectiveTileCount(reportViewTileCount(settings));
    for (int k = 0; k < count; ++k) {
        const TileEntry& entry = settings.LiveViewItemRV[k];
        const int service = slotOf(entry);
        slots.copyLive(service, paintCopy);
        const ReportTile::PaintResult result =
            reportTiles[k]->paint(dc, toPixelRect(entry.rect), entry.selected != 0, paintCopy, now,
                                  options, reportCount, alarmMarkFor(service), alarmFlashOn);
        if (result.clearRecordingStamp)
            slots.clearRecordingStamp(service, result.seenStamp);
    }
}

// ---- Report lists ----

ReportViewOptions CLiveViewer::reportOptions() const {
    ReportViewOptions o;
    o.serviceMeterMode = effectiveServiceMeterMode(settings.ServiceMeterMode);
    o.displayIntegrated = settings.ReportViewDisplayIntegrated != 0;
    o.handleMmlMsl = settings.ReportViewDisplayHandleMMLMSL != 0;
    o.flashWhenRecordingStarted = settings.FlashWhenRecordingStarted != 0;
    o.colorOKBack = static_cast<ColorRef>(settings.colorOKBack);
    o.colorOKLabel = static_cast<ColorRef>(settings.colorOKLabel);
    o.colorErrorBack = static_cast<ColorRef>(settings.colorErrorBack);
    o.colorErrorLabel = static_cast<ColorRef>(settings.colorErrorLabel);
    o.staleAfterMs = staleAfterMs();
    o.feedSilentMs = wallSilentMs();
    return o;
}

ReportCell CLiveViewer::reportCell(int tileIndex, int row, int column) const {
    // An index outside the table yields an empty cell.
    if (tileIndex < 0 || tileIndex >= kTileCount)
        return {};
    const int service = slotOf(settings.LiveViewItemRV[tileIndex]);
    // The options are rebuilt from the settings on every cell request.
    return ::reportCell(slots, service, row, column, reportOptions());
}

void CLiveViewer::reportListChanging(int serviceIndex) {
    // Queued, so the handler runs later in this widget's event loop, not inside the calling
    // thread.
    QMetaObject::invokeMethod(
        this, [this, serviceIndex] { onReportListChanging(serviceIndex); }, Qt::QueuedConnection);
}

void CLiveViewer::reportListChanged(int serviceIndex) {
    QMetaObject::invokeMethod(
        this, [this, serviceIndex] { onReportListChanged(serviceIndex); }, Qt::QueuedConnection);
}

void CLiveViewer::playNotifySound() {
    // The sound setting is checked in the calling thread; nothing is posted when it is off.
    if (!host.endpoint().settings().playSoundOnNewRecording())
        return;
    QMetaObject::invokeMethod(
        this, [this] { host.playNotifySound(); }, Qt::QueuedConnection);
}

// Rows are read under the slot's lock, so a repaint during a change is safe:
// the refresh timer runs on undisturbed.
void CLiveViewer::onReportListChanging(int) {}

// The change shows at once (the header's first flash phase included); the
// timer is not pushed back, so frequent events cannot starve the repaint.
void CLiveViewer::onReportListChanged(int serviceIndex) {
    // Every report tile that shows this service is refreshed with force, even in the live view; a
    // repaint follows only in the report view.
    for (int k = 0; k < kTileCount; ++k)
        if (slotOf(settings.LiveViewItemRV[k]) == serviceIndex)
            refreshReportList(k, serviceIndex, true);
    if (isReportView())
        update();
}

void CLiveViewer::deleteAllReportResults() {
    // Only a Yes answer deletes anything.
    if (msgbox::ask(this, "Are you sure to Delete all Report results?", kApplicationTitle) !=
        msgbox::Answer::Yes)
        return;
    results->deleteAll();
    // The lists are forced to their new row counts, and the tile selection is cleared.
    refreshReportLists(true);
    selectTile(-1);
}
