#pragma once

#include <QString>
#include <QWidget>

class QPdfDocument;

// Help > Manual (F1): the manual shown inside the program, so it opens
// whether or not the desktop has a PDF viewer. Exists only when the program
// is built with the Qt PDF module (QUELVOX_HAVE_PDF).
class ManualWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ManualWindow(QWidget* parent = nullptr);
    ~ManualWindow() override;

    // Loads the manual at `path`; false with a reason for the user when it
    // cannot be read.
    bool load(const QString& path, QString& problem);
    int pageCount() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPdfDocument* document_;
};
