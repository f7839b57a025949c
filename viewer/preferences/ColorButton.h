#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QString>

#include <cstdint>

// Colours of the settings record are 0x00BBGGRR.
QColor colorFromBgr(std::int32_t bgr);
std::int32_t bgrFromColor(const QColor& color);

struct NamedColor {
    QString name;
    QColor color;
};

// The 140 named web colours: black first, then the other greys from dark to
// light, then the rest by hue and lightness.
const QList<NamedColor>& webColors();

// A colour-picker button: shows its text over a bar of its current colour;
// a click opens a pop-up palette of named colours with an optional "Other"
// entry that opens the full colour dialog. After the user has chosen a
// colour, colorChosen() tells the owner.
class ColorPickerButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ColorPickerButton(const QString& text, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void setColors(const QList<NamedColor>& colors) { colors_ = colors; }
    void setColumnsNumber(int columns) { columns_ = columns > 0 ? columns : 1; }
    int columnsNumber() const { return columns_; }
    // Adds an entry with `label` below the palette that opens the full colour dialog.
    void enableOtherButton(const QString& label) { otherLabel_ = label; }

    // Opens the palette below the button; its cells are buttons named by
    // their colour names, the "Other" entry is named "other".
    void showPalette();
    QFrame* palettePopup() const { return popup_; }

  signals:
    void colorChosen();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void buildPopup();
    void choose(const QColor& color);
    void chooseOther();

    QColor color_ = Qt::black;
    QList<NamedColor> colors_;
    int columns_ = 14;
    QString otherLabel_;
    QFrame* popup_ = nullptr;
};

// A plain push button whose face and text colours are set by its owner.
class ColoredButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ColoredButton(const QString& text, QWidget* parent = nullptr);

    QColor faceColor() const { return face_; }
    QColor textColor() const { return text_; }
    // With `repaintNow` a visible button is repainted before this returns.
    void setFaceColor(const QColor& color, bool repaintNow = true);
    void setTextColor(const QColor& color) { text_ = color; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor face_ = Qt::lightGray;
    QColor text_ = Qt::black;
};
