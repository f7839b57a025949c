#pragma once

#include "core/alarms/AlarmSettings.h"
#include "core/reception/NetworkInterfaces.h"
#include "core/settings/ViewerSettings.h"
#include "viewer/preferences/ColorButton.h"
#include "viewer/preferences/DialogUnits.h"

#include <QComboBox>
#include <QDialog>
#include <QList>

#include <functional>
#include <map>
#include <vector>

// The Preferences dialog (template 311): edits the reception settings, the
// view options and the four result colours of one settings record on its
// "General" page, the alarm settings on its "Alarms" page. It reads the
// record when it is built and writes it only on "OK"; saving and applying
// the settings is the caller's job.
class AlarmPreferencesPage;
class LogPreferencesGroup;
class QLineEdit;
class QTabWidget;

class CPreferencesDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplateId = 311;

    // Control ids of the template.
    enum ControlId {
        IdOk = 1,
        IdCancel = 2,
        IdInterfacePlaceholder = 1000,
        IdAddress = 1001,
        IdPort = 1002,
        IdDisplayIntegrated = 1003,
        IdServiceLoudness = 1004,
        IdProgramLoudness = 1005,
        IdHandleMmlMsl = 1007,
        IdOkBack = 1008,
        IdOkLabel = 1009,
        IdOkExample = 1010,
        IdErrorBack = 1011,
        IdErrorLabel = 1012,
        IdErrorExample = 1013,
        IdSaveReportList = 1014,
        IdPlaySound = 1015,
        IdDifferentViewSettings = 1016,
        IdStaleAfter = 1017, // beside the template, after the port
        IdFlash = 1074,
        IdMultipleMonitors = 1076,
    };

    // Creates the list that replaces the placeholder; nullptr when it cannot.
    using InterfaceListFactory = std::function<QComboBox*(QWidget* parent)>;

    CPreferencesDialog(CViewerSettings& settings, std::vector<NetworkInterfaceEntry> interfaces,
                       QWidget* parent = nullptr, InterfaceListFactory createList = {});

    // The template's control with `id` (the platform's GetDlgItem); nullptr for none.
    QWidget* dlgItem(int id) const;
    // Every control of the template in template order, statics included.
    const QList<QWidget*>& templateControls() const { return controls_; }
    // The interface list created over the placeholder; nullptr when it could not be made.
    QComboBox* interfaceList() const { return interfaceList_; }
    DialogBaseUnits baseUnits() const { return base_; }
    // The pages: "General" (the template's controls but OK and Cancel) and "Alarms".
    QTabWidget* pages() const { return pages_; }
    AlarmPreferencesPage* alarmPage() const { return alarmPage_; }

    // The alarm settings the "Alarms" page shows (the defaults until given).
    void setAlarmSettings(const AlarmSettings& settings);
    // After "OK": the alarm settings as the page left them; before, those it was given.
    const AlarmSettings& alarmSettings() const { return alarms_; }

    // "OK": checks the typed values, then writes every value into the record
    // (and the alarm page's into alarmSettings()) and closes. A value that
    // cannot be taken marks its field, shows its page, says why and keeps the
    // dialog open with the record unchanged. Refused too when the
    // dialog could not be initialised, so its empty controls never overwrite
    // the settings.
    void accept() override;
    // Whether "OK" marked `field` as holding a value it cannot take.
    static bool isMarked(const QWidget* field);

  private:
    void createControls();
    void createPages(const std::function<QRect(const QRect&)>& toPixels);
    void placePages();
    void setTabOrder();
    bool initDialog(const InterfaceListFactory& createList);
    void fillInterfaceList();
    void showValues();
    void setUpColorButtons();
    void onColorChanged();
    // The typed values that need a check, taken on "OK".
    struct CheckedValues {
        std::string address;
        std::int32_t port = 0;
        std::int32_t staleSeconds = 0;
    };
    bool checkValues(CheckedValues& values);
    void refuse(QLineEdit* field, const std::string& problem);
    void clearMarks();
    void createStaleField();
    void storeValues(const CheckedValues& values);

    QTabWidget* pages_ = nullptr;
    QWidget* generalPage_ = nullptr;
    AlarmPreferencesPage* alarmPage_ = nullptr;
    AlarmSettings alarms_;
    LogPreferencesGroup* logGroup_ = nullptr; // the loudness log's keys, beside the template
    QLineEdit* staleAfter_ = nullptr;         // StaleAfterSeconds, beside the template

    bool isChecked(int id) const;
    void setChecked(int id, bool checked);

    CViewerSettings& settings_;
    const std::vector<NetworkInterfaceEntry> interfaces_;
    DialogBaseUnits base_;
    bool initialised_ = false;

    QList<QWidget*> controls_;
    std::map<int, QWidget*> byId_;

    // The members of the template's data exchange.
    QComboBox* interfaceList_ = nullptr;
    QComboBox* placeholder_ = nullptr;
    ColorPickerButton* okBack_ = nullptr;
    ColorPickerButton* okLabel_ = nullptr;
    ColoredButton* okExample_ = nullptr;
    ColorPickerButton* errorBack_ = nullptr;
    ColorPickerButton* errorLabel_ = nullptr;
    ColoredButton* errorExample_ = nullptr;
};
