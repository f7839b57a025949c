#include "tests/support/SkipRule.h"
#include "viewer/preferences/AlarmPreferencesPage.h"
#include "viewer/preferences/DialogUnits.h"
#include "viewer/preferences/PreferencesDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QString textOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    return {};
}

struct MapCase {
    QRect dialogUnits;
    DialogBaseUnits base;
    QRect pixels;
};

TEST(DialogUnits, MapsBothEdgesWithRounding) {
    // Tahoma 8 pt has the base units 6 x 13.
    const std::vector<MapCase> cases{
        {{372, 162, 50, 14}, {6, 13}, {558, 263, 75, 23}}, // "OK"
        {{0, 0, 429, 183}, {6, 13}, {0, 0, 644, 297}},     // the whole dialog, halves round up
        {{7, 162, 50, 14}, {6, 13}, {11, 263, 75, 23}},
        {{1, 1, 1, 1}, {7, 15}, {2, 2, 2, 2}}, // 1.75 -> 2, 3.5 -> 4: edges, not sizes, are rounded
        {{0, 0, 0, 0}, {6, 13}, {0, 0, 0, 0}},
    };
    for (const MapCase& c : cases)
        EXPECT_EQ(mapDialogRect(c.dialogUnits, c.base), c.pixels)
            << c.dialogUnits.x() << "," << c.dialogUnits.y();
}

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(mulDiv(1, 6, 4), 2);
    EXPECT_EQ(mulDiv(-1, 6, 4), -2);
    EXPECT_EQ(mulDiv(5, 1, 4), 1);
    EXPECT_EQ(mulDiv(7, 1, -4), -2);
    EXPECT_EQ(mulDiv(1 << 30, 8, 8), 1 << 30); // no overflow in the product
    EXPECT_EQ(mulDiv(3, 4, 0), 0);
}

TEST(DialogUnits, BaseUnitsGrowWithTheFont) {
    QFont small = dialogFont();
    QFont large = small;
    large.setPixelSize(22);
    const DialogBaseUnits a = dialogBaseUnits(small);
    const DialogBaseUnits b = dialogBaseUnits(large);
    EXPECT_GT(a.x, 0);
    EXPECT_GT(a.y, a.x);
    EXPECT_GT(b.x, a.x);
    EXPECT_GT(b.y, a.y);
}

TEST(DialogUnits, TahomaEightPointHasTheTemplatesBaseUnits) {
    const QFont font = dialogFont();
    if (font.family() != "Tahoma")
        QUELVOX_SKIP_OUTSIDE_CI("Tahoma (fonts-wine) is not installed");
    // The cell height comes from the font's Windows metrics (13 px), not from
    // Qt's typographic ones (11 px), which would shrink every height by 15 %.
    const DialogBaseUnits base = dialogBaseUnits(font);
    EXPECT_EQ(base.x, 6);
    EXPECT_EQ(base.y, 13);
}

class PreferencesLayout : public ::testing::Test {
  protected:
    static constexpr int kTabs = -1; // the page tabs in a walk

    CViewerSettings settings;
    CPreferencesDialog dialog{settings, {}};

    QRect pixels(int x, int y, int w, int h) const {
        return mapDialogRect(QRect(x, y, w, h), dialog.baseUnits());
    }
    // The controls `steps` presses of Tab visit, by id.
    std::vector<int> tabWalk(std::size_t steps) {
        std::vector<int> visited;
        for (std::size_t i = 0; i < steps; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(dialog.focusWidget(), &tab);
            QWidget* focus = dialog.focusWidget();
            visited.push_back(focus == dialog.pages()->tabBar() ? kTabs
                              : focus                           ? focus->objectName().toInt()
                                                                : 0);
        }
        return visited;
    }
};

