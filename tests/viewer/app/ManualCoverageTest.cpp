// The manual names every menu item, key, window and setting under the name the
// program shows: the texts are read from the real menus and dialogs and looked
// up in docs/manual.md, so a control added or renamed without its manual text
// fails here.
#include "tests/viewer/app/AppFixture.h"

#include "core/settings/ViewerSettings.h"
#include "tests/support/PrivateNetwork.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/QuelvoxLVApp.h"
#include "viewer/loudnesslog/LogExportDialog.h"
#include "viewer/loudnesslog/LoudnessHistoryWindow.h"
#include "viewer/preferences/PreferencesDialog.h"
#include "viewer/wall/LiveViewer.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// The manual as a reader sees it: no Markdown marks, one space between words.
QString manualText() {
    std::ifstream in(QUELVOX_MANUAL_SOURCE);
    std::stringstream text;
    text << in.rdbuf();
    QString manual = QString::fromStdString(text.str());
    manual.remove(QRegularExpression(QStringLiteral("[*`]")));
    return manual.simplified();
}

// A control's text as the manual writes it: no accelerator mark, no trailing
// colon or ellipsis.
QString shownName(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    text = text.simplified();
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.trimmed();
}

// Texts every dialog has, which a manual need not explain.
bool isCommonButton(const QString& name) {
    static const std::set<QString> common = {QStringLiteral("OK"), QStringLiteral("Cancel"),
                                             QStringLiteral("Close"), QStringLiteral("Browse")};
    return common.count(name) > 0;
}

// The texts of a window's labels, buttons, check boxes and groups.
std::set<QString> controlNames(const QWidget& window) {
    std::set<QString> names;
    auto add = [&](const QString& text) {
        const QString name = shownName(text);
        if (!name.isEmpty() && !isCommonButton(name) &&
            name.contains(QRegularExpression("[A-Za-z]")))
            names.insert(name);
    };
    for (const QLabel* label : window.findChildren<QLabel*>())
        add(label->text());
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        add(button->text());
    for (const QGroupBox* group : window.findChildren<QGroupBox*>())
        add(group->title());
    return names;
}

// A menu's items (without the list of services, which names what is received).
void addMenuNames(const QMenu& menu, std::set<QString>& names, std::set<QString>& keys) {
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        const QString name = shownName(action->text());
        if (QRegularExpression(QStringLiteral("^\\d+\\.")).match(name).hasMatch())
            continue;
        names.insert(name);
        if (!action->shortcut().isEmpty())
            keys.insert(action->shortcut().toString(QKeySequence::PortableText));
        if (action->menu() && name != QStringLiteral("Remote Live Viewer"))
            addMenuNames(*action->menu(), names, keys);
    }
}

class ManualCoverage : public apptest::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        start("RemoteAddress=127.0.0.1\nRemotePort=47391");
    }

    // Each name missing from the manual, with where it was found.
    void expectInManual(const std::set<QString>& names, const char* where) {
        for (const QString& name : names)
            EXPECT_TRUE(manual.contains(name))
                << where << ": \"" << name.toStdString() << "\" is not in docs/manual.md";
    }

    const QString manual = manualText();
};

TEST_F(ManualCoverage, EveryMenuItemAndItsKey) {
    std::set<QString> names, keys;
    for (const QAction* menu : app->mainFrame()->menuBar()->actions())
        if (menu->menu())
            addMenuNames(*menu->menu(), names, keys);
    CLiveViewer* wall = app->mainFrame()->findChild<CLiveViewer*>();
    ASSERT_NE(wall, nullptr);
    wall->selectTile(0);
    const std::unique_ptr<QMenu> tileMenu = wall->buildContextMenu();
    addMenuNames(*tileMenu, names, keys);
    EXPECT_GT(names.size(), 8u);
    expectInManual(names, "menu");
    expectInManual(keys, "key");
}

TEST_F(ManualCoverage, EverySettingOfThePreferences) {
    CViewerSettings settings;
    CPreferencesDialog dialog(settings, {});
    const std::set<QString> names = controlNames(dialog);
    EXPECT_GT(names.size(), 10u);
    expectInManual(names, "Preferences");
}

TEST_F(ManualCoverage, EveryControlOfTheLogWindows) {
    const int colors[4] = {0, 0, 0, 0};
    LogExportDialog exportDialog("", directory + "none.sqlite", colors);
    LoudnessHistoryWindow history("", directory + "none.sqlite");
    expectInManual(controlNames(exportDialog), "Export Loudness Log");
    expectInManual(controlNames(history), "Loudness History");
}

} // namespace
