#pragma once

#include <QLabel>

#include <string>

class ViewerHost;
class QTimer;

// A strip across the top of the wall while the socket cannot be opened (the
// network is not up yet, the port is held, the address names no interface):
// "waiting for the network: <why>". The receive thread keeps trying every
// few seconds and the strip goes once the socket is open; no box waits for
// anyone at start-up. The strip is one line high whatever the reason's
// length: the line is cut with "…" to the width it has (the whole text is
// its tool tip), and it never asks the window for more width.
class NetworkWaitStrip final : public QLabel {
    Q_OBJECT
  public:
    NetworkWaitStrip(ViewerHost& host, QWidget* parent);

    // Looks at the endpoint now (the timer does it twice a second).
    void refresh();
    // The line as drawn at the strip's width: text() itself or its cut start.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int lineHeight() const;

    ViewerHost& host_;
    QTimer* timer_ = nullptr;
};
