/*
 * Builds the alarm preferences page and moves AlarmSettings into and out of its widgets. The
 * constructor places four group boxes in dialog units through the caller's toPixels, then fills
 * them with default settings. showValues loads a settings value into every widget and keeps it in
 * shown_. The per-service controls show one service at a time: each service's rule-off bits and
 * tolerance text live in serviceRulesOff_ and serviceTolerance_, and keepService writes the
 * widgets back before another service is shown. check starts from shown_, reads the widgets group
 * by group, and stops at the first refused value, reporting its message and the edit to focus.
 */
#include "viewer/preferences/AlarmPreferencesPage.h"

#include "viewer/preferences/FieldChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <string>
#include <tuple>

namespace {

// Rule rows sit at y = 23 + r * 13 inside their group, so rule 2's row is at y 49.
constexpr int kRuleRowStep = 13; // dialog units from one rule's row to the next
// Threshold rows sit at y = 12 + i * 13; the fourth row ends at 51 + 12 = 63, inside the group's
// height of 68.
constexpr int kThresholdStep = 13;

// The thresholds in the order of their ids, with the label the page and the
// messages use.
struct ThresholdField {
    const char* label;
    const char* unit;
    // A member pointer lets one loop read and write any threshold in showValues and
    // checkThresholds.
    float AlarmSettings::*field;
    // The bounds a typed value must fall within; checkThresholds passes them to
    // fieldcheck::alarmNumber.
    AlarmSettings::Range range;
};
// Entry i is row i of the Thresholds group and the edit with id IdThreshold + i.
const ThresholdField kThresholdFields[AlarmPreferencesPage::kThresholds] = {
    {"Loudness alarm: beyond the warning by", "LU", &AlarmSettings::loudnessAlarmBeyondLU,
     AlarmSettings::kBeyondRange},
    {"Silence: momentary loudness at or below", "LUFS", &AlarmSettings::silenceMomentaryLUFS,
     AlarmSettings::kSilenceRange},
    {"Silence: every channel at or below", "dB", &AlarmSettings::silenceChannelDB,
     AlarmSettings::kSilenceRange},
    {"Peak: a channel at or above", "dB", &AlarmSettings::peakChannelDB, AlarmSettings::kPeakRange},
};

// The loudness rule has two fixed stages (no level of its own); a programme
// alarm is latched until acknowledged (no delays); no-data is one alarm for
// the whole system (nothing to turn off per service).
bool hasLevel(AlarmRule rule) {
    return rule != AlarmRule::Loudness;
}
bool hasDelays(AlarmRule rule) {
    return rule != AlarmRule::Programme;
}
bool isPerService(AlarmRule rule) {
    return rule != AlarmRule::NoData;
}

QString nameOf(AlarmRule rule) {
    const std::string_view name = ruleName(rule);
    // ruleName gives a view that need not end in a NUL, so its length is passed explicitly.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString numberText(float value) {
    // Promoted to double and printed with six significant digits, so 0.1f shows as "0.1" rather
    // than its full float expansion.
    return QString::number(static_cast<double>(value));
}

QLineEdit* makeEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    // The control's numeric id is its object name, the same scheme the checkboxes, combos and
    // button use.
    edit->setObjectName(QString::number(id));
    return edit;
}

QLabel* makeLabel(QWidget* parent, const char* text) {
    return new QLabel(QString::fromUtf8(text), parent);
}

// Places the children of `group` in dialog units from the group's corner.
std::function<void(QWidget*, int, int, int, int)>
placerFor(const std::function<QRect(const QRect&)>& toPixels) {
    // toPixels is copied into the lambda, so the placer does not depend on the caller's reference
    // staying alive.
    return [toPixels](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(toPixels(QRect(x, y, width, height)));
    };
}

std::string text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

