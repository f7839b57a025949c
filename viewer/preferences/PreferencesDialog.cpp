/*
 * Builds and runs the modal Preferences dialog. It has a General page laid out from a table of
 * template controls, plus a stale-seconds field and the loudness-log group, an Alarms page, and OK
 * and Cancel below both tabs. The constructor creates the controls, sizes pages and window, links
 * the Tab chain and fills the fields from the CViewerSettings record it holds by reference.
 * Controls are found by numeric id through byId_. On OK, accept checks the general fields, then
 * the log group, then the alarm page, stopping at the first refusal. Only when all pass does it
 * write the record and keep the alarm settings in alarms_.
 */
#include "viewer/preferences/PreferencesDialog.h"

#include "core/settings/IniSystem.h"
#include "viewer/platform/MessageBox.h"
#include "viewer/preferences/AlarmPreferencesPage.h"
#include "viewer/preferences/DarkFields.h"
#include "viewer/preferences/FieldChecks.h"
#include "viewer/preferences/LogPreferencesGroup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

// Kinds of template control; makeControl turns each into one widget class.
enum class Kind {
    DefaultButton,
    Button,
    Static,
    RightStatic,
    DropList,
    Edit,
    Radio,
    GroupBox,
    CheckBox,
    ColorPicker,
    Example,
};

constexpr int kNoId = -1;

// One control of the template: its id (kNoId for controls never looked up), kind, caption,
// rectangle in dialog units, and whether Tab stops on it.
struct TemplateItem {
    int id;
    Kind kind;
    const char* text;
    int x, y, width, height; // dialog units
    bool tabStop;
};

// Template 311 in template order, which is also the tab order.
constexpr TemplateItem kTemplate[] = {
    {1, Kind::DefaultButton, "OK", 372, 162, 50, 14, true},
    {2, Kind::Button, "Cancel", 7, 162, 50, 14, true},
    {kNoId, Kind::RightStatic, "Network Interface:", 8, 8, 62, 8, false},
    {kNoId, Kind::RightStatic, "Broadcast Address:", 6, 26, 64, 8, false},
    {kNoId, Kind::RightStatic, "Port:", 161, 24, 17, 8, false},
    {1000, Kind::DropList, "", 76, 7, 346, 169, true},
    {1001, Kind::Edit, "", 74, 22, 84, 12, true},
    {1002, Kind::Edit, "", 181, 22, 30, 12, true},
    {kNoId, Kind::Static, "Service Meter Mode:", 16, 87, 67, 8, false},
    {1004, Kind::Radio, "Service Loudness", 91, 87, 71, 10, false},
    {1005, Kind::Radio, "Actual Program Loudness", 166, 87, 97, 10, false},
    {kNoId, Kind::GroupBox, "Report View:", 7, 76, 257, 82, false},
    {1003, Kind::CheckBox, "Display Integrated (I) Value", 15, 99, 105, 10, true},
    {1007, Kind::CheckBox, "Display/Handle MML/MSL Faults", 15, 111, 116, 10, true},
    {1074, Kind::CheckBox, "Flash LiveViewer when recording started", 7, 42, 145, 10, false},
    {1076, Kind::CheckBox, "Multi Monitor Support", 7, 53, 84, 10, false},
    {kNoId, Kind::Static, "Colors:", 11, 125, 24, 8, false},
    {kNoId, Kind::RightStatic, "OK:", 42, 126, 13, 8, false},
    {1008, Kind::ColorPicker, "Background", 59, 124, 50, 14, true},
    {1009, Kind::ColorPicker, "Label", 110, 124, 50, 14, true},
    {1010, Kind::Example, "Example Line", 161, 124, 59, 14, true},
    {kNoId, Kind::RightStatic, "Error:", 35, 141, 20, 8, false},
    {1011, Kind::ColorPicker, "Background", 59, 139, 50, 14, true},
    {1012, Kind::ColorPicker, "Label", 110, 139, 50, 14, true},
    {1013, Kind::Example, "Example Line", 161, 139, 59, 14, true},
    {1014, Kind::CheckBox, "Save program report results to disk on exit", 7, 64, 153, 10, true},
    {1015, Kind::CheckBox, "Play Notify sound when new recording is started", 160, 42, 171, 10,
     true},
    {1016, Kind::CheckBox, "Use different view settings for Report results", 160, 53, 161, 10,
     true},
};

