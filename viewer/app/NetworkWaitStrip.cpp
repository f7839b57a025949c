#include "viewer/app/NetworkWaitStrip.h"

#include "core/reception/ReceptionEndpoint.h"
#include "core/settings/ViewerSettings.h"
#include "viewer/wall/ViewerHost.h"

#include <QTimer>

NetworkWaitStrip::NetworkWaitStrip(ViewerHost& host, QWidget* parent)
    : QLabel(parent), host_(host), timer_(new QTimer(this)) {
    setObjectName("networkWaitStrip");
    setWordWrap(true);
    setMargin(6);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(120, 90, 0));
    p.setColor(QPalette::WindowText, QColor(255, 255, 255));
    setPalette(p);
    hide();
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &NetworkWaitStrip::refresh);
    timer_->start();
    refresh();
}

std::string NetworkWaitStrip::waitingText(bool open, const std::string& failure) {
    if (open || failure.empty())
        return {};
    return "waiting for the network: " + failure + " - trying again every few seconds";
}

void NetworkWaitStrip::refresh() {
    const std::string text =
        waitingText(host_.endpoint().isOpen(), host_.endpoint().lastOpenFailure());
    if (text.empty()) {
        hide();
        return;
    }
    setText(QString::fromStdString(text));
    show();
}
