/*
 * Shows the PDF manual in a top-level window of its own. The constructor builds a QPdfView over a
 * QPdfDocument that the window owns. load fills that document and turns a failure into a clause
 * the caller puts into its own sentence. Escape closes the window.
 */
#include "viewer/app/ManualWindow.h"

#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace {

// None, DataNotYetAvailable, Unknown and any value outside the listed enumerators all reach the
// general "cannot be read" text after the switch.
QString loadErrorText(QPdfDocument::Error error) {
    switch (error) {
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("the file is not there");
    case QPdfDocument::Error::InvalidFileFormat:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("the file is not a PDF document that can be shown");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("the file is protected by a password");
    case QPdfDocument::Error::DataNotYetAvailable:
    case QPdfDocument::Error::Unknown:
    case QPdfDocument::Error::None:
        break;
    }
    return QStringLiteral("the file cannot be read");
}

} // namespace

ManualWindow::ManualWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), document_(new QPdfDocument(this)) {
    setWindowTitle(QStringLiteral("Quelvox Remote Viewer Manual"));
    resize(900, 1000);
    auto* view = new QPdfView(this);
    view->setDocument(document_);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // Pages stand on the dark background of the program's windows.
    view->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Focus given to the window goes to the view, so keyboard scrolling works as soon as the
    // window is raised.
    setFocusProxy(view);
}

ManualWindow::~ManualWindow() = default;

// On success `problem` is left untouched. On failure it gets a lowercase clause, for example "the
// file is protected by a password".
bool ManualWindow::load(const QString& path, QString& problem) {
    const QPdfDocument::Error error = document_->load(path);
    if (error == QPdfDocument::Error::None)
        return true;
    problem = loadErrorText(error);
    return false;
}

int ManualWindow::pageCount() const {
    return document_->pageCount();
}

void ManualWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
