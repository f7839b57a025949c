#pragma once

#include "core/reception/UserMessages.h"

#include <QMessageBox>
#include <QPointer>

#include <string>

class QWidget;

// The program's message boxes. Shown on the user interface thread only;
// tests install a recorder that answers instead of a modal box.
namespace msgbox {

enum class Answer { Ok, Yes, No };

class Recorder {
  public:
    virtual ~Recorder() = default;
    // Called instead of showing a box; for a question the answer decides.
    virtual Answer onMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                             bool question) = 0;
};

// nullptr restores the real boxes.
void setRecorder(Recorder* recorder);

// An information or error box with an OK button.
void inform(QWidget* parent, const std::string& text, const std::string& caption, MessageIcon icon);
// A Yes/No question with the question icon.
Answer ask(QWidget* parent, const std::string& text, const std::string& caption);

} // namespace msgbox

// The core's messages as message boxes. A message raised on another thread
// (the receive thread) is posted to the user interface thread; the raising
// thread never waits. Of those, at most one box is open at a time: repeats of
// its text are counted in the open box, another text waits for its close.
class QtUserMessages final : public UserMessages, private OneBoxAtATime::Boxes {
  public:
    QtUserMessages() : fromOtherThreads_(*this) {}
    void show(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void withdraw(const std::string& text) override { fromOtherThreads_.withdraw(text); }

  private:
    // OneBoxAtATime::Boxes, called from any thread.
    void open(const UserMessage& message, int repeats) override;
    void repeated(int repeats) override;
    void close(const std::string& text) override;

    OneBoxAtATime fromOtherThreads_;
    // The open box of the other threads' messages; user interface thread only.
    QPointer<QMessageBox> openBox_;
};
