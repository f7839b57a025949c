#pragma once

#include "core/version/ProgramVersion.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>

// Messages the user must see. The core only raises them; the program shows
// them as message boxes on the user interface thread (a message raised on the
// receive thread is posted there, never shown from that thread).
enum class MessageIcon { Error, Question, Information };

class UserMessages {
  public:
    virtual ~UserMessages() = default;
    virtual void show(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // The cause of a message shown earlier has ended (an outage is over): its
    // box, open or still waiting, goes away unread. Nothing by default.
    virtual void withdraw(const std::string& /*text*/) {}

    // Shows nothing: the core's default until the program installs its own.
    static UserMessages& silent();
};

// The application's title: the main window's caption and the caption of the
// socket set-up messages.
inline constexpr const char* kApplicationTitle = quelvox::kApplicationTitle;

struct UserMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::Error;
};

// The bookkeeping behind "at most one box open": a cause that lasts (no
// socket for the interface query) raises its message every 5 s, and a new box
// each time would stack without limit. While a box is open, a repeat of its
// text is counted, not shown; another text waits, once with its own count,
// until the open box is closed. Safe to use from several threads.
class MessageBoxLimit {
  public:
    static constexpr std::size_t kMaxWaiting = 16;

    enum class Admission {
        Show,   // no box is open: show it; it is the open box from here on
        Repeat, // the open box's text again: counted
        Wait,   // another text: shown when the open box has been closed
    };
    Admission admit(const UserMessage& message);

    struct AfterClose {
        std::string text;                // of the box just closed
        int repeats = 0;                 // of the box just closed
        std::optional<UserMessage> next; // to be shown now: the new open box
        int nextRepeats = 0;             // raised again while it waited
    };
    // The open box was closed by the user.
    AfterClose closed();
    // The text's cause has ended: a waiting message with it is dropped. True
    // when it is the open box's: the shower closes that box, then closed().
    bool withdraw(const std::string& text);

    bool isOpen() const;
    // Repeats of the open box's text counted while it has been open.
    int openRepeats() const;

  private:
    struct Waiting {
        UserMessage message;
        int repeats = 0;
    };
    mutable std::mutex mutex_;
    std::optional<UserMessage> open_;
    int openRepeats_ = 0;
    std::deque<Waiting> waiting_;
};

// Message boxes at most one at a time, the rest counted (see MessageBoxLimit).
class OneBoxAtATime final : public UserMessages {
  public:
    // Where the boxes are shown. open() must not wait for the user: the box
    // is shown elsewhere (the user interface thread), which calls boxClosed()
    // once the user has closed it.
    class Boxes {
      public:
        virtual ~Boxes() = default;
        virtual void open(const UserMessage& message, int repeats) = 0;
        // The open box's text was raised again: `repeats` times in all so far.
        virtual void repeated(int /*repeats*/) {}
        // The open box, if it still shows `text`, is to close as if the user
        // had closed it (boxClosed() follows).
        virtual void close(const std::string& /*text*/) {}
    };

    explicit OneBoxAtATime(Boxes& boxes) : boxes_(boxes) {}

    void show(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void withdraw(const std::string& text) override;
    // From the shower, once the user closed the open box. Opens the next
    // waiting message, if any.
    void boxClosed();

    const MessageBoxLimit& limit() const { return limit_; }

  private:
    Boxes& boxes_;
    MessageBoxLimit limit_;
};
