/*
 * Shows message boxes through Qt, or hands them to a Recorder set with setRecorder, which then
 * gives the answer and no dialog appears. QtUserMessages::show always runs inform on the
 * application's thread: directly when called there, otherwise queued to the application object, in
 * which case show returns before the box appears.
 */
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <atomic>

namespace msgbox {
namespace {

// Atomic, so any thread can set or clear the recorder while another shows a message. Null means
// real dialogs.
std::atomic<Recorder*> activeRecorder{nullptr};

// Information, and any value not matched by the switch, become Qt's Information icon.
QMessageBox::Icon toQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Information:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void setRecorder(Recorder* recorder) {
    activeRecorder.store(recorder);
}

void inform(QWidget* parent, const std::string& text, const std::string& caption,
            MessageIcon icon) {
    if (Recorder* recorder = activeRecorder.load()) {
        recorder->onMessage(text, caption, icon, false);
        return;
    }
    QMessageBox box(toQtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

// The recorder's answer is returned as is. A closed dialog counts as No, because only an exact Yes
// result gives Answer::Yes.
Answer ask(QWidget* parent, const std::string& text, const std::string& caption) {
    if (Recorder* recorder = activeRecorder.load())
        return recorder->onMessage(text, caption, MessageIcon::Question, true);
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

} // namespace msgbox

void QtUserMessages::show(const std::string& text, const std::string& caption, MessageIcon icon) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object the message is dropped.
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        msgbox::inform(QApplication::activeWindow(), text, caption, icon);
        return;
    }
    // The text and caption are captured by value, so they outlive the caller's strings until the
    // queued call runs.
    QMetaObject::invokeMethod(
        app,
        [text, caption, icon] {
            msgbox::inform(QApplication::activeWindow(), text, caption, icon);
        },
        Qt::QueuedConnection);
}