AlarmPreferencesPage::AlarmPreferencesPage(QWidget* parent,
                                           const std::function<QRect(const QRect&)>& toPixels)
    : QWidget(parent) {
    setObjectName(QStringLiteral("alarmsPage"));
    const Place place = placerFor(toPixels);
    enabled_ = new QCheckBox(QStringLiteral("Raise alarms"), this);
    enabled_->setObjectName(QString::number(IdEnabled));
    enabled_->setToolTip(QStringLiteral("Off: no rule raises an alarm; the settings below stay."));
    place(enabled_, 7, 6, 120, 10);
    createRules(place);
    createThresholds(place);
    createServices(place);
    createCommand(place);
    chooseProgram_ = [](QWidget* owner, const QString& current) {
        return QFileDialog::getOpenFileName(
            owner, QStringLiteral("Program to run on raise and clear"), current);
    };
    // Fills every widget and sets shown_ to the defaults, so check works even before real settings
    // are shown.
    showValues(AlarmSettings{});
}

void AlarmPreferencesPage::createRules(const Place& place) {
    auto* group = new QGroupBox(QStringLiteral("Rules"), this);
    place(group, 7, 20, 252, 118);
    place(makeLabel(group, "Rule"), 8, 11, 60, 8);
    place(makeLabel(group, "Level"), 76, 11, 48, 8);
    place(makeLabel(group, "Raise after (s)"), 130, 11, 52, 8);
    place(makeLabel(group, "Clear after (s)"), 184, 11, 52, 8);
    for (int r = 0; r < kAlarmRuleCount; ++r) {
        const auto rule = static_cast<AlarmRule>(r);
        const int y = 23 + r * kRuleRowStep;
        RuleRow& row = rules_[r];
        row.enabled = new QCheckBox(nameOf(rule), group);
        row.enabled->setObjectName(QString::number(IdRuleEnabled + r));
        place(row.enabled, 8, y, 64, 10);
        // The loudness rule gets a fixed label instead of a combo; row.level is left unset, and
        // showValues, checkRules and tabStops test it before use.
        if (hasLevel(rule)) {
            row.level = new QComboBox(group);
            row.level->setObjectName(QString::number(IdRuleLevel + r));
            // showValues and checkRules convert between the combo index and AlarmLevel by casting,
            // so this item order must follow the enum's values.
            for (AlarmLevel level : {AlarmLevel::Warning, AlarmLevel::Alarm})
                row.level->addItem(
                    QString::fromLatin1(levelName(level).data(), levelName(level).size()));
            place(row.level, 76, y - 1, 48, 12);
        } else {
            place(makeLabel(group, "warning, alarm"), 76, y + 1, 52, 8);
        }
        // For the programme rule, row.raise and row.clear are left unset; the later steps skip
        // rows where row.raise is unset.
        if (!hasDelays(rule)) {
            place(makeLabel(group, "until acknowledged"), 130, y + 1, 100, 8);
            continue;
        }
        row.raise = makeEdit(group, IdRaise + r);
        place(row.raise, 130, y - 1, 30, 12);
        row.clear = makeEdit(group, IdClear + r);
        place(row.clear, 184, y - 1, 30, 12);
    }
}

void AlarmPreferencesPage::createThresholds(const Place& place) {
    auto* group = new QGroupBox(QStringLiteral("Thresholds"), this);
    place(group, 7, 142, 252, 68);
    for (int i = 0; i < kThresholds; ++i) {
        const int y = 12 + i * kThresholdStep;
        auto* label = makeLabel(group, kThresholdFields[i].label);
        place(label, 8, y + 2, 168, 8);
        thresholds_[i] = makeEdit(group, IdThreshold + i);
        place(thresholds_[i], 180, y, 36, 12);
        // Ties the label to its edit, so the label stands for that field.
        label->setBuddy(thresholds_[i]);
        place(makeLabel(group, kThresholdFields[i].unit), 220, y + 2, 26, 8);
    }
}

