/*
 * Shows the program's message boxes on the user interface thread, or passes them to a test
 * recorder when one is installed. inform and ask read the atomic recorder pointer first and run a
 * modal box only when none is set. QtUserMessages::show displays directly on the user interface
 * thread and hands other threads' messages to its OneBoxAtATime member. The open, repeated and
 * close overrides each post a queued lambda to the application object, so the one box for those
 * messages is created, updated and closed only on the user interface thread, where openBox_ tracks
 * it.
 */
#include "viewer/platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <atomic>

namespace msgbox {
namespace {

// Atomic because it is read from whichever thread raises a message while a test sets it.
std::atomic<Recorder*> activeRecorder{nullptr};

QMessageBox::Icon toQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Information:
        // Information, and any value not listed, falls through to the information icon below.
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void setRecorder(Recorder* recorder) {
    activeRecorder.store(recorder);
}

// For the limited boxes below, which keep a pointer to their open box.
Recorder* activeRecorderForLimit() {
    return activeRecorder.load();
}

QMessageBox::Icon toQtIconForLimit(MessageIcon icon) {
    return toQtIcon(icon);
}

void inform(QWidget* parent, const std::string& text, const std::string& caption,
            MessageIcon icon) {
    if (Recorder* recorder = activeRecorder.load()) {
        // The recorder's answer is ignored, because an information box has only OK.
        recorder->onMessage(text, caption, icon, false);
        return;
    }
    QMessageBox box(toQtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

Answer ask(QWidget* parent, const std::string& text, const std::string& caption) {
    if (Recorder* recorder = activeRecorder.load())
        return recorder->onMessage(text, caption, MessageIcon::Question, true);
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, parent);
    // Any result other than Yes, including a box dismissed without a button, counts as No.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

} // namespace msgbox

void QtUserMessages::show(const std::string& text, const std::string& caption, MessageIcon icon) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        // On the user interface thread the box is modal and this call returns only once it is
        // closed; OneBoxAtATime does not count such boxes.
        msgbox::inform(QApplication::activeWindow(), text, caption, icon);
        return;
    }
    fromOtherThreads_.show(text, caption, icon);
}

namespace {

QString repeatText(int repeats) {
    // Example: 1 gives "Raised 1 more time...", 3 gives "Raised 3 more times...".
    return QStringLiteral("Raised %1 more time%2 since this message was shown.")
        .arg(repeats)
        .arg(repeats == 1 ? "" : "s");
}

} // namespace

void QtUserMessages::open(const UserMessage& message, int repeats) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Posted even from the user interface thread: the box that just closed
    // returns from its own event loop first.
    QMetaObject::invokeMethod(
        app,
        [this, message, repeats] {
            // The recorder is read when the lambda runs, not when the message was posted.
            msgbox::Recorder* recorder = msgbox::activeRecorderForLimit();
            if (recorder) {
                recorder->onMessage(message.text, message.caption, message.icon, false);
            } else {
                QMessageBox box(msgbox::toQtIconForLimit(message.icon),
                                QString::fromStdString(message.caption),
                                QString::fromStdString(message.text), QMessageBox::Ok,
                                QApplication::activeWindow());
                // The first showing has 0 repeats and no informative line.
                if (repeats > 0)
                    box.setInformativeText(repeatText(repeats));
                // Set only for the length of exec: close and repeated lambdas that run in the
                // box's own event loop reach this box, and the QPointer turns null if the box is
                // destroyed first.
                openBox_ = &box;
                box.exec();
                openBox_ = nullptr;
            }
            // Reported on the recorder path too, so the next waiting message can be opened either
            // way.
            fromOtherThreads_.boxClosed();
        },
        Qt::QueuedConnection);
}

void QtUserMessages::close(const std::string& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Checked on arrival: the user may have closed it and another opened.
    QMetaObject::invokeMethod(
        app,
        [this, text] {
            // A close meant for an earlier box whose text differs leaves this one open.
            if (openBox_ && openBox_->text() == QString::fromStdString(text))
                openBox_->done(QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

void QtUserMessages::repeated(int repeats) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [this, repeats] {
            // With no box open, the new count is dropped.
            if (openBox_)
                openBox_->setInformativeText(repeatText(repeats));
        },
        Qt::QueuedConnection);
}