// The template's controls but the buttons fit above its button row.
constexpr QSize kGeneralPageSize{429, 160}; // dialog units
constexpr int kMargin = 4;                  // dialog units around the pages and buttons
// StaleAfterSeconds on the port's row, right of the template's controls.
constexpr QRect kStaleLabel{214, 24, 104, 8};
constexpr QRect kStaleEdit{321, 22, 30, 12};
constexpr QRect kStaleUnit{354, 24, 60, 8};
// Dynamic property set on a refused field: its value is the tooltip the field had before, and its
// mere validity marks the field.
constexpr const char* kMarkedProperty = "quelvoxInvalid";
// Columns of the colour pickers' palette grid.
constexpr int kPaletteColumns = 14;

// The check boxes and the settings flags they edit.
struct FlagBox {
    int id;
    // Pointer to the member of CViewerSettings that this box shows as zero or non-zero and stores
    // as 0 or 1.
    std::int32_t CViewerSettings::*flag;
};

// showValues and storeValues both walk this table, so a new check box needs one row here besides
// its template item.
constexpr FlagBox kFlagBoxes[] = {
    {CPreferencesDialog::IdDisplayIntegrated, &CViewerSettings::ReportViewDisplayIntegrated},
    {CPreferencesDialog::IdHandleMmlMsl, &CViewerSettings::ReportViewDisplayHandleMMLMSL},
    {CPreferencesDialog::IdFlash, &CViewerSettings::FlashWhenRecordingStarted},
    {CPreferencesDialog::IdMultipleMonitors, &CViewerSettings::UseMultipleMonitors},
    {CPreferencesDialog::IdSaveReportList, &CViewerSettings::bSaveReportListOnExit},
    {CPreferencesDialog::IdPlaySound, &CViewerSettings::bPlaySoundOnNewRecording},
    {CPreferencesDialog::IdDifferentViewSettings,
     &CViewerSettings::bUseDifferentRemoteViewerSettings},
};

// A group box as the templates draw it: a frame whose top line runs
// through the middle of the title, which sits inside the control's rectangle.
class TemplateGroupBox : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    // Draws the frame and title itself in place of QGroupBox's style drawing.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics metrics(font());
        // The top edge sits half a text height down so it crosses the title's middle; the right
        // and bottom edges are pulled in one pixel to stay inside the widget.
        const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
        // A faint line of the text colour reads on light and dark palettes alike.
        QColor line = palette().color(QPalette::WindowText);
        line.setAlpha(110);
        p.setPen(line);
        p.drawRect(frame);
        if (title().isEmpty())
            return;
        const int indent = metrics.averageCharWidth() + 2;
        const QRect text(indent, 0, metrics.horizontalAdvance(title()), metrics.height());
        // The title's strip, widened by 2 pixels on each side, is filled with the window brush to
        // hide the frame line behind the text.
        p.fillRect(text.adjusted(-2, 0, 2, 0), palette().window());
        // The title greys out with the box when it is disabled.
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title());
    }
};