void AlarmPreferencesPage::createServices(const Place& place) {
    auto* group = new QGroupBox(QStringLiteral("Per service"), this);
    place(group, 266, 20, 156, 118);
    place(makeLabel(group, "Service:"), 8, 13, 34, 8);
    service_ = new QComboBox(group);
    service_->setObjectName(QString::number(IdService));
    // Numbered as the menus number the services; stored by index 0 to 31.
    for (int i = 1; i <= AlarmSettings::kServices; ++i)
        service_->addItem(QString::number(i));
    place(service_, 44, 11, 44, 12);
    place(makeLabel(group, "Rules off for this service:"), 8, 29, 140, 8);
    int shown = 0;
    for (int r = 0; r < kAlarmRuleCount; ++r) {
        const auto rule = static_cast<AlarmRule>(r);
        if (!isPerService(rule))
            continue;
        serviceRuleOff_[r] = new QCheckBox(nameOf(rule), group);
        serviceRuleOff_[r]->setObjectName(QString::number(IdServiceRuleOff + r));
        // Three boxes per column: shown = 4 goes to x 8 + 72 = 80, y 40 + 11 = 51. serviceRuleOff_
        // is indexed by rule, so the slot for the no-data rule stays empty.
        place(serviceRuleOff_[r], 8 + (shown / 3) * 72, 40 + (shown % 3) * 11, 70, 10);
        ++shown;
    }
    auto* toleranceLabel = makeLabel(group, "Loudness tolerance:");
    place(toleranceLabel, 8, 80, 70, 8);
    tolerance_ = makeEdit(group, IdTolerance);
    tolerance_->setToolTip(QStringLiteral("The loudness rule's tolerance around the target for "
                                          "this service; 0: the service's own."));
    place(tolerance_, 80, 78, 30, 12);
    toleranceLabel->setBuddy(tolerance_);
    place(makeLabel(group, "LU"), 113, 80, 20, 8);
    place(makeLabel(group, "0: the service's own tolerance"), 8, 94, 140, 8);
    // shownService_ still holds the service being left here, so its widgets are saved first;
    // showing the new one first would overwrite them before they were kept.
    connect(service_, &QComboBox::currentIndexChanged, this, [this](int index) {
        keepService(shownService_);
        showService(index);
    });
}

void AlarmPreferencesPage::createCommand(const Place& place) {
    auto* group = new QGroupBox(QStringLiteral("Sound and command"), this);
    place(group, 266, 142, 156, 68);
    sound_ = new QCheckBox(QStringLiteral("Play the alarm sound for new alarms"), group);
    sound_->setObjectName(QString::number(IdSound));
    place(sound_, 8, 11, 140, 10);
    auto* commandLabel = makeLabel(group, "Run on raise and clear:");
    place(commandLabel, 8, 25, 140, 8);
    command_ = makeEdit(group, IdCommand);
    command_->setPlaceholderText(QStringLiteral("none"));
    command_->setToolTip(QStringLiteral("The full path of a program, run without a shell on "
                                        "every raise and clear with the alarm as its "
                                        "arguments and environment variables."));
    place(command_, 8, 35, 104, 12);
    commandLabel->setBuddy(command_);
    browse_ = new QPushButton(QStringLiteral("Browse..."), group);
    browse_->setObjectName(QString::number(IdBrowse));
    place(browse_, 114, 34, 36, 14);
    connect(browse_, &QPushButton::clicked, this, &AlarmPreferencesPage::browse);
    auto* secondsLabel = makeLabel(group, "Time limit:");
    place(secondsLabel, 8, 53, 50, 8);
    commandSeconds_ = makeEdit(group, IdCommandSeconds);
    commandSeconds_->setToolTip(QStringLiteral("A command still running after this many "
                                               "seconds is stopped."));
    place(commandSeconds_, 60, 51, 30, 12);
    secondsLabel->setBuddy(commandSeconds_);
    place(makeLabel(group, "s"), 93, 53, 20, 8);
}

