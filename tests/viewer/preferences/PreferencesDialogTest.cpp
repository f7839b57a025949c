#include "viewer/preferences/PreferencesDialog.h"
#include "viewer/platform/MessageBox.h"
#include "viewer/preferences/AlarmPreferencesPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

NetworkInterfaceEntry interfaceEntry(const char* address, const char* friendly, const char* desc) {
    NetworkInterfaceEntry e;
    e.addressText = address;
    e.friendlyName = friendly;
    e.description = desc;
    return e;
}

std::vector<NetworkInterfaceEntry> interfaces(int count) {
    const std::vector<NetworkInterfaceEntry> all{
        interfaceEntry("192.168.1.10", "eth0", "Intel Ethernet I219"),
        interfaceEntry("10.0.0.5", "Büro-LAN", "Unknown"),
        interfaceEntry("172.16.3.2", "wlan0", "Wireless"),
    };
    return {all.begin(), all.begin() + count};
}

// Every field the dialog edits, for before/after comparisons.
auto editedFields(const CViewerSettings& s) {
    return std::make_tuple(s.RemoteNetworkInterface, s.RemoteAddress, s.RemotePort,
                           s.ServiceMeterMode, s.ReportViewDisplayIntegrated,
                           s.ReportViewDisplayHandleMMLMSL, s.FlashWhenRecordingStarted,
                           s.UseMultipleMonitors, s.bSaveReportListOnExit,
                           s.bPlaySoundOnNewRecording, s.bUseDifferentRemoteViewerSettings,
                           s.colorOKBack, s.colorOKLabel, s.colorErrorBack, s.colorErrorLabel);
}