// The template's controls (but OK and Cancel) make the "General" page; the
// pages hold the template's area above its button row, OK and Cancel sit
// below them, and the whole dialog fits a 1280 x 720 screen with room for a
// title bar.
TEST_F(PreferencesLayout, CaptionPagesAndSize) {
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    EXPECT_TRUE(dialog.isModal());
    QTabWidget* pages = dialog.pages();
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "General");
    EXPECT_EQ(pages->tabText(1), "Alarms");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(pages->widget(1), dialog.alarmPage());
    for (int i = 0; i < pages->count(); ++i) {
        const QSize page = pages->widget(i)->size();
        EXPECT_GE(page.width(), pixels(0, 0, 429, 160).width()) << i;
        EXPECT_GE(page.height(), pixels(0, 0, 429, 160).height()) << i;
    }
    dialog.show();
    QApplication::processEvents();
    const QRect shownPage(dialog.pages()->currentWidget()->mapTo(&dialog, QPoint(0, 0)),
                          dialog.pages()->currentWidget()->size());
    EXPECT_TRUE(dialog.rect().contains(shownPage)) << "the page lies inside the dialog";
    QWidget* ok = dialog.dlgItem(CPreferencesDialog::IdOk);
    QWidget* cancel = dialog.dlgItem(CPreferencesDialog::IdCancel);
    for (QWidget* button : {ok, cancel}) {
        EXPECT_GT(button->y(), pages->geometry().bottom());
        EXPECT_TRUE(dialog.rect().contains(button->geometry()));
    }
    EXPECT_LT(cancel->x(), ok->x());
    constexpr int kTitleBar = 40;
    EXPECT_LE(dialog.width(), 1280);
    EXPECT_LE(dialog.height() + kTitleBar, 720);
}

TEST_F(PreferencesLayout, ControlsInTemplateOrderWithTheirTextsAndPlaces) {
    struct Expected {
        int id; // -1 for statics and the group box
        const char* text;
        int x, y, w, h;
    };
    const std::vector<Expected> expected{
        {1, "OK", 372, 162, 50, 14},
        {2, "Cancel", 7, 162, 50, 14},
        {-1, "Network Interface:", 8, 8, 62, 8},
        {-1, "Broadcast Address:", 6, 26, 64, 8},
        {-1, "Port:", 161, 24, 17, 8},
        {1000, "", 76, 7, 346, 169},
        {1001, "", 74, 22, 84, 12},
        {1002, "", 181, 22, 30, 12},
        {-1, "Service Meter Mode:", 16, 87, 67, 8},
        {1004, "Service Loudness", 91, 87, 71, 10},
        {1005, "Actual Program Loudness", 166, 87, 97, 10},
        {-1, "Report View:", 7, 76, 257, 82},
        {1003, "Display Integrated (I) Value", 15, 99, 105, 10},
        {1007, "Display/Handle MML/MSL Faults", 15, 111, 116, 10},
        {1074, "Flash LiveViewer when recording started", 7, 42, 145, 10},
        {1076, "Multi Monitor Support", 7, 53, 84, 10},
        {-1, "Colors:", 11, 125, 24, 8},
        {-1, "OK:", 42, 126, 13, 8},
        {1008, "Background", 59, 124, 50, 14},
        {1009, "Label", 110, 124, 50, 14},
        {1010, "Example Line", 161, 124, 59, 14},
        {-1, "Error:", 35, 141, 20, 8},
        {1011, "Background", 59, 139, 50, 14},
        {1012, "Label", 110, 139, 50, 14},
        {1013, "Example Line", 161, 139, 59, 14},
        {1014, "Save program report results to disk on exit", 7, 64, 153, 10},
        {1015, "Play Notify sound when new recording is started", 160, 42, 171, 10},
        {1016, "Use different view settings for Report results", 160, 53, 161, 10},
    };
    const QList<QWidget*>& controls = dialog.templateControls();
    ASSERT_EQ(controls.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        QWidget* w = controls[static_cast<qsizetype>(i)];
        SCOPED_TRACE(e.text);
        EXPECT_EQ(textOf(w), QString::fromLatin1(e.text));
        // OK and Cancel keep their size below the pages; the others their
        // place on the "General" page.
        if (e.id == CPreferencesDialog::IdOk || e.id == CPreferencesDialog::IdCancel) {
            EXPECT_EQ(w->size(), pixels(e.x, e.y, e.w, e.h).size());
            EXPECT_EQ(w->parentWidget(), &dialog);
        } else {
            EXPECT_EQ(w->geometry(), pixels(e.x, e.y, e.w, e.h));
            EXPECT_EQ(w->parentWidget(), dialog.pages()->widget(0));
        }
        if (e.id >= 0) {
            EXPECT_EQ(dialog.dlgItem(e.id), w);
        }
        EXPECT_TRUE(dialog.rect().contains(w->geometry().topLeft()));
    }
    auto* right = qobject_cast<QLabel*>(controls[2]);
    auto* left = qobject_cast<QLabel*>(controls[8]);
    ASSERT_TRUE(right && left);
    EXPECT_TRUE(right->alignment() & Qt::AlignRight);
    EXPECT_TRUE(left->alignment() & Qt::AlignLeft);
}

