// Full screen over one or all monitors (F12), and the cursor toggle (Tab).
#include "viewer/wall/LiveViewer.h"

#include "viewer/wall/MonitorList.h"
#include "viewer/wall/ScreenMonitors.h"
#include "viewer/wall/ViewerHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>

bool CLiveViewer::isViewerOrChild(QObject* object) const {
    for (QObject* o = object; o; o = o->parent())
        if (o == this)
            return true;
    return false;
}

// Sees key presses meant for the viewer or any of its children before they
// are dispatched; the key then goes on its normal way.
bool CLiveViewer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isViewerOrChild(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F12) {
            // Taken here: an F12 a child leaves unhandled would otherwise come
            // by again on its way to the parents and toggle back.
            if (!key->isAutoRepeat())
                toggleFullScreen();
            return true;
        }
        // Escape leaves full screen as F12 does (and never enters it).
        if (key->key() == Qt::Key_Escape && isFullScreen()) {
            if (!key->isAutoRepeat())
                toggleFullScreen();
            return true;
        }
        if (key->key() == Qt::Key_Tab && isFullScreen() && !key->isAutoRepeat())
            setCursorShown(cursorShown == 0);
        // A report list with the focus keeps its arrows for itself.
        if (watched == this && (handleAlarmKey(*key) || handleSelectionKey(*key)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CLiveViewer::applySunkenEdge(QFrame& edge) {
    // A plain panel: the styled panel of some styles is 1 px whatever its width.
    edge.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    edge.setLineWidth(kSunkenEdgeWidth);
}

// Closing the full-screen window (a window manager's close) brings the
// viewer back into its frame instead of leaving the frame empty.
void CLiveViewer::closeEvent(QCloseEvent* event) {
    if (isFullScreen()) {
        event->ignore();
        toggleFullScreen();
        return;
    }
    QWidget::closeEvent(event);
}

void CLiveViewer::setCursorShown(bool shown) {
    cursorShown = shown ? 1 : 0;
    if (shown)
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
}

void CLiveViewer::toggleFullScreen() {
    paintingEnabled = 0;
    if (!isFullScreen())
        enterFullScreen();
    else
        leaveFullScreen();
    paintingEnabled = 1;
    repaint();
    refreshReportLists(true);
}

void CLiveViewer::enterFullScreen() {
    savedParent = parentWidget();
    MonitorList& monitors = host.monitors();
    enumerateMonitors(monitors);

    ScreenRect target;
    if (settings.UseMultipleMonitors) {
        target = virtualScreenRect(monitors);
    } else {
        const QPoint corner = mapToGlobal(QPoint(0, 0));
        const int index = findMonitorAt(monitors, corner.x(), corner.y());
        if (index >= 0) {
            target = monitors.entries[index].rect;
        } else {
            // The desktop window: the primary monitor.
            const QRect desktop = QGuiApplication::primaryScreen()->geometry();
            target = {desktop.left(), desktop.top(), desktop.right() + 1, desktop.bottom() + 1};
        }
    }
    savedRect = geometry();
    if (auto* frame = qobject_cast<QFrame*>(savedParent.data()))
        frame->setFrameShape(QFrame::NoFrame);
    setParent(nullptr);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setGeometry(target.left, target.top, target.right - target.left, target.bottom - target.top);
    show();
    raise();
    activateWindow();
    setFocus();
    if (cursorShown)
        setCursorShown(false);
}

void CLiveViewer::leaveFullScreen() {
    QWidget* parent = savedParent.data();
    savedParent = nullptr;
    setParent(parent);
    setWindowFlags(Qt::Widget);
    if (auto* frame = qobject_cast<QFrame*>(parent))
        applySunkenEdge(*frame);
    if (parent && parent->layout())
        parent->layout()->addWidget(this);
    if (cursorShown != 1)
        setCursorShown(true);
    setGeometry(savedRect);
    show();
    raise();
    setFocus();
}
