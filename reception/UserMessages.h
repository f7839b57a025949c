#pragma once

#include <string>

// Messages the user must see. The core only raises them; the program shows
// them as message boxes on the user interface thread (a message raised on the
// receive thread is posted there, never shown from that thread).
enum class MessageIcon { Error, Question, Information };

class UserMessages {
  public:
    virtual ~UserMessages() = default;
    virtual void show(const std::string& text, const std::string& caption, MessageIcon icon) = 0;

    // Shows nothing: the core's default until the program installs its own.
    static UserMessages& silent();
};

// The application's title: the main window's caption and the caption of the
// socket set-up messages.
inline constexpr const char* kApplicationTitle = "www.quelvox.example - Quelvox Remote Viewer";
