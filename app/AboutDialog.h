#pragma once

#include <QDialog>

// "About Quelvox Remote Viewer": the icon, the version line, the maker's
// notice and "OK".
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
