/*
 * A label that asks the reception endpoint every 500 ms whether to show a waiting reason, and
 * hides while networkWaitText returns nothing. It paints its own single line, cut to the width it
 * is given. Both size hints report width 0, so a long reason never widens the window.
 */
#include "viewer/app/NetworkWaitStrip.h"

#include "core/reception/ReceptionEndpoint.h"
#include "core/settings/ViewerSettings.h"
#include "viewer/wall/ViewerHost.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

NetworkWaitStrip::NetworkWaitStrip(ViewerHost& host, QWidget* parent)
    : QLabel(parent), host_(host), timer_(new QTimer(this)) {
    setObjectName("networkWaitStrip");
    // One line: wrapped, a long reason once took half the wall; at its full
    // width it once widened the window past the screen.
    setWordWrap(false);
    setMargin(6);
    // Ignored horizontally: the layout gives the strip whatever width is free and disregards its
    // hints.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Without auto-fill, the Window colour set below would not paint the strip's background.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(120, 90, 0));
    p.setColor(QPalette::WindowText, QColor(255, 255, 255));
    setPalette(p);
    hide();
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &NetworkWaitStrip::refresh);
    timer_->start();
    // The first check runs now, so the strip is right before the first tick, half a second later.
    refresh();
}

void NetworkWaitStrip::refresh() {
    const std::string text =
        networkWaitText(host_.endpoint().isOpen(), host_.endpoint().lastOpenFailure());
    if (text.empty()) {
        hide();
        return;
    }
    const QString full = QString::fromStdString(text);
    // setText runs only on a change, so the label and its tool tip are not reset on every tick
    // while the reason stays the same.
    if (full != this->text()) {
        setText(full);
        setToolTip(full);
    }
    show();
}

int NetworkWaitStrip::lineHeight() const {
    // With a font 16 px high and a margin of 6, the strip is 16 + 12 = 28 px high.
    return fontMetrics().height() + 2 * margin();
}

QSize NetworkWaitStrip::sizeHint() const {
    return {0, lineHeight()};
}

QSize NetworkWaitStrip::minimumSizeHint() const {
    return {0, lineHeight()};
}

QString NetworkWaitStrip::shownText() const {
    // The clamp keeps the width at 0 or more on a very narrow strip. For a 300 px contents rect,
    // the text is cut to 300 − 12 = 288 px.
    return fontMetrics().elidedText(text(), Qt::ElideRight,
                                    std::max(0, contentsRect().width() - 2 * margin()));
}

// Painted here instead of by QLabel, which would clip the full text rather than end it with "…".
void NetworkWaitStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect().adjusted(margin(), 0, -margin(), 0),
                     Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