// Builds the bare widget for one template item under parent; the caller sets geometry, name and
// focus. Static and RightStatic differ only in alignment, and a DropList's caption is not used.
QWidget* makeControl(const TemplateItem& item, QWidget* parent) {
    const QString text = QString::fromLatin1(item.text);
    switch (item.kind) {
    case Kind::DefaultButton: {
        auto* button = new QPushButton(text, parent);
        button->setDefault(true);
        return button;
    }
    case Kind::Button:
        return new QPushButton(text, parent);
    case Kind::Static:
    case Kind::RightStatic: {
        auto* label = new QLabel(text, parent);
        label->setAlignment((item.kind == Kind::RightStatic ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignTop);
        return label;
    }
    case Kind::DropList:
        return new QComboBox(parent);
    case Kind::Edit:
        return new QLineEdit(parent);
    case Kind::Radio:
        return new QRadioButton(text, parent);
    case Kind::GroupBox:
        return new TemplateGroupBox(text, parent);
    case Kind::CheckBox:
        return new QCheckBox(text, parent);
    case Kind::ColorPicker:
        return new ColorPickerButton(text, parent);
    case Kind::Example:
        return new ColoredButton(text, parent);
    }
    // Reached only for a value outside the enumerators.
    return nullptr;
}

} // namespace

// The calls run in a fixed order. placePages needs the pages built by createControls, and
// setTabOrder needs every field, the log group and stale field included. initDialog reads the
// placeholder's placed rectangle. initialised_ records whether the interface list could be made,
// and accept does nothing without it.
CPreferencesDialog::CPreferencesDialog(CViewerSettings& settings,
                                       std::vector<NetworkInterfaceEntry> interfaces,
                                       QWidget* parent, InterfaceListFactory createList)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      settings_(settings), interfaces_(std::move(interfaces)) {
    setWindowTitle(QStringLiteral("Preferences"));
    setModal(true);
    setFont(dialogFont());
    // base_ is taken from the font set just above, so every dialog-unit rectangle after this
    // scales with that font.
    base_ = dialogBaseUnits(font());

    createControls();
    placePages();
    darkenFields(*this);
    setTabOrder();
    initialised_ = initDialog(createList);
}

void CPreferencesDialog::createControls() {
    generalPage_ = new QWidget;
    // Handed to the log group and the alarm page, which place their own controls in dialog units.
    const auto toPixels = [this](const QRect& units) { return mapDialogRect(units, base_); };

    QWidget* groupBox = nullptr;
    for (const TemplateItem& item : kTemplate) {
        // OK and Cancel close the whole dialog: they stay below the pages.
        const bool isButton = item.id == IdOk || item.id == IdCancel;
        // Everything else goes on the General page.
        QWidget* control = makeControl(item, isButton ? static_cast<QWidget*>(this) : generalPage_);
        control->setGeometry(mapDialogRect(QRect(item.x, item.y, item.width, item.height), base_));
        // Only controls with an id can be found later; labels and the group frame stay anonymous.
        if (item.id != kNoId) {
            control->setObjectName(QString::number(item.id));
            byId_[item.id] = control;
        }
        // Controls without a tab stop still take the focus when clicked.
        if (!item.tabStop && control->focusPolicy() != Qt::NoFocus)
            control->setFocusPolicy(Qt::ClickFocus);
        if (item.kind == Kind::GroupBox)
            groupBox = control;
        // controls_ keeps template order for setTabOrder.
        controls_.append(control);
    }
    // The frame lies behind the controls it surrounds, which must stay clickable.
    if (groupBox)
        groupBox->lower();

    // The log group and the stale field are not in controls_, so setTabOrder chains them
    // separately.
    logGroup_ = new LogPreferencesGroup(generalPage_, toPixels);
    createStaleField();

    createPages(toPixels);

    // These casts rely on each id naming a control of the matching kind in kTemplate.
    placeholder_ = static_cast<QComboBox*>(byId_.at(IdInterfacePlaceholder));
    // The placeholder only reserves the rectangle that initDialog gives the real interface list.
    placeholder_->hide();
    placeholder_->setEnabled(false);
    okBack_ = static_cast<ColorPickerButton*>(byId_.at(IdOkBack));
    okLabel_ = static_cast<ColorPickerButton*>(byId_.at(IdOkLabel));
    okExample_ = static_cast<ColoredButton*>(byId_.at(IdOkExample));
    errorBack_ = static_cast<ColorPickerButton*>(byId_.at(IdErrorBack));
    errorLabel_ = static_cast<ColorPickerButton*>(byId_.at(IdErrorLabel));
    errorExample_ = static_cast<ColoredButton*>(byId_.at(IdErrorExample));

    connect(static_cast<QPushButton*>(byId_.at(IdOk)), &QPushButton::clicked, this,
            &CPreferencesDialog::accept);
    connect(static_cast<QPushButton*>(byId_.at(IdCancel)), &QPushButton::clicked, this,
            &CPreferencesDialog::reject);
    // Any chosen colour redraws both example lines.
    for (ColorPickerButton* button : {okBack_, okLabel_, errorBack_, errorLabel_})
        connect(button, &ColorPickerButton::colorChosen, this, &CPreferencesDialog::onColorChanged);
}

