#pragma once

#include "core/settings/ViewerSettings.h"

#include <QGroupBox>
#include <QList>

#include <functional>

class QCheckBox;
class QLineEdit;

// The "Loudness log" group of the Preferences dialog: LogEnabled,
// LogDatabase, LogDetailDays and LogKeepDays. The log takes them at the next
// start of the program.
class LogPreferencesGroup : public QGroupBox {
    Q_OBJECT
  public:
    // Control ids (object names), after the template's.
    enum ControlId { IdEnabled = 1100, IdDatabase = 1101, IdDetailDays = 1102, IdKeepDays = 1103 };

    // `toPixels` maps a rectangle in dialog units to pixels.
    LogPreferencesGroup(QWidget* parent, const std::function<QRect(const QRect&)>& toPixels);

    void showValues(const CViewerSettings& settings);
    // False, with a text for the user, when a value cannot be taken: a
    // password in the database text, days out of range.
    bool check(QString& problem) const;
    void storeValues(CViewerSettings& settings) const;
    // The controls that take the focus with Tab, in order.
    QList<QWidget*> tabStops() const;

    // Where the group sits in the dialog, in dialog units.
    static QRect templateRect() { return QRect(270, 76, 152, 82); }

  private:
    QCheckBox* enabled_;
    QLineEdit* database_;
    QLineEdit* detailDays_;
    QLineEdit* keepDays_;
};
