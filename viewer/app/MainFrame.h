#pragma once

#include "viewer/platform/Commands.h"

#include <QMainWindow>

#include <map>

class CLiveViewer;
class CQuelvoxLVApp;
class QAction;
class QFrame;
class QMenu;

// The program's one top-level window: the menus, the keys, and the viewer
// filling the client area. Every command goes to the viewer first, then to
// the frame, then to the application.
class CMainFrame : public QMainWindow, public CommandTarget {
    Q_OBJECT
  public:
    explicit CMainFrame(CQuelvoxLVApp& app);
    ~CMainFrame() override;

    CLiveViewer& viewer() { return *liveViewer; }
    // Offers the command to the viewer, the frame and the application in
    // turn; true when one of them handled it.
    bool routeCommand(int id);
    CommandState commandState(int id);
    QAction* action(int id) const;

    bool onCommand(int id) override;

    // The Preferences command: the dialog, then save, restart reception,
    // delete the results file when it is not kept, and refresh the lists.
    void OnPreferences();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void addKeysWithoutHandler();
    QAction* addCommand(QMenu* menu, const QString& text, int id, const QKeySequence& key = {});
    void updateMenuStates(QMenu* menu);

    CQuelvoxLVApp& app;
    QFrame* clientEdge = nullptr; // the viewer's sunken border
    CLiveViewer* liveViewer = nullptr;
    std::map<int, QAction*> actions;
};