void CPreferencesDialog::createPages(const std::function<QRect(const QRect&)>& toPixels) {
    // Created without a parent; addTab below makes it a child of the tab widget.
    alarmPage_ = new AlarmPreferencesPage(nullptr, toPixels);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    // Only its tab bar takes the focus, placed after Cancel. The tab widget
    // would hand the focus to it from its own place in the chain (after the
    // last field), and Tab would never reach OK again.
    pages_->setFocusPolicy(Qt::NoFocus);
    pages_->setFocusProxy(nullptr);
    pages_->tabBar()->setFocusPolicy(Qt::TabFocus);
    pages_->addTab(generalPage_, QStringLiteral("General"));
    pages_->addTab(alarmPage_, QStringLiteral("Alarms"));
}

// Both pages get the room the larger needs; OK and Cancel sit below them, at
// the pages' right and left edges, and the dialog ends a margin beyond.
void CPreferencesDialog::placePages() {
    // If the alarm page's template is 170 units high, both pages become 429 by 170 units; if it is
    // lower, they keep 160.
    const QSize units(
        kGeneralPageSize.width(),
        std::max(kGeneralPageSize.height(), AlarmPreferencesPage::templateSize().height()));
    const QSize page = mapDialogRect(QRect(QPoint(0, 0), units), base_).size();
    generalPage_->setFixedSize(page);
    alarmPage_->setFixedSize(page);
    const QPoint margin = mapDialogRect(QRect(kMargin, kMargin, 0, 0), base_).topLeft();
    // The pages have no layout, hence no size hint: their fixed size is their
    // minimum, which the tab widget's minimum holds with its tabs and frame.
    pages_->setGeometry(QRect(margin, pages_->minimumSizeHint()));
    QWidget* ok = byId_.at(IdOk);
    QWidget* cancel = byId_.at(IdCancel);
    // Both buttons start one margin below the pages' bottom pixel.
    const int buttonTop = pages_->geometry().bottom() + 1 + margin.y();
    cancel->move(pages_->x(), buttonTop);
    // If the pages end at pixel 620 and OK is 75 wide, OK starts at 546, so its right edge meets
    // the pages' right edge.
    ok->move(pages_->geometry().right() + 1 - ok->width(), buttonTop);
    setFixedSize(pages_->geometry().right() + 1 + margin.x(),
                 ok->geometry().bottom() + 1 + margin.y());
}

// The field goes into byId_ like a template control, so refuse and setTabOrder reach it by
// IdStaleAfter; setBuddy ties the label to it.
void CPreferencesDialog::createStaleField() {
    auto* label = new QLabel(QStringLiteral("Show a silent service stale after:"), generalPage_);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setGeometry(mapDialogRect(kStaleLabel, base_));
    staleAfter_ = new QLineEdit(generalPage_);
    staleAfter_->setObjectName(QString::number(IdStaleAfter));
    byId_[IdStaleAfter] = staleAfter_;
    staleAfter_->setGeometry(mapDialogRect(kStaleEdit, base_));
    staleAfter_->setToolTip(QStringLiteral("Seconds without data after which a running service "
                                           "is shown stale; 0 turns it off."));
    label->setBuddy(staleAfter_);
    auto* unit = new QLabel(QStringLiteral("s (0: off)"), generalPage_);
    unit->setGeometry(mapDialogRect(kStaleUnit, base_));
}

