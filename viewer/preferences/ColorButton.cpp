/*
 * Converts between the settings record's 0x00BBGGRR integers and QColor, builds the ordered list
 * of named web colours once, and implements two push buttons. ColorPickerButton rebuilds a pop-up
 * grid of ColorCell buttons each time it is clicked. A cell click, or an accepted full colour
 * dialog opened from the optional extra entry, goes through choose(), which closes the pop-up,
 * stores the colour and emits colorChosen(). ColoredButton only paints a Windows-style bevel
 * filled with its face colour, with its text in its text colour.
 */
#include "viewer/preferences/ColorButton.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <qdrawutil.h>

#include <algorithm>

// Red sits in the low byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33; the top byte is
// ignored.
QColor colorFromBgr(std::int32_t bgr) {
    const auto v = static_cast<std::uint32_t>(bgr);
    return QColor(static_cast<int>(v & 0xFFu), static_cast<int>((v >> 8) & 0xFFu),
                  static_cast<int>((v >> 16) & 0xFFu));
}

std::int32_t bgrFromColor(const QColor& color) {
    // The colour goes through toRgb() first, so a colour held in another spec still yields its RGB
    // channels; alpha is dropped and the top byte stays 0.
    const QColor rgb = color.toRgb();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rgb.red()) |
                                     static_cast<std::uint32_t>(rgb.green()) << 8 |
                                     static_cast<std::uint32_t>(rgb.blue()) << 16);
}

namespace {

QList<NamedColor> buildWebColors() {
    QList<NamedColor> greys;
    QList<NamedColor> hues;
    // Colours with zero saturation go to the grey list and the rest to the hue list, so hue is
    // only compared among colours that have one.
    for (const QString& name : QColor::colorNames()) {
        // The "grey" spellings repeat the "gray" ones; transparent is no colour.
        if (name == u"transparent" || name.contains(u"grey"))
            continue;
        const QColor color(name);
        (color.hsvSaturation() == 0 ? greys : hues).append({name, color});
    }
    // Greys run from dark to light by HSV value.
    std::sort(greys.begin(), greys.end(), [](const NamedColor& a, const NamedColor& b) {
        return a.color.value() < b.color.value();
    });
    // Hues are ordered by hue angle, then lightness, then name, so one colour known under two
    // names still gets a fixed order.
    std::sort(hues.begin(), hues.end(), [](const NamedColor& a, const NamedColor& b) {
        if (a.color.hsvHue() != b.color.hsvHue())
            return a.color.hsvHue() < b.color.hsvHue();
        if (a.color.lightness() != b.color.lightness())
            return a.color.lightness() < b.color.lightness();
        return a.name < b.name;
    });
    return greys + hues;
}

// One cell of the palette: a framed square of its colour.
class ColorCell : public QAbstractButton {
  public:
    // The cell is named and tipped by its colour name so it can be found by that name; NoFocus
    // keeps Tab out of the pop-up grid.
    ColorCell(const NamedColor& named, bool current, QWidget* parent)
        : QAbstractButton(parent), color_(named.color), current_(current) {
        setObjectName(named.name);
        setToolTip(named.name);
        setFixedSize(16, 16);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The 2 px ring around the swatch shows the highlight colour for the current colour and
        // for the cell under the mouse; otherwise it stays clear.
        const bool marked = current_ || underMouse();
        p.fillRect(rect(), marked ? palette().color(QPalette::Highlight) : Qt::transparent);
        const QRect swatch = rect().adjusted(2, 2, -2, -2);
        p.fillRect(swatch, color_);
        p.setPen(palette().color(QPalette::Dark));
        // The frame is shrunk by one pixel because drawRect with a 1 px pen reaches one pixel past
        // the right and bottom edges.
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    // Entering and leaving repaint the cell so the hover ring follows the mouse.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

  private:
    QColor color_;
    bool current_;
};

} // namespace

const QList<NamedColor>& webColors() {
    // The list is built once, on the first call, and shared by every caller.
    static const QList<NamedColor> colors = buildWebColors();
    return colors;
}

ColorPickerButton::ColorPickerButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    connect(this, &QPushButton::clicked, this, &ColorPickerButton::showPalette);
}

void ColorPickerButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ColorPickerButton::buildPopup() {
    // The pop-up is rebuilt on each opening, so its cells mark the colour that is current at that
    // moment and pick up later changes to the colours, columns or Other label.
    delete popup_;
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setFont(font()); // a window does not inherit its owner's font
    popup_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout(popup_);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(0);
    for (qsizetype i = 0; i < colors_.size(); ++i) {
        const NamedColor& named = colors_[i];
        // Cells fill rows of columns_ each: with 14 columns, cell 15 goes to row 1, column 1.
        auto* cell = new ColorCell(named, named.color == color_, popup_);
        // The colour is captured by value, so the slot keeps it even if colors_ changes later.
        connect(cell, &QAbstractButton::clicked, this, [this, c = named.color] { choose(c); });
        grid->addWidget(cell, static_cast<int>(i / columns_), static_cast<int>(i % columns_));
    }
    if (!otherLabel_.isEmpty()) {
        auto* other = new QPushButton(otherLabel_, popup_);
        other->setObjectName(QStringLiteral("other"));
        other->setAutoDefault(false);
        connect(other, &QPushButton::clicked, this, &ColorPickerButton::chooseOther);
        // The entry takes the first row after the cells, rounding up: 30 colours in 14 columns
        // fill rows 0 to 2, so it goes on row 3, across all columns.
        const int rows = static_cast<int>((colors_.size() + columns_ - 1) / columns_);
        grid->addWidget(other, rows, 0, 1, columns_);
    }
}

void ColorPickerButton::showPalette() {
    buildPopup();
    // The pop-up is sized before it is placed, so its width and height are known for the screen
    // checks.
    popup_->adjustSize();
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        // Keep the pop-up on the screen of the button.
        const QRect area = s->availableGeometry();
        // The upper bound is kept at least area.left() because std::clamp needs low <= high when
        // the pop-up is wider than the screen.
        pos.setX(std::clamp(pos.x(), area.left(),
                            std::max(area.left(), area.right() - popup_->width())));
        // When the pop-up would run past the bottom of the screen, it opens above the button
        // instead.
        if (pos.y() + popup_->height() > area.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - popup_->height());
    }
    popup_->move(pos);
    popup_->show();
}

void ColorPickerButton::choose(const QColor& color) {
    if (popup_)
        popup_->hide();
    setColor(color);
    emit colorChosen();
}

void ColorPickerButton::chooseOther() {
    // The pop-up is hidden before the modal dialog opens.
    if (popup_)
        popup_->hide();
    QColorDialog dialog(color_, this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // Only an accepted dialog changes the colour and emits colorChosen(); cancelling leaves
    // everything as it was.
    if (dialog.exec() == QDialog::Accepted)
        choose(dialog.selectedColor());
}

void ColorPickerButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The style draws the button face without its text; the text is drawn further down, at a spot
    // of its own.
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);

    // A drop-down arrow at the right, the text over a bar of the colour.
    QRect inner = rect().adjusted(4, 2, -4, -3);
    // While pressed, the content shifts by one pixel, as a standard button's does.
    if (isDown())
        inner.translate(1, 1);
    constexpr int kArrowWidth = 7;
    constexpr int kBarHeight = 4;
    QStyleOption arrow(opt);
    arrow.rect = QRect(inner.right() - kArrowWidth + 1, inner.center().y() - 3, kArrowWidth, 7);
    p.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);

    // The body is the inner area less the arrow and a 2 px gap. The bar takes the body's bottom 4
    // px, and the text is centred in the space above it, 1 px clear of the bar.
    const QRect body = inner.adjusted(0, 0, -(kArrowWidth + 2), 0);
    const QRect bar(body.left(), body.bottom() - kBarHeight + 1, body.width(), kBarHeight);
    const QColor textColor =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    p.fillRect(bar, color_);
    QColor frame = textColor;
    frame.setAlpha(160); // visible around both dark and light colours
    p.setPen(frame);
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    p.setPen(textColor);
    p.drawText(body.adjusted(0, 0, 0, -(kBarHeight + 1)), Qt::AlignCenter, text());
}

ColoredButton::ColoredButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void ColoredButton::setFaceColor(const QColor& color, bool repaintNow) {
    face_ = color;
    // repaint() paints at once, while update() only schedules a paint for the event loop.
    if (repaintNow)
        repaint();
    else
        update();
}

void ColoredButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QBrush fill(face_);
    // A Windows-style bevel, sunken while pressed, filled with the face colour instead of the
    // palette's button colour.
    qDrawWinButton(&p, rect(), palette(), isDown(), &fill);
    QRect textRect = rect().adjusted(2, 2, -2, -2);
    if (isDown())
        textRect.translate(1, 1);
    p.setPen(text_);
    p.drawText(textRect, Qt::AlignCenter, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus rectangle sits 3 px inside the edge, within the bevel.
        focus.rect = rect().adjusted(3, 3, -3, -3);
        focus.backgroundColor = face_;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}
