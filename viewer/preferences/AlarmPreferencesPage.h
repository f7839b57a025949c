#pragma once

#include "core/alarms/AlarmSettings.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The "Alarms" page of the Preferences dialog: every setting of the alarm
// engine (section "ServiceAlarms"). It shows a copy of the settings and
// gives the edited copy back on "OK"; saving and applying them is the
// caller's job.
class AlarmPreferencesPage : public QWidget {
    Q_OBJECT
  public:
    // Control ids (object names), after the loudness log group's. The rows
    // of the rules, the thresholds and the per-service rules add the index
    // of their rule (AlarmRule order) or threshold.
    enum ControlId {
        IdEnabled = 1200,
        IdSound = 1201,
        IdService = 1202,
        IdTolerance = 1203,
        IdCommand = 1204,
        IdBrowse = 1205,
        IdCommandSeconds = 1206,
        IdThreshold = 1210, // + 0 to 3: beyond, silence momentary, silence channel, peak
        IdRuleEnabled = 1220,
        IdRuleLevel = 1230,
        IdRaise = 1240,
        IdClear = 1250,
        IdServiceRuleOff = 1260,
    };
    static constexpr int kThresholds = 4;

    // Asks for the program to run; returns its path or an empty text when
    // the user gave up. Replaced in tests.
    using ChooseProgram = std::function<QString(QWidget* parent, const QString& current)>;

    // `toPixels` maps a rectangle in dialog units to pixels.
    AlarmPreferencesPage(QWidget* parent, const std::function<QRect(const QRect&)>& toPixels);

    void showValues(const AlarmSettings& settings);
    // The settings as the page shows them. False, with a text for the user
    // and the field that holds the value, when a value cannot be taken; a
    // per-service value is refused with its service shown.
    bool check(AlarmSettings& out, QString& problem, QLineEdit*& field);
    // The controls that take the focus with Tab, in order.
    QList<QWidget*> tabStops() const;
    void setChooseProgram(ChooseProgram choose) { chooseProgram_ = std::move(choose); }

    // The room the page needs, in dialog units.
    static QSize templateSize() { return QSize(429, 216); }

  private:
    struct RuleRow {
        QCheckBox* enabled = nullptr;
        QComboBox* level = nullptr; // none for loudness: its two stages are fixed
        QLineEdit* raise = nullptr; // no delays for programme: latched
        QLineEdit* clear = nullptr;
    };
    using Place = std::function<void(QWidget*, int, int, int, int)>;

    void createRules(const Place& place);
    void createThresholds(const Place& place);
    void createServices(const Place& place);
    void createCommand(const Place& place);
    void showService(int index);
    void keepService(int index);
    void browse();
    bool checkRules(AlarmSettings& out, QString& problem, QLineEdit*& field) const;
    bool checkThresholds(AlarmSettings& out, QString& problem, QLineEdit*& field) const;
    bool checkServices(AlarmSettings& out, QString& problem, QLineEdit*& field);
    bool checkCommand(AlarmSettings& out, QString& problem, QLineEdit*& field) const;

    QCheckBox* enabled_;
    std::array<RuleRow, kAlarmRuleCount> rules_;
    std::array<QLineEdit*, kThresholds> thresholds_{};
    QComboBox* service_ = nullptr;
    std::array<QCheckBox*, kAlarmRuleCount> serviceRuleOff_{};
    QLineEdit* tolerance_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QLineEdit* command_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLineEdit* commandSeconds_ = nullptr;
    ChooseProgram chooseProgram_;

    // What the page edits of each service, kept while another is shown.
    std::array<std::uint8_t, AlarmSettings::kServices> serviceRulesOff_{};
    std::array<QString, AlarmSettings::kServices> serviceTolerance_;
    int shownService_ = 0;
    AlarmSettings shown_; // what no field edits (the loudness level, programme delays)
};