TEST_F(PreferencesLayout, InterfaceListReplacesTheHiddenPlaceholder) {
    QWidget* placeholder = dialog.dlgItem(CPreferencesDialog::IdInterfacePlaceholder);
    QComboBox* list = dialog.interfaceList();
    ASSERT_TRUE(placeholder && list);
    dialog.show();
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_FALSE(list->isEditable());
    EXPECT_EQ(list->font(), placeholder->font());
    EXPECT_EQ(list->geometry().topLeft(), placeholder->geometry().topLeft());
    EXPECT_EQ(list->width(), placeholder->width());
    // The placeholder's height is the drop-down's; the list field is one line.
    EXPECT_LT(list->height(), placeholder->height());
}

TEST_F(PreferencesLayout, EveryOtherControlVisibleAndEnabled) {
    dialog.show();
    for (QWidget* w : dialog.templateControls()) {
        if (w == dialog.dlgItem(CPreferencesDialog::IdInterfacePlaceholder))
            continue;
        EXPECT_TRUE(w->isVisible()) << textOf(w).toStdString();
        EXPECT_TRUE(w->isEnabled()) << textOf(w).toStdString();
    }
}

TEST_F(PreferencesLayout, NoControlIsCoveredByAnother) {
    // A click at a control's centre must reach it: the group box frame in
    // particular lies behind the controls inside it.
    dialog.show();
    QList<QWidget*> controls = dialog.templateControls();
    controls.append(dialog.interfaceList());
    for (QWidget* w : controls) {
        if (w == dialog.dlgItem(CPreferencesDialog::IdInterfacePlaceholder) ||
            qobject_cast<QGroupBox*>(w))
            continue;
        QWidget* hit = dialog.childAt(w->mapTo(&dialog, w->rect().center()));
        EXPECT_TRUE(hit == w || w->isAncestorOf(hit)) << textOf(w).toStdString();
    }
}

TEST_F(PreferencesLayout, TabWalksTheTemplatesTabStopsFromOk) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
    ASSERT_EQ(dialog.focusWidget(), dialog.dlgItem(CPreferencesDialog::IdOk));

    // Radio buttons, the two check boxes without a tab stop and the created
    // list are skipped, as in the template; the page tabs follow Cancel; the
    // stale field (1017) follows the port on its row; the loudness log's
    // group (1100 to 1103) follows the template's last tab stop; the hidden
    // alarm page is skipped.
    const std::vector<int> expected{2,    kTabs, 1001, 1002, 1017, 1003, 1007,
                                    1008, 1009,  1010, 1011, 1012, 1013, 1014,
                                    1015, 1016,  1100, 1101, 1102, 1103, 1};
    EXPECT_EQ(tabWalk(expected.size()), expected);
}

// On the alarm page: the switch, each rule's row (on, level, delays; the
// loudness rule has no level, programme no delays), the thresholds, the
// service with its rules and tolerance (no-data is not per service), the
// sound and the command.
TEST_F(PreferencesLayout, TabWalksTheAlarmPageInRows) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
    dialog.pages()->setCurrentIndex(1);
    dialog.dlgItem(CPreferencesDialog::IdOk)->setFocus();
    const std::vector<int> expected{
        2,    kTabs, 1200, 1220, 1240, 1250, 1221, 1231, 1241, 1251, 1222, 1232, 1242, 1252, 1223,
        1233, 1243,  1253, 1224, 1234, 1244, 1254, 1225, 1235, 1245, 1255, 1226, 1236, 1210, 1211,
        1212, 1213,  1202, 1260, 1261, 1262, 1263, 1264, 1266, 1203, 1201, 1204, 1205, 1206, 1};
    EXPECT_EQ(tabWalk(expected.size()), expected);
}

TEST_F(PreferencesLayout, OkIsTheDefaultButton) {
    auto* ok = qobject_cast<QPushButton*>(dialog.dlgItem(CPreferencesDialog::IdOk));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
}

} // namespace