// Chains controls_ in template order, skipping those that take no focus. Click-only controls are
// still linked, but Tab passes over them because their policy lacks tab focus.
void CPreferencesDialog::setTabOrder() {
    QWidget* previous = nullptr;
    for (QWidget* control : std::as_const(controls_)) {
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
        // The page tabs follow Cancel, ahead of the pages' fields.
        if (control == byId_.at(IdCancel)) {
            QWidget::setTabOrder(control, pages_->tabBar());
            previous = pages_->tabBar();
        }
        // The stale field sits on the port's row and follows it.
        if (control == byId_.at(IdPort)) {
            QWidget::setTabOrder(control, staleAfter_);
            previous = staleAfter_;
        }
    }
    // The loudness log's group follows the template's last tab stop.
    // The fields of the hidden page are skipped by Tab.
    for (QWidget* control : logGroup_->tabStops() + alarmPage_->tabStops()) {
        // previous is the last control linked above, so the group's first stop follows the
        // template's last one.
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

bool CPreferencesDialog::initDialog(const InterfaceListFactory& createList) {
    // The new list covers the placeholder's rectangle, drop-down included.
    const QRect area = placeholder_->geometry();
    // Without a factory a plain combo box is used; a factory that returns null leaves initialised_
    // false.
    interfaceList_ = createList ? createList(generalPage_) : new QComboBox(generalPage_);
    if (!interfaceList_)
        return false;
    interfaceList_->setObjectName(QStringLiteral("interfaceList"));
    interfaceList_->setFont(placeholder_->font());
    interfaceList_->setFocusPolicy(Qt::ClickFocus); // created without a tab stop
    // The placeholder's height includes its drop-down, so the field itself gets no more than its
    // size hint.
    const int fieldHeight = std::min(area.height(), interfaceList_->sizeHint().height());
    interfaceList_->setGeometry(area.x(), area.y(), area.width(), fieldHeight);
    const int itemHeight = std::max(1, interfaceList_->fontMetrics().height());
    // The rest of that height sets how many items the drop-down shows. With a 280-pixel area, a
    // 24-pixel field and 16-pixel lines, 256 / 16 gives 16 items, and never fewer than 1.
    interfaceList_->setMaxVisibleItems(std::max(1, (area.height() - fieldHeight) / itemHeight));
    interfaceList_->show();

    // The list is filled before showValues. onColorChanged runs once here so the example lines
    // show the stored colours before any choice is made.
    fillInterfaceList();
    showValues();
    setUpColorButtons();
    onColorChanged();
    byId_.at(IdOk)->setFocus();
    return true;
}

void CPreferencesDialog::fillInterfaceList() {
    interfaceList_->clear();
    // Entry 0 is Automatic, so a list index is the setting plus 1.
    interfaceList_->addItem(QStringLiteral("Automatic"));
    for (const NetworkInterfaceEntry& entry : interfaces_)
        interfaceList_->addItem(QStringLiteral("%1 - %2 (%3)")
                                    .arg(QString::fromStdString(entry.addressText),
                                         QString::fromStdString(entry.friendlyName),
                                         QString::fromStdString(entry.description)));
    // An index past the list means "Automatic"; the record keeps the
    // correction even when the dialog is cancelled.
    if (settings_.RemoteNetworkInterface >= static_cast<std::int64_t>(interfaces_.size()))
        settings_.RemoteNetworkInterface = -1;
    // Below -1 nothing is selected, and "OK" then stores -2: still automatic.
    const std::int32_t index = settings_.RemoteNetworkInterface;
    // With two interfaces, setting 1 selects row 2, setting 5 was reset to -1 above and selects
    // Automatic, and setting -3 selects no row.
    interfaceList_->setCurrentIndex(index >= -1 ? index + 1 : -1);
}

void CPreferencesDialog::showValues() {
    static_cast<QLineEdit*>(byId_.at(IdAddress))
        ->setText(QString::fromStdString(settings_.RemoteAddress));
    static_cast<QLineEdit*>(byId_.at(IdPort))->setText(QString::number(settings_.RemotePort));
    staleAfter_->setText(QString::number(settings_.StaleAfterSeconds));
    // Each set on its own: a mode other than 0 and 1 selects neither.
    if (settings_.ServiceMeterMode == 0)
        setChecked(IdServiceLoudness, true);
    if (settings_.ServiceMeterMode == 1)
        setChecked(IdProgramLoudness, true);
    for (const FlagBox& box : kFlagBoxes)
        setChecked(box.id, settings_.*box.flag != 0);
    logGroup_->showValues(settings_);
}

void CPreferencesDialog::setUpColorButtons() {
    // The settings hold colours as BGR integers; colorFromBgr here and bgrFromColor in storeValues
    // convert between the two forms.
    const std::pair<ColorPickerButton*, std::int32_t> buttons[] = {
        {okBack_, settings_.colorOKBack},
        {okLabel_, settings_.colorOKLabel},
        {errorBack_, settings_.colorErrorBack},
        {errorLabel_, settings_.colorErrorLabel},
    };
    // Each picker offers an Other button and the web colours in kPaletteColumns columns, and
    // starts at its stored colour.
    for (const auto& [button, bgr] : buttons) {
        button->enableOtherButton(QStringLiteral("Other"));
        button->setColor(colorFromBgr(bgr));
        button->setColors(webColors());
        button->setColumnsNumber(kPaletteColumns);
    }
}

void CPreferencesDialog::onColorChanged() {
    // Runs for each colorChosen and once from initDialog; it reads all four pickers, not only the
    // one that changed.
    okExample_->setFaceColor(okBack_->color(), true);
    okExample_->setTextColor(okLabel_->color());
    errorExample_->setFaceColor(errorBack_->color(), true);
    errorExample_->setTextColor(errorLabel_->color());
    // The text colours too must show at once.
    okExample_->repaint();
    errorExample_->repaint();
}

void CPreferencesDialog::accept() {
    // With no interface list, storeValues would have no list to read, so OK does nothing here;
    // Cancel still closes.
    if (!initialised_)
        return;
    // Marks from an earlier refusal go first, so only the field refused this time is framed.
    clearMarks();
    CheckedValues values;
    if (!checkValues(values))
        return;
    // The log group marks no field; it only brings the General page forward with its message.
    if (QString problem; !logGroup_->check(problem)) {
        pages_->setCurrentWidget(generalPage_);
        msgbox::inform(this, problem.toStdString(), kApplicationTitle, MessageIcon::Error);
        return;
    }
    // Filled by the alarm page's check and kept only when every check has passed.
    AlarmSettings alarms;
    QString problem;
    QLineEdit* field = nullptr;
    if (!alarmPage_->check(alarms, problem, field)) {
        refuse(field, problem.toStdString());
        return;
    }
    // Before this point settings_ and alarms_ are unchanged, apart from the interface-index
    // correction in fillInterfaceList.
    storeValues(values);
    alarms_ = alarms;
    QDialog::accept();
}

void CPreferencesDialog::setAlarmSettings(const AlarmSettings& settings) {
    // Kept in alarms_ until an accepted dialog replaces them with the page's checked values.
    alarms_ = settings;
    alarmPage_->showValues(settings);
}

bool CPreferencesDialog::checkValues(CheckedValues& values) {
    auto* address = static_cast<QLineEdit*>(byId_.at(IdAddress));
    auto* port = static_cast<QLineEdit*>(byId_.at(IdPort));
    std::string problem;
    // problem starts empty and only a failing check writes it, so a non-empty problem after this
    // call means a refusal even when a value came back.
    const auto checkedAddress = fieldcheck::address(address->text().toStdString(), problem);
    // A value that would not read back from the settings file (a pasted line
    // break would move the keys after it; "[...]" would open a section).
    if (checkedAddress && !CIniSystem::valueReadsBack(*checkedAddress))
        problem = "The Broadcast Address must not contain a line break, \"[\" or \"]\".";
    // Checks run address, then port, then stale time; the first failure is marked and ends the
    // checks.
    if (!checkedAddress || !problem.empty()) {
        refuse(address, problem);
        return false;
    }
    const auto checkedPort = fieldcheck::port(port->text().toStdString(), problem);
    if (!checkedPort) {
        refuse(port, problem);
        return false;
    }
    const auto stale = fieldcheck::staleSeconds(staleAfter_->text().toStdString(), problem);
    if (!stale) {
        refuse(staleAfter_, problem);
        return false;
    }
    values = CheckedValues{*checkedAddress, *checkedPort, *stale};
    return true;
}

// Marks the field (a red frame and the reason as its tip), says why and puts
// the cursor there; the dialog stays open.
void CPreferencesDialog::refuse(QLineEdit* field, const std::string& problem) {
    // The field may lie on either page; the page holding it is brought forward before the message.
    for (int i = 0; i < pages_->count(); ++i)
        if (pages_->widget(i)->isAncestorOf(field))
            pages_->setCurrentIndex(i);
    // The tooltip is saved only on the first marking, so a second refusal cannot save the red
    // reason as the tip to restore.
    if (!isMarked(field))
        field->setProperty(kMarkedProperty, field->toolTip()); // kept to be restored
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid rgb(230, 60, 60); }"));
    field->setToolTip(QString::fromStdString(problem));
    msgbox::inform(this, problem + "\nPlease correct it; the settings are not changed until it is.",
                   kApplicationTitle, MessageIcon::Error);
    field->setFocus();
    // selectAll lets the user overwrite the refused text at once.
    field->selectAll();
}

void CPreferencesDialog::clearMarks() {
    // findChildren reaches fields on both pages and in the log group, since all are descendants of
    // the dialog.
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        if (!isMarked(field))
            continue;
        field->setToolTip(field->property(kMarkedProperty).toString());
        // An empty QVariant is invalid, which is what isMarked tests.
        field->setProperty(kMarkedProperty, QVariant());
        field->setStyleSheet(QString());
    }
}

