// The viewer's commands: view switch, tile selection, the context menu, the
// tile count and the service assignment.
#include "viewer/wall/LiveViewer.h"

#include "viewer/wall/TileGrid.h"
#include "viewer/wall/ViewerHost.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

struct ItemsCommand {
    int id;
    int count;
    const char* text;
};
constexpr ItemsCommand kItemsCommands[] = {
    {cmd::kItems1, 1, "1"},    {cmd::kItems2, 2, "2"},    {cmd::kItems3, 3, "3"},
    {cmd::kItems4, 4, "4"},    {cmd::kItems9, 9, "9"},    {cmd::kItems12, 12, "12"},
    {cmd::kItems16, 16, "16"}, {cmd::kItems32, 32, "32"},
};

const ItemsCommand* itemsCommand(int id) {
    for (const ItemsCommand& c : kItemsCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The menu bar's look: the frame's dark palette (the viewer's own palette has
// the light list colours).
void styleLikeMainMenus(QMenu& menu) {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    menu.setPalette(p);
}

// The command id rides on the action, so state handlers can find it.
QAction* addCommand(QMenu& menu, const QString& text, int id) {
    QAction* action = menu.addAction(text);
    action->setData(id);
    return action;
}

} // namespace

bool CLiveViewer::onCommand(int id) {
    if (const ItemsCommand* c = itemsCommand(id)) {
        setTileCount(c->count);
        return true;
    }
    if (id >= cmd::kAssignServiceFirst && id <= cmd::kAssignServiceLast) {
        assignService(id);
        return true;
    }
    switch (id) {
    case cmd::kLiveViewer:
    case cmd::kReportViewer:
        settings.ActView = id == cmd::kReportViewer ? 1 : 0;
        applyView();
        return true;
    case cmd::kToggleFullscreen:
        return true; // F12 itself toggles, in the key filter
    case cmd::kDeleteAllReportResults:
        deleteAllReportResults();
        return true;
    case cmd::kAcknowledgeAllAlarms:
        acknowledgeAllAlarms();
        return true;
    case cmd::kMuteAlarmSound:
        toggleAlarmMute();
        return true;
    default:
        return false;
    }
}

bool CLiveViewer::updateCommand(int id, CommandState& state) {
    if (id == cmd::kLiveViewer || id == cmd::kReportViewer) {
        state.checked = (id == cmd::kReportViewer) == isReportView();
        return true;
    }
    if (const ItemsCommand* c = itemsCommand(id)) {
        // The count the view shows: the report view follows the live count
        // unless the views are set to differ.
        const int own =
            isReportView() ? reportViewTileCount(settings) : settings.TotLiveViewerItems;
        state.checked = own == c->count;
        if (c->count == 32)
            state.enabled = settings.UseMultipleMonitors != 0;
        return true;
    }
    if (id >= cmd::kAssignServiceFirst && id <= cmd::kAssignServiceLast) {
        state.enabled = true;
        return true;
    }
    if (id == cmd::kAcknowledgeAllAlarms) {
        state.enabled = host.wallAlarms() && alarms.anyUnacknowledged();
        return true;
    }
    if (id == cmd::kMuteAlarmSound) {
        state.enabled = host.wallAlarms() != nullptr;
        state.checked = isAlarmSoundMuted();
        return true;
    }
    return false;
}

void CLiveViewer::selectTile(int index) {
    if (index >= 0)
        selectedAlarmId = 0; // one selection at a time: a tile or a strip line
    for (int k = 0; k < kTileCount; ++k)
        currentTable()[k].selected = k == index ? 1 : 0;
    update();
}

int CLiveViewer::selectedTile() const {
    const auto& table = currentTable();
    for (int k = 0; k < kTileCount; ++k)
        if (table[k].selected)
            return k;
    return -1;
}

int CLiveViewer::hitTestTile(int x, int y) const {
    std::array<TileRect, kTileCount> rects;
    const auto& table = currentTable();
    const int count = effectiveTileCount();
    for (int k = 0; k < count; ++k)
        rects[k] = table[k].rect;
    return tilegrid::hitTest(rects.data(), count, x, y);
}

void CLiveViewer::setTileCount(int n) {
    refreshTimer.stop();
    const bool shared = settings.bUseDifferentRemoteViewerSettings == 0;
    if (isReportView()) {
        settings.TotLiveViewerItemsRV = n;
        if (shared)
            settings.TotLiveViewerItems = n;
    } else {
        settings.TotLiveViewerItems = n;
        if (shared)
            settings.TotLiveViewerItemsRV = n;
    }
    selectTile(-1);
    showReportLists(n);
    if (isReportView())
        refreshReportLists(true);
    startRefreshTimer();
    update();
}

void CLiveViewer::assignService(int id) {
    const int service = id - cmd::kAssignServiceFirst;
    auto& table = currentTable();
    int k = 0;
    while (k < kTileCount && !table[k].selected)
        ++k;
    if (k == kTileCount)
        return;
    if (isReportView()) {
        settings.LiveViewItemRV[k].serviceIndex = service;
        if (settings.bUseDifferentRemoteViewerSettings == 0)
            settings.LiveViewItem[k].serviceIndex = service;
    } else {
        settings.LiveViewItem[k].serviceIndex = service;
    }
    refreshReportList(k, slotOf(settings.LiveViewItemRV[k]), true);
    selectTile(-1);
    update();
    host.saveSettings();
}

std::unique_ptr<QMenu> CLiveViewer::buildContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setTitle("LiveView");
    styleLikeMainMenus(*menu);
    QMenu* items = menu->addMenu("Number of Items");
    for (const ItemsCommand& c : kItemsCommands)
        addCommand(*items, c.text, c.id);
    menu->addSeparator();

    QMenu* services = new QMenu("Remote Live Viewer", menu.get());
    for (int k = 0; k < SlotTable::kSlotCount; ++k) {
        const std::string name =
            slots.read(k, [](const ServiceSlot& slot) { return slot.serviceName; });
        // As the tiles decode it; "&" is doubled so it shows instead of
        // marking a mnemonic.
        QString shown = reportText(name);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        addCommand(*services, QString("%1. %2").arg(k + 1).arg(shown),
                   cmd::kAssignServiceFirst + k);
    }
    menu->addMenu(services);
    if (isReportView()) {
        menu->addSeparator();
        addCommand(*menu, "Delete All Report Results", cmd::kDeleteAllReportResults);
    }
    // Full screen has no menu bar: the alarm commands are here too.
    if (host.wallAlarms()) {
        menu->addSeparator();
        addCommand(*menu, "Acknowledge All Alarms", cmd::kAcknowledgeAllAlarms);
        addCommand(*menu, "Mute Alarm Sound for 10 Minutes", cmd::kMuteAlarmSound);
    }

    // Command states, descending into the submenus; items without a handler stay enabled.
    std::function<void(QMenu&)> applyStates = [&](QMenu& m) {
        for (QAction* action : m.actions()) {
            if (action->menu()) {
                // Submenus are windows of their own: they take no palette by parent.
                action->menu()->setPalette(m.palette());
                applyStates(*action->menu());
                continue;
            }
            if (action->isSeparator())
                continue;
            const int id = action->data().toInt();
            CommandState state;
            if (updateCommand(id, state)) {
                action->setEnabled(state.enabled);
                action->setCheckable(state.checked || itemsCommand(id) ||
                                     id == cmd::kMuteAlarmSound);
                action->setChecked(state.checked);
            }
            connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
        }
    };
    applyStates(*menu);
    return menu;
}

void CLiveViewer::contextMenuEvent(QContextMenuEvent* event) {
    // The Menu key: the menu of the selected tile, wherever the pointer is.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        showTileMenuFromKeyboard();
        return;
    }
    // The hit test sees the point shifted by the sunken border, as the window
    // rectangle starts at minus the border width in client coordinates.
    const QPoint p = event->pos();
    const int border = isFullScreen() ? 0 : kSunkenEdgeWidth;
    const QRect outer(-border, -border, width() + 2 * border, height() + 2 * border);
    if (p.x() >= outer.left() && p.x() <= outer.right() + 1 && p.y() >= outer.top() &&
        p.y() <= outer.bottom() + 1)
        selectTile(hitTestTile(p.x() + border, p.y() + border));
    std::unique_ptr<QMenu> menu = buildContextMenu();
    menu->exec(event->globalPos());
}

void CLiveViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && handleAlarmClick(event->pos())) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        selectTile(-1);
        selectedAlarmId = 0;
    }
    QWidget::mousePressEvent(event);
}

void CLiveViewer::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The context menu takes the focus while it is open; its selection stays.
    if (event->reason() != Qt::PopupFocusReason)
        selectTile(-1);
}