template <class Widget> Widget* item(const CPreferencesDialog& dialog, int id) {
    auto* widget = qobject_cast<Widget*>(dialog.dlgItem(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
}

QStringList itemTexts(const QComboBox& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.itemText(i);
    return texts;
}

// Colour of a face pixel of an example button as it is painted now, away from its text.
QColor facePixel(QWidget* button) {
    const QImage image = button->grab().toImage();
    return image.pixelColor(4, 4);
}

QAbstractButton* paletteCell(ColorPickerButton* picker, const QString& name) {
    picker->showPalette();
    return picker->palettePopup()->findChild<QAbstractButton*>(name);
}

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Stands in for the message boxes, so that none can block a test.
class MessageRecorder : public msgbox::Recorder {
  public:
    int messages = 0;
    msgbox::Answer onMessage(const std::string&, const std::string&, MessageIcon, bool) override {
        ++messages;
        return msgbox::Answer::Ok;
    }
};

class PreferencesDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { msgbox::setRecorder(&recorder); }
    void TearDown() override { msgbox::setRecorder(nullptr); }

    CViewerSettings settings; // the defaults of the record
    MessageRecorder recorder;
};

// ---- Interface list ----

struct InterfaceCase {
    const char* name;
    int interfaceCount;
    std::int32_t stored;
    int selectedRow;
    std::int32_t afterOpen; // the record right after the dialog opened
    bool ok;
    std::int32_t afterClose;
};

void PrintTo(const InterfaceCase& c, std::ostream* os) {
    *os << c.name;
}

class InterfaceList : public PreferencesDialogTest,
                      public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(InterfaceList, SelectsTheStoredEntryAndStoresTheSelection) {
    const InterfaceCase& c = GetParam();
    settings.RemoteNetworkInterface = c.stored;
    CPreferencesDialog dialog(settings, interfaces(c.interfaceCount));
    ASSERT_NE(dialog.interfaceList(), nullptr);
    EXPECT_EQ(dialog.interfaceList()->count(), c.interfaceCount + 1);
    EXPECT_EQ(dialog.interfaceList()->currentIndex(), c.selectedRow);
    EXPECT_EQ(settings.RemoteNetworkInterface, c.afterOpen);

    if (c.ok)
        item<QPushButton>(dialog, CPreferencesDialog::IdOk)->click();
    else
        item<QPushButton>(dialog, CPreferencesDialog::IdCancel)->click();
    EXPECT_EQ(dialog.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(settings.RemoteNetworkInterface, c.afterClose);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceList,
    ::testing::Values(InterfaceCase{"NoInterfacesOkStoresAutomatic", 0, -1, 0, -1, true, -1},
                      InterfaceCase{"NoInterfacesStaleIndex", 0, 0, 0, -1, true, -1},
                      // The correction to -1 stays even when the dialog is cancelled.
                      InterfaceCase{"IndexPastTheListCancelled", 3, 5, 0, -1, false, -1},
                      InterfaceCase{"IndexEqualToCount", 3, 3, 0, -1, true, -1},
                      InterfaceCase{"LastEntry", 3, 2, 3, 2, true, 2},
                      InterfaceCase{"FirstEntry", 3, 0, 1, 0, true, 0},
                      InterfaceCase{"ValidIndexCancelled", 3, 1, 2, 1, false, 1},
                      // Below -1 nothing is selected; "OK" keeps it automatic (negative).
                      InterfaceCase{"BelowAutomatic", 3, -7, -1, -7, true, -2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesDialogTest, InterfaceItemsShowAddressFriendlyNameAndDescription) {
    CPreferencesDialog dialog(settings, interfaces(3));
    EXPECT_EQ(itemTexts(*dialog.interfaceList()),
              (QStringList{"Automatic", "192.168.1.10 - eth0 (Intel Ethernet I219)",
                           QString::fromUtf8("10.0.0.5 - Büro-LAN (Unknown)"),
                           "172.16.3.2 - wlan0 (Wireless)"}));
}

TEST_F(PreferencesDialogTest, ChoosingAnotherInterfaceStoresItsIndex) {
    CPreferencesDialog dialog(settings, interfaces(3));
    dialog.interfaceList()->setCurrentIndex(3);
    dialog.accept();
    EXPECT_EQ(settings.RemoteNetworkInterface, 2);
}

// ---- Address and port ----

struct TextCase {
    const char* name;
    QString address;
    QString port;
    QString stale;
    int refusedField; // the control "OK" marks; 0 when the values are taken
    std::string storedAddress;
    std::int32_t storedPort;
    std::int32_t storedStale;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressAndPort : public PreferencesDialogTest,
                       public ::testing::WithParamInterface<TextCase> {};

// Values that can be taken are stored as typed (blanks around dropped);
// any other marks its field, says why, keeps the dialog open and leaves the
// record as it was.
TEST_P(AddressAndPort, OkTakesSoundValuesAndMarksTheFirstOtherField) {
    const TextCase& c = GetParam();
    settings.StaleAfterSeconds = 9;
    const auto before = editedFields(settings);
    CPreferencesDialog dialog(settings, {});
    dialog.show();
    item<QLineEdit>(dialog, CPreferencesDialog::IdAddress)->setText(c.address);
    item<QLineEdit>(dialog, CPreferencesDialog::IdPort)->setText(c.port);
    auto* stale = item<QLineEdit>(dialog, CPreferencesDialog::IdStaleAfter);
    stale->setText(c.stale);
    item<QPushButton>(dialog, CPreferencesDialog::IdOk)->click();
    if (c.refusedField == 0) {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(recorder.messages, 0);
        EXPECT_EQ(settings.RemoteAddress, c.storedAddress);
        EXPECT_EQ(settings.RemotePort, c.storedPort);
        EXPECT_EQ(settings.StaleAfterSeconds, c.storedStale);
        return;
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(recorder.messages, 1);
    EXPECT_EQ(editedFields(settings), before);
    EXPECT_EQ(settings.StaleAfterSeconds, 9);
    for (int id : {CPreferencesDialog::IdAddress, CPreferencesDialog::IdPort,
                   CPreferencesDialog::IdStaleAfter})
        EXPECT_EQ(CPreferencesDialog::isMarked(dialog.dlgItem(id)), id == c.refusedField) << id;
    EXPECT_FALSE(dialog.dlgItem(c.refusedField)->toolTip().isEmpty()) << "the mark says why";
    EXPECT_EQ(dialog.focusWidget(), dialog.dlgItem(c.refusedField));
}

// A value that would not read back from the settings file is refused with a
// message; the dialog stays open and the record keeps its address.
TEST_F(PreferencesDialogTest, AddressThatWouldNotReadBackIsRefused) {
    for (const QString& text : {QString("239.1.1.1\r\n"), QString("239.1\n.1.1"), QString("\r"),
                                QString("[ff02::1]"), QString("ff02::1]"), QString("[x")}) {
        CPreferencesDialog dialog(settings, {});
        dialog.show();
        item<QLineEdit>(dialog, CPreferencesDialog::IdAddress)->setText(text);
        const int before = recorder.messages;
        dialog.accept();
        EXPECT_EQ(recorder.messages, before + 1) << text.toStdString();
        EXPECT_TRUE(dialog.isVisible()) << text.toStdString();
        EXPECT_EQ(settings.RemoteAddress, "239.100.1.1") << text.toStdString();
    }
}

// A mark goes with the next "OK" once the value is corrected.
TEST_F(PreferencesDialogTest, CorrectedFieldLosesItsMarkAndIsTaken) {
    CPreferencesDialog dialog(settings, {});
    dialog.show();
    auto* port = item<QLineEdit>(dialog, CPreferencesDialog::IdPort);
    port->setText("0");
    dialog.accept();
    ASSERT_TRUE(CPreferencesDialog::isMarked(port));
    port->setText("5004");
    dialog.accept();
    EXPECT_FALSE(CPreferencesDialog::isMarked(port));
    EXPECT_TRUE(port->toolTip().isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.RemotePort, 5004);
}

constexpr int kAddress = CPreferencesDialog::IdAddress;
constexpr int kPort = CPreferencesDialog::IdPort;
constexpr int kStale = CPreferencesDialog::IdStaleAfter;

// Host names of 253 and 254 characters: three labels of 63, one of 59 and
// a last of 1 or 2, joined by four dots (189 + 59 + 4 + 1 = 253).
QString hostName(int lastLabel) {
    const QString label63(63, QChar('a'));
    return label63 + "." + label63 + "." + label63 + "." + QString(59, QChar('b')) + "." +
           QString(lastLabel, QChar('c'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressAndPort,
    ::testing::Values(
        TextCase{"Defaults", "239.100.1.1", "1234", "3", 0, "239.100.1.1", 1234, 3},
        TextCase{"EmptyAddressMeansBroadcast", "", "5000", "3", 0, "", 5000, 3},
        TextCase{"LongHostNameKeptWhole", "receiver-wall-01.studio.example.org", "1234", "3", 0,
                 "receiver-wall-01.studio.example.org", 1234, 3},
        TextCase{"HostNameOf253", hostName(1), "1234", "3", 0, hostName(1).toStdString(), 1234, 3},
        TextCase{"HostNameOf254", hostName(2), "1234", "3", kAddress, "", 0, 0},
        TextCase{"AddressWithSpaces", "127.0.0.1 with spaces", "1234", "3", kAddress, "", 0, 0},
        TextCase{"BlanksAroundAreDropped", "  127.0.0.1 ", " 1235 ", " 0 ", 0, "127.0.0.1", 1235,
                 0},
        TextCase{"IncompleteAddress", "239.1.1", "1234", "3", kAddress, "", 0, 0},
        TextCase{"PartBeyond255", "239.1.1.256", "1234", "3", kAddress, "", 0, 0},
        TextCase{"LabelStartingWithHyphen", "-wall.example.org", "1234", "3", kAddress, "", 0, 0},
        TextCase{"EmptyLabel", "wall..example.org", "1234", "3", kAddress, "", 0, 0},
        TextCase{"PortZero", "239.1.1.1", "0", "3", kPort, "", 0, 0},
        TextCase{"PortOfLetters", "239.1.1.1", "abc", "3", kPort, "", 0, 0},
        TextCase{"PortBeyond65535", "239.1.1.1", "70000", "3", kPort, "", 0, 0},
        TextCase{"HighestPort", "239.1.1.1", "65535", "3", 0, "239.1.1.1", 65535, 3},
        TextCase{"LowestPort", "239.1.1.1", "1", "3", 0, "239.1.1.1", 1, 3},
        TextCase{"NegativePort", "239.1.1.1", "-5", "3", kPort, "", 0, 0},
        TextCase{"DigitsThenLetters", "239.1.1.1", "12ab", "3", kPort, "", 0, 0},
        TextCase{"PortWithPlus", "239.1.1.1", "+42", "3", kPort, "", 0, 0},
        TextCase{"EmptyPort", "239.1.1.1", "", "3", kPort, "", 0, 0},
        TextCase{"BeyondThirtyTwoBits", "239.1.1.1", "4294967296", "3", kPort, "", 0, 0},
        TextCase{"StaleOff", "239.1.1.1", "1234", "0", 0, "239.1.1.1", 1234, 0},
        TextCase{"StaleOneDay", "239.1.1.1", "1234", "86400", 0, "239.1.1.1", 1234, 86400},
        TextCase{"StaleBeyondADay", "239.1.1.1", "1234", "86401", kStale, "", 0, 0},
        TextCase{"StaleNegative", "239.1.1.1", "1234", "-1", kStale, "", 0, 0},
        TextCase{"StaleEmpty", "239.1.1.1", "1234", "", kStale, "", 0, 0},
        TextCase{"AddressCheckedFirst", "a b", "0", "x", kAddress, "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Service meter mode ----

struct ModeCase {
    const char* name;
    std::int32_t stored;
    bool serviceChecked;
    bool programChecked;
    std::int32_t storedOnOk;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class MeterMode : public PreferencesDialogTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(MeterMode, RadioButtonsFollowTheStoredMode) {
    const ModeCase& c = GetParam();
    settings.ServiceMeterMode = c.stored;
    CPreferencesDialog dialog(settings, {});
    EXPECT_EQ(item<QRadioButton>(dialog, CPreferencesDialog::IdServiceLoudness)->isChecked(),
              c.serviceChecked);
    EXPECT_EQ(item<QRadioButton>(dialog, CPreferencesDialog::IdProgramLoudness)->isChecked(),
              c.programChecked);
    dialog.accept();
    EXPECT_EQ(settings.ServiceMeterMode, c.storedOnOk);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterMode,
                         ::testing::Values(ModeCase{"ServiceLoudness", 0, true, false, 0},
                                           ModeCase{"ProgramLoudness", 1, false, true, 1},
                                           // Neither selected: "OK" stores 1.
                                           ModeCase{"SevenSelectsNeither", 7, false, false, 1},
                                           ModeCase{"NegativeSelectsNeither", -1, false, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesDialogTest, ChoosingTheOtherRadioButtonStoresItsMode) {
    settings.ServiceMeterMode = 1;
    CPreferencesDialog dialog(settings, {});
    item<QRadioButton>(dialog, CPreferencesDialog::IdServiceLoudness)->click();
    EXPECT_FALSE(item<QRadioButton>(dialog, CPreferencesDialog::IdProgramLoudness)->isChecked());
    dialog.accept();
    EXPECT_EQ(settings.ServiceMeterMode, 0);
}

// ---- Check boxes: each text edits its own flag and no other ----

struct FlagCase {
    const char* text;
    std::int32_t CViewerSettings::*flag;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.text;
}

class CheckBoxes : public PreferencesDialogTest, public ::testing::WithParamInterface<FlagCase> {
  protected:
    QCheckBox* boxWithText(CPreferencesDialog& dialog, const QString& text) {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            if (box->text() == text)
                return box;
        return nullptr;
    }
    void setAllFlags(std::int32_t value) {
        for (const FlagCase& c : allFlags())
            settings.*c.flag = value;
    }

  public:
    static const std::vector<FlagCase>& allFlags();
};

const std::vector<FlagCase>& CheckBoxes::allFlags() {
    static const std::vector<FlagCase> flags{
        {"Display Integrated (I) Value", &CViewerSettings::ReportViewDisplayIntegrated},
        {"Display/Handle MML/MSL Faults", &CViewerSettings::ReportViewDisplayHandleMMLMSL},
        {"Flash LiveViewer when recording started", &CViewerSettings::FlashWhenRecordingStarted},
        {"Multi Monitor Support", &CViewerSettings::UseMultipleMonitors},
        {"Save program report results to disk on exit", &CViewerSettings::bSaveReportListOnExit},
        {"Play Notify sound when new recording is started",
         &CViewerSettings::bPlaySoundOnNewRecording},
        {"Use different view settings for Report results",
         &CViewerSettings::bUseDifferentRemoteViewerSettings},
        {"Keep a loudness log", &CViewerSettings::LogEnabled},
    };
    return flags;
}

TEST_P(CheckBoxes, ShowsAndStoresOnlyItsOwnFlag) {
    const FlagCase& c = GetParam();
    for (const std::int32_t on : {0, 1}) {
        SCOPED_TRACE(on);
        setAllFlags(on ? 0 : 1);
        settings.*c.flag = on;
        // A flag other than 0 and 1 counts as set.
        if (on)
            settings.*c.flag = 5;
        CPreferencesDialog dialog(settings, {});
        QCheckBox* box = boxWithText(dialog, QString::fromLatin1(c.text));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), on == 1);
        // The alarm page's boxes edit other settings (tested with that page).
        for (QCheckBox* other : dialog.findChildren<QCheckBox*>())
            if (other != box && !dialog.alarmPage()->isAncestorOf(other)) {
                EXPECT_EQ(other->isChecked(), on == 0) << other->text().toStdString();
            }

        box->click(); // flips only this flag
        dialog.accept();
        EXPECT_EQ(settings.*c.flag, on ? 0 : 1);
        for (const FlagCase& o : allFlags())
            if (o.flag != c.flag) {
                EXPECT_EQ(settings.*o.flag, on ? 0 : 1) << o.text;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, CheckBoxes, ::testing::ValuesIn(CheckBoxes::allFlags()));

// ---- Colours ----

TEST_F(PreferencesDialogTest, ColourButtonsAndExamplesStartWithTheRecordsColours) {
    settings.colorOKBack = 0x00E6FFE6;    // light green
    settings.colorOKLabel = 0x00102030;   // red 0x30, green 0x20, blue 0x10
    settings.colorErrorBack = 0x00E6E6FF; // light red
    settings.colorErrorLabel = 0x000000FF;
    CPreferencesDialog dialog(settings, {});
    dialog.show();
    EXPECT_EQ(item<ColorPickerButton>(dialog, 1008)->color(), QColor(230, 255, 230));
    EXPECT_EQ(item<ColorPickerButton>(dialog, 1009)->color(), QColor(0x30, 0x20, 0x10));
    EXPECT_EQ(item<ColorPickerButton>(dialog, 1011)->color(), QColor(255, 230, 230));
    EXPECT_EQ(item<ColorPickerButton>(dialog, 1012)->color(), QColor(255, 0, 0));

    auto* okExample = item<ColoredButton>(dialog, CPreferencesDialog::IdOkExample);
    auto* errorExample = item<ColoredButton>(dialog, CPreferencesDialog::IdErrorExample);
    EXPECT_EQ(okExample->textColor(), QColor(0x30, 0x20, 0x10));
    EXPECT_EQ(errorExample->textColor(), QColor(255, 0, 0));
    EXPECT_EQ(facePixel(okExample), QColor(230, 255, 230));
    EXPECT_EQ(facePixel(errorExample), QColor(255, 230, 230));
}

struct PickCase {
    const char* name;
    int pickerId;
    int exampleId;
    bool face; // the picker sets the example's face, else its text
    std::int32_t CViewerSettings::*field;
};

void PrintTo(const PickCase& c, std::ostream* os) {
    *os << c.name;
}

class ColourPick : public PreferencesDialogTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(ColourPick, RepaintsItsExampleAtOnceAndStoresOnOk) {
    const PickCase& c = GetParam();
    CPreferencesDialog dialog(settings, {});
    dialog.show();
    QApplication::processEvents(); // exposes the window, so painting can happen
    auto* example = item<ColoredButton>(dialog, c.exampleId);
    const int otherExampleId = c.exampleId == CPreferencesDialog::IdOkExample
                                   ? CPreferencesDialog::IdErrorExample
                                   : CPreferencesDialog::IdOkExample;
    auto* otherExample = item<ColoredButton>(dialog, otherExampleId);
    const QColor otherFace = otherExample->faceColor();
    const QColor otherText = otherExample->textColor();
    PaintCounter counter;
    example->installEventFilter(&counter);

    QAbstractButton* cell = paletteCell(item<ColorPickerButton>(dialog, c.pickerId), "steelblue");
    ASSERT_NE(cell, nullptr);
    cell->click();

    const QColor steelBlue(70, 130, 180);
    EXPECT_GT(counter.paints, 0) << "repainted before the event loop ran";
    if (c.face) {
        EXPECT_EQ(example->faceColor(), steelBlue);
        EXPECT_EQ(facePixel(example), steelBlue);
    } else {
        EXPECT_EQ(example->textColor(), steelBlue);
    }
    EXPECT_EQ(otherExample->faceColor(), otherFace);
    EXPECT_EQ(otherExample->textColor(), otherText);
    EXPECT_FALSE(item<ColorPickerButton>(dialog, c.pickerId)->palettePopup()->isVisible());
    EXPECT_NE(settings.*c.field, 0x00B48246) << "nothing is stored before OK";

    dialog.accept();
    EXPECT_EQ(settings.*c.field, 0x00B48246); // 0x00BBGGRR of steel blue
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ColourPick,
    ::testing::Values(PickCase{"OkBackground", 1008, 1010, true, &CViewerSettings::colorOKBack},
                      PickCase{"OkLabel", 1009, 1010, false, &CViewerSettings::colorOKLabel},
                      PickCase{"ErrorBackground", 1011, 1013, true,
                               &CViewerSettings::colorErrorBack},
                      PickCase{"ErrorLabel", 1012, 1013, false, &CViewerSettings::colorErrorLabel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesDialogTest, OtherOpensTheFullColourDialog) {
    CPreferencesDialog dialog(settings, {});
    dialog.show();
    auto* picker = item<ColorPickerButton>(dialog, CPreferencesDialog::IdErrorBack);
    picker->showPalette();
    auto* other = picker->palettePopup()->findChild<QPushButton*>("other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->text(), "Other");

    bool dialogSeen = false;
    // Answers the modal colour dialog from inside its own event loop.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* colorDialog = qobject_cast<QColorDialog*>(w); colorDialog && w->isVisible()) {
                dialogSeen = true;
                EXPECT_EQ(colorDialog->currentColor(), QColor(255, 230, 230));
                colorDialog->setCurrentColor(QColor(1, 2, 3));
                colorDialog->accept();
            }
    });
    other->click();

    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(picker->color(), QColor(1, 2, 3));
    EXPECT_EQ(item<ColoredButton>(dialog, CPreferencesDialog::IdErrorExample)->faceColor(),
              QColor(1, 2, 3));
}

TEST(WebColors, PaletteOfNamedColoursBlackFirstIn14Columns) {
    const QList<NamedColor>& colors = webColors();
    ASSERT_EQ(colors.size(), 140);
    EXPECT_EQ(colors.front().name, "black");
    EXPECT_EQ(colors.front().color, QColor(0, 0, 0));
    QStringList names;
    for (const NamedColor& c : colors)
        names << c.name;
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 140);

    ColorPickerButton picker("Background");
    picker.setColors(colors);
    picker.setColumnsNumber(14);
    picker.enableOtherButton("Other");
    picker.showPalette();
    const QFrame* popup = picker.palettePopup();
    const QWidget* first = popup->findChild<QAbstractButton*>(colors[0].name);
    const QWidget* last = popup->findChild<QAbstractButton*>(colors[13].name);
    const QWidget* nextRow = popup->findChild<QAbstractButton*>(colors[14].name);
    ASSERT_TRUE(first && last && nextRow);
    EXPECT_EQ(last->y(), first->y());
    EXPECT_GT(last->x(), first->x());
    EXPECT_EQ(nextRow->x(), first->x());
    EXPECT_GT(nextRow->y(), first->y());
}

TEST(RecordColours, AreStoredAsBgr) {
    EXPECT_EQ(colorFromBgr(15138790), QColor(230, 255, 230));
    EXPECT_EQ(colorFromBgr(15132415), QColor(255, 230, 230));
    EXPECT_EQ(bgrFromColor(QColor(255, 230, 230)), 15132415);
    EXPECT_EQ(bgrFromColor(QColor(0x12, 0x34, 0x56)), 0x00563412);
    // Only the low 24 bits of a stored value carry the colour.
    EXPECT_EQ(colorFromBgr(-1), QColor(255, 255, 255));
}

// ---- Leaving without "OK" ----

using CloseAction = std::function<void(CPreferencesDialog&)>;

struct CloseCase {
    const char* name;
    CloseAction close;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class LeavingWithoutOk : public PreferencesDialogTest,
                         public ::testing::WithParamInterface<CloseCase> {};

TEST_P(LeavingWithoutOk, ChangesNothing) {
    settings.RemoteNetworkInterface = 1;
    const auto before = editedFields(settings);
    CPreferencesDialog dialog(settings, interfaces(3));
    dialog.show();
    dialog.interfaceList()->setCurrentIndex(0);
    item<QLineEdit>(dialog, CPreferencesDialog::IdAddress)->setText("10.1.1.1");
    item<QLineEdit>(dialog, CPreferencesDialog::IdPort)->setText("999");
    item<QRadioButton>(dialog, CPreferencesDialog::IdProgramLoudness)->click();
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        box->click();
    for (int id : {1008, 1009, 1011, 1012})
        paletteCell(item<ColorPickerButton>(dialog, id), "gold")->click();

    GetParam().close(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(editedFields(settings), before);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeavingWithoutOk,
    ::testing::Values(CloseCase{"CancelButton",
                                [](CPreferencesDialog& d) {
                                    item<QPushButton>(d, CPreferencesDialog::IdCancel)->click();
                                }},
                      CloseCase{"EscapeKey",
                                [](CPreferencesDialog& d) {
                                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape,
                                                    Qt::NoModifier);
                                    QApplication::sendEvent(&d, &press);
                                }},
                      CloseCase{"CloseBox", [](CPreferencesDialog& d) { d.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesDialogTest, OkWithoutChangesKeepsEveryValue) {
    settings.RemoteNetworkInterface = 2;
    settings.RemoteAddress = "239.200.3.4";
    settings.RemotePort = 5004;
    settings.ServiceMeterMode = 1;
    settings.UseMultipleMonitors = 1;
    settings.colorErrorLabel = 0x00123456;
    settings.StaleAfterSeconds = 17;
    const auto before = editedFields(settings);
    CPreferencesDialog dialog(settings, interfaces(3));
    item<QPushButton>(dialog, CPreferencesDialog::IdOk)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(editedFields(settings), before);
    EXPECT_EQ(settings.StaleAfterSeconds, 17);
}

// A port from the file that no socket can use (written by hand) is shown as
// it is and must be corrected before "OK" takes anything.
TEST_F(PreferencesDialogTest, StoredPortOutOfRangeMustBeCorrected) {
    settings.RemotePort = -5;
    CPreferencesDialog dialog(settings, interfaces(0));
    auto* port = item<QLineEdit>(dialog, CPreferencesDialog::IdPort);
    EXPECT_EQ(port->text(), "-5");
    item<QPushButton>(dialog, CPreferencesDialog::IdOk)->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(CPreferencesDialog::isMarked(port));
    EXPECT_EQ(recorder.messages, 1);
}

TEST_F(PreferencesDialogTest, WithoutItsInterfaceListOkIsRefused) {
    settings.RemoteAddress = "239.100.1.1";
    const auto before = editedFields(settings);
    CPreferencesDialog dialog(settings, interfaces(2), nullptr,
                              [](QWidget*) -> QComboBox* { return nullptr; });
    dialog.show();
    EXPECT_EQ(dialog.interfaceList(), nullptr);
    // The controls stayed empty; accepting them would wipe the settings.
    EXPECT_TRUE(item<QLineEdit>(dialog, CPreferencesDialog::IdAddress)->text().isEmpty());
    item<QPushButton>(dialog, CPreferencesDialog::IdOk)->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(editedFields(settings), before);
    item<QPushButton>(dialog, CPreferencesDialog::IdCancel)->click();
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace

// ---- Loudness log group ----

namespace {

QLineEdit* logEdit(const CPreferencesDialog& dialog, int id) {
    return dialog.findChild<QLineEdit*>(QString::number(id));
}

struct LogGroupCase {
    const char* name;
    const char* database;
    const char* detail;
    const char* keep;
    bool accepted;
};

class LogGroup : public PreferencesDialogTest,
                 public ::testing::WithParamInterface<LogGroupCase> {};

} // namespace

TEST_F(PreferencesDialogTest, LogGroupShowsTheRecordsValues) {
    settings.LogEnabled = 0;
    settings.LogDatabase = "postgresql://logger@dbhost/loudness";
    settings.LogDetailDays = 3;
    settings.LogKeepDays = 90;
    CPreferencesDialog dialog(settings, interfaces(0));
    auto* enabled = dialog.findChild<QCheckBox*>(QStringLiteral("1100"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_EQ(logEdit(dialog, 1101)->text(), QStringLiteral("postgresql://logger@dbhost/loudness"));
    EXPECT_EQ(logEdit(dialog, 1102)->text(), QStringLiteral("3"));
    EXPECT_EQ(logEdit(dialog, 1103)->text(), QStringLiteral("90"));
}

TEST_P(LogGroup, OkStoresSoundValuesAndRefusesOthersWithAMessage) {
    const LogGroupCase& c = GetParam();
    CPreferencesDialog dialog(settings, interfaces(0));
    logEdit(dialog, 1101)->setText(QString::fromUtf8(c.database));
    logEdit(dialog, 1102)->setText(QString::fromUtf8(c.detail));
    logEdit(dialog, 1103)->setText(QString::fromUtf8(c.keep));
    item<QPushButton>(dialog, CPreferencesDialog::IdOk)->click();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(recorder.messages, c.accepted ? 0 : 1);
    if (c.accepted) {
        EXPECT_EQ(settings.LogDatabase, c.database);
        EXPECT_EQ(settings.LogDetailDays, std::stoi(c.detail));
        EXPECT_EQ(settings.LogKeepDays, std::stoi(c.keep));
    } else {
        // Nothing of the dialog reached the record, the password least of all.
        EXPECT_EQ(settings.LogDatabase, "");
        EXPECT_EQ(settings.LogDetailDays, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogGroup,
    ::testing::Values(LogGroupCase{"SQLiteDefault", "", "7", "400", true},
                      LogGroupCase{"SharedServer", "postgresql://logger@dbhost/loudness", "2", "30",
                                   true},
                      LogGroupCase{"PasswordInUri", "postgresql://logger:secret@dbhost/loudness",
                                   "7", "400", false},
                      LogGroupCase{"PasswordKeyword", "host=dbhost user=logger password=secret",
                                   "7", "400", false},
                      LogGroupCase{"KeepShorterThanDetail", "", "30", "10", false},
                      LogGroupCase{"NoDays", "", "", "400", false}),
    [](const auto& info) { return std::string(info.param.name); });