void AlarmPreferencesPage::showValues(const AlarmSettings& s) {
    // Settings the page has no widget for stay in shown_, and check copies them into its result
    // unchanged.
    shown_ = s;
    enabled_->setChecked(s.enabled);
    for (int r = 0; r < kAlarmRuleCount; ++r) {
        const RuleSettings& rule = s.rules[r];
        RuleRow& row = rules_[r];
        row.enabled->setChecked(rule.enabled);
        if (row.level)
            row.level->setCurrentIndex(static_cast<int>(rule.level));
        // raise and clear are created together, so testing one covers both.
        if (row.raise) {
            row.raise->setText(QString::number(rule.raiseSeconds));
            row.clear->setText(QString::number(rule.clearSeconds));
        }
    }
    for (int i = 0; i < kThresholds; ++i)
        thresholds_[i]->setText(numberText(s.*kThresholdFields[i].field));
    for (int i = 0; i < AlarmSettings::kServices; ++i) {
        serviceRulesOff_[i] = s.services[i].disabledRules;
        // Tolerances are kept as text, so a value not yet checked survives switching between
        // services.
        serviceTolerance_[i] = numberText(s.services[i].toleranceLU);
    }
    {
        // Without the blocker, the change handler would run keepService and write the widgets' old
        // contents over the values just loaded.
        const QSignalBlocker quiet(service_);
        service_->setCurrentIndex(0);
    }
    showService(0);
    sound_->setChecked(s.sound);
    command_->setText(QString::fromStdString(s.command));
    commandSeconds_->setText(QString::number(s.commandTimeoutSeconds));
}

void AlarmPreferencesPage::showService(int index) {
    shownService_ = index;
    for (int r = 0; r < kAlarmRuleCount; ++r)
        if (serviceRuleOff_[r])
            serviceRuleOff_[r]->setChecked((serviceRulesOff_[index] >> r & 1) != 0);
    tolerance_->setText(serviceTolerance_[index]);
}

void AlarmPreferencesPage::keepService(int index) {
    // Starts from the stored bits, so bits of rules that have no checkbox keep their loaded value.
    std::uint8_t off = serviceRulesOff_[index];
    for (int r = 0; r < kAlarmRuleCount; ++r) {
        if (!serviceRuleOff_[r])
            continue; // a bit the page does not show stays as the file had it
        const auto bit = static_cast<std::uint8_t>(1u << r);
        // For r = 2 the bit is 4: a checked box sets it and an unchecked one clears it.
        off = serviceRuleOff_[r]->isChecked() ? (off | bit) : (off & ~bit);
    }
    serviceRulesOff_[index] = off;
    serviceTolerance_[index] = tolerance_->text();
}

void AlarmPreferencesPage::browse() {
    const QString chosen = chooseProgram_(this, command_->text().trimmed());
    // A cancelled dialog returns an empty string, which leaves the typed command as it was.
    if (!chosen.isEmpty())
        command_->setText(chosen);
}

bool AlarmPreferencesPage::check(AlarmSettings& out, QString& problem, QLineEdit*& field) {
    out = shown_;
    out.enabled = enabled_->isChecked();
    out.sound = sound_->isChecked();
    // The checks run in order and stop at the first failure; groups checked earlier have already
    // written into out by then.
    return checkRules(out, problem, field) && checkThresholds(out, problem, field) &&
           checkServices(out, problem, field) && checkCommand(out, problem, field);
}

bool AlarmPreferencesPage::checkRules(AlarmSettings& out, QString& problem,
                                      QLineEdit*& field) const {
    std::string why;
    for (int r = 0; r < kAlarmRuleCount; ++r) {
        const RuleRow& row = rules_[r];
        RuleSettings& rule = out.rules[r];
        rule.enabled = row.enabled->isChecked();
        if (row.level)
            rule.level = static_cast<AlarmLevel>(row.level->currentIndex());
        if (!row.raise)
            continue;
        const std::string name(ruleName(static_cast<AlarmRule>(r)));
        // Each pair holds the edit, the word used in the message and the field to set; raise is
        // checked before clear, so a bad raise value is the one reported.
        for (auto [edit, which, seconds] : {std::tuple{row.raise, "raise", &rule.raiseSeconds},
                                            std::tuple{row.clear, "clear", &rule.clearSeconds}}) {
            const auto value = fieldcheck::alarmDelay(text(edit), name, which, why);
            if (!value) {
                problem = QString::fromStdString(why);
                field = edit;
                return false;
            }
            *seconds = *value;
        }
    }
    return true;
}

