#pragma once

#include <QDialog>

// "About Quelvox Remote Viewer": the icon, the version line, the maker's
// notice, the folders in use and "OK".
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(const QString& folders, QWidget* parent = nullptr);
};