bool CPreferencesDialog::isMarked(const QWidget* field) {
    // A null field counts as unmarked.
    return field && field->property(kMarkedProperty).isValid();
}

void CPreferencesDialog::storeValues(const CheckedValues& values) {
    // Row 0 (Automatic) becomes -1; with no row selected, the index -1 becomes -2.
    settings_.RemoteNetworkInterface = interfaceList_->currentIndex() - 1;
    settings_.RemoteAddress = values.address;
    settings_.RemotePort = values.port;
    settings_.StaleAfterSeconds = values.staleSeconds;
    // With neither radio checked, the mode becomes 1.
    settings_.ServiceMeterMode = isChecked(IdServiceLoudness) ? 0 : 1;
    for (const FlagBox& box : kFlagBoxes)
        settings_.*box.flag = isChecked(box.id) ? 1 : 0;
    settings_.colorOKBack = bgrFromColor(okBack_->color());
    settings_.colorOKLabel = bgrFromColor(okLabel_->color());
    settings_.colorErrorBack = bgrFromColor(errorBack_->color());
    settings_.colorErrorLabel = bgrFromColor(errorLabel_->color());
    logGroup_->storeValues(settings_);
}

QWidget* CPreferencesDialog::dlgItem(int id) const {
    const auto it = byId_.find(id);
    // Unlike the at() lookups elsewhere, an unknown id gives nullptr.
    return it == byId_.end() ? nullptr : it->second;
}

bool CPreferencesDialog::isChecked(int id) const {
    // The id must name a check box or radio button, since the cast is not checked.
    return static_cast<const QAbstractButton*>(byId_.at(id))->isChecked();
}

void CPreferencesDialog::setChecked(int id, bool checked) {
    static_cast<QAbstractButton*>(byId_.at(id))->setChecked(checked);
}