bool AlarmPreferencesPage::checkThresholds(AlarmSettings& out, QString& problem,
                                           QLineEdit*& field) const {
    std::string why;
    for (int i = 0; i < kThresholds; ++i) {
        const ThresholdField& t = kThresholdFields[i];
        // The label goes into the message in quotes, with the range and unit from the same table
        // entry.
        const auto value =
            fieldcheck::alarmNumber(text(thresholds_[i]), std::string("\"") + t.label + "\"",
                                    t.range.low, t.range.high, t.unit, why);
        if (!value) {
            problem = QString::fromStdString(why);
            field = thresholds_[i];
            return false;
        }
        out.*t.field = *value;
    }
    return true;
}

bool AlarmPreferencesPage::checkServices(AlarmSettings& out, QString& problem, QLineEdit*& field) {
    // Saves the visible service's widgets first, or edits made since it was selected would be
    // missed.
    keepService(shownService_);
    std::string why;
    for (int i = 0; i < AlarmSettings::kServices; ++i) {
        out.services[i].disabledRules = serviceRulesOff_[i];
        // An empty tolerance is taken as 0, which means the service uses its own tolerance.
        const std::string typed = serviceTolerance_[i].trimmed().toStdString();
        const auto value =
            typed.empty()
                ? std::optional<float>(0.0f)
                : fieldcheck::alarmNumber(
                      typed, "The loudness tolerance of service " + std::to_string(i + 1),
                      AlarmSettings::kToleranceRange.low, AlarmSettings::kToleranceRange.high,
                      "LU (0: the service's own)", why);
        if (!value) {
            // Changing the combo runs its handler, which saves the current service and shows
            // service i, so tolerance_ holds the refused text when it gets focus.
            service_->setCurrentIndex(i); // shows the service whose value is refused
            problem = QString::fromStdString(why);
            field = tolerance_;
            return false;
        }
        out.services[i].toleranceLU = *value;
    }
    return true;
}

bool AlarmPreferencesPage::checkCommand(AlarmSettings& out, QString& problem,
                                        QLineEdit*& field) const {
    std::string why;
    // The command is checked before the time limit, and out changes only when both values are
    // accepted.
    const auto command = fieldcheck::alarmCommand(text(command_), why);
    if (!command) {
        problem = QString::fromStdString(why);
        field = command_;
        return false;
    }
    const auto seconds = fieldcheck::commandSeconds(text(commandSeconds_), why);
    if (!seconds) {
        problem = QString::fromStdString(why);
        field = commandSeconds_;
        return false;
    }
    out.command = *command;
    out.commandTimeoutSeconds = *seconds;
    return true;
}

QList<QWidget*> AlarmPreferencesPage::tabStops() const {
    // The tab order runs down the page: the master switch, then each rule row left to right with
    // absent widgets skipped, then the thresholds, the service controls and the command group.
    QList<QWidget*> stops{enabled_};
    for (const RuleRow& row : rules_)
        for (QWidget* w : {static_cast<QWidget*>(row.enabled), static_cast<QWidget*>(row.level),
                           static_cast<QWidget*>(row.raise), static_cast<QWidget*>(row.clear)})
            if (w)
                stops << w;
    for (QLineEdit* edit : thresholds_)
        stops << edit;
    stops << service_;
    for (QCheckBox* box : serviceRuleOff_)
        if (box)
            stops << box;
    stops << tolerance_ << sound_ << command_ << browse_ << commandSeconds_;
    return stops;
}
