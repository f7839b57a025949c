/*
 * Builds the loudness-log group box on the Preferences dialog's General page and moves four log
 * settings between CViewerSettings and its controls. The owner calls showValues to fill the fields
 * and check on OK. It calls storeValues only after check has passed, since storeValues itself
 * tests only whether the day fields parse. tabStops gives the owner these controls in the order it
 * chains them for Tab.
 */
#include "viewer/preferences/LogPreferencesGroup.h"

#include "core/loudnesslog/SqlConnection.h"
#include "core/settings/IniSystem.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

namespace {

// Upper limit of both day fields, used by their validators and again by check.
constexpr int kMaxDays = 36500;

// Trims and parses the field; ok turns false for empty or non-numeric text, which a QIntValidator
// still lets the user leave behind.
int daysOf(const QLineEdit* edit, bool& ok) {
    return edit->text().trimmed().toInt(&ok);
}

} // namespace

LogPreferencesGroup::LogPreferencesGroup(QWidget* parent,
                                         const std::function<QRect(const QRect&)>& toPixels)
    : QGroupBox(QStringLiteral("Loudness log"), parent) {
    setObjectName(QStringLiteral("loudnessLogGroup"));
    // The group takes its own place from templateRect, in dialog units like its children.
    setGeometry(toPixels(templateRect()));
    // Children are placed in group coordinates (dialog units from the group's corner).
    auto place = [&](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(toPixels(QRect(x, y, width, height)));
    };
    enabled_ = new QCheckBox(QStringLiteral("Keep a loudness log"), this);
    enabled_->setObjectName(QString::number(IdEnabled));
    place(enabled_, 6, 11, 140, 10);
    auto* databaseLabel = new QLabel(QStringLiteral("Database (empty: Logs folder):"), this);
    place(databaseLabel, 6, 24, 140, 8);
    database_ = new QLineEdit(this);
    database_->setObjectName(QString::number(IdDatabase));
    database_->setPlaceholderText(QStringLiteral("postgresql://user@host/database"));
    database_->setToolTip(
        QStringLiteral("Empty: an SQLite file in the data folder (Logs/loudness.sqlite).\n"
                       "A PostgreSQL URI for a shared log. Put the password in the password\n"
                       "file (PGPASSFILE or ~/.pgpass), never here. Applies at the next start."));
    place(database_, 6, 33, 140, 12);
    auto* detailLabel = new QLabel(QStringLiteral("Seconds kept (days):"), this);
    place(detailLabel, 6, 50, 84, 8);
    detailDays_ = new QLineEdit(this);
    detailDays_->setObjectName(QString::number(IdDetailDays));
    // The validator stops non-digits and over-large numbers while typing but lets an empty or
    // intermediate value stand, so check repeats the range test.
    detailDays_->setValidator(new QIntValidator(1, kMaxDays, detailDays_));
    place(detailDays_, 96, 48, 40, 12);
    auto* keepLabel = new QLabel(QStringLiteral("Minutes, results (days):"), this);
    place(keepLabel, 6, 65, 88, 8);
    keepDays_ = new QLineEdit(this);
    keepDays_->setObjectName(QString::number(IdKeepDays));
    keepDays_->setValidator(new QIntValidator(1, kMaxDays, keepDays_));
    place(keepDays_, 96, 63, 40, 12);
}

void LogPreferencesGroup::showValues(const CViewerSettings& s) {
    enabled_->setChecked(s.LogEnabled != 0);
    database_->setText(QString::fromStdString(s.LogDatabase));
    detailDays_->setText(QString::number(s.LogDetailDays));
    keepDays_->setText(QString::number(s.LogKeepDays));
}

bool LogPreferencesGroup::check(QString& problem) const {
    // The text is tested trimmed, as storeValues stores it; a line break or bracket would not read
    // back from the settings file.
    if (!CIniSystem::valueReadsBack(database_->text().trimmed().toStdString())) {
        problem = QStringLiteral("The loudness log's database text must not contain a line "
                                 "break, \"[\" or \"]\".");
        return false;
    }
    // Any connection text that connectionHasPassword flags is refused, so no password reaches the
    // settings file.
    if (loudnesslog::connectionHasPassword(database_->text().trimmed().toStdString())) {
        problem = QStringLiteral("The loudness log's database text holds a password. Passwords "
                                 "are not stored in the settings: put it in the password file "
                                 "(PGPASSFILE or ~/.pgpass) and remove it here.");
        return false;
    }
    bool detailOk = false, keepOk = false;
    const int detail = daysOf(detailDays_, detailOk), keep = daysOf(keepDays_, keepOk);
    // One message covers both fields: empty, non-numeric, 0 or above kMaxDays in either one.
    if (!detailOk || !keepOk || detail < 1 || keep < 1 || detail > kMaxDays || keep > kMaxDays) {
        problem = QStringLiteral("The loudness log keeps data from 1 to %1 days.").arg(kMaxDays);
        return false;
    }
    // Minute and result data must outlive second data: detail 30 with keep 7 is refused, while 30
    // with 30 passes.
    if (keep < detail) {
        problem = QStringLiteral("The loudness log keeps minutes and results at least as long "
                                 "as seconds.");
        return false;
    }
    return true;
}

void LogPreferencesGroup::storeValues(CViewerSettings& s) const {
    bool ok = false;
    s.LogEnabled = enabled_->isChecked() ? 1 : 0;
    s.LogDatabase = database_->text().trimmed().toStdString();
    // A field that does not parse is skipped and the old setting kept; after a passed check both
    // parse.
    if (const int days = daysOf(detailDays_, ok); ok)
        s.LogDetailDays = days;
    if (const int days = daysOf(keepDays_, ok); ok)
        s.LogKeepDays = days;
}

QList<QWidget*> LogPreferencesGroup::tabStops() const {
    // The dialog chains these in this order after its own fields.
    return {enabled_, database_, detailDays_, keepDays_};
}
