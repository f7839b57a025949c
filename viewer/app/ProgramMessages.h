#pragma once

#include "core/reception/UserMessages.h"

#include <atomic>

// The program's messages to the person: each one goes to the operational log
// first (standard error, the journal, Logs/quelvox-lv.log), then to the
// boxes. Once the program is ending no box opens any more: a box inside the
// exit would hold it up until someone clicks, which at a service stop nobody
// does; the log line is all that is told then. Safe from any thread.
class ProgramMessages final : public UserMessages {
  public:
    // `alreadyLogged`: the raiser writes each message to the operational log
    // itself (the loudness log does), so it is not written twice.
    explicit ProgramMessages(UserMessages& boxes, bool alreadyLogged = false)
        : boxes_(boxes), alreadyLogged_(alreadyLogged) {}

    void show(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void withdraw(const std::string& text) override { boxes_.withdraw(text); }
    // From here on messages reach the log only.
    void closeBoxes() { boxesClosed_.store(true); }
    bool boxesClosed() const { return boxesClosed_.load(); }

  private:
    UserMessages& boxes_;
    const bool alreadyLogged_;
    std::atomic<bool> boxesClosed_{false};
};
