#include "viewer/wall/ScreenMonitors.h"

#include <QGuiApplication>
#include <QScreen>

void enumerateMonitors(MonitorList& list) {
    list.count = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // QRect's right() and bottom() are inclusive; the list's are not.
        const ScreenRect rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        list.add(screen, rect, screen->name().toStdString());
    }
}
