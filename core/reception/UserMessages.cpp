/*
 * Keeps at most one message box open. MessageBoxLimit holds the open message, its repeat count and
 * a queue of waiting texts under one mutex, and OneBoxAtATime turns its verdicts into calls on
 * Boxes. The shower must call boxClosed() after every box the user closes; that logs the repeats
 * and opens the next waiting message.
 */
#include "core/reception/UserMessages.h"

#include "core/oplog/OperationalLog.h"

namespace {
class SilentMessages final : public UserMessages {
  public:
    void show(const std::string&, const std::string&, MessageIcon) override {}
};
} // namespace

UserMessages& UserMessages::silent() {
    static SilentMessages messages;
    return messages;
}

MessageBoxLimit::Admission MessageBoxLimit::admit(const UserMessage& message) {
    std::lock_guard lock(mutex_);
    if (!open_) {
        open_ = message;
        openRepeats_ = 0;
        return Admission::Show;
    }
    // Only the texts are compared, not captions or icons. A repeat of the open text is counted
    // against the open box, and a repeat of a waiting text adds to that entry's count.
    if (open_->text == message.text) {
        ++openRepeats_;
        return Admission::Repeat;
    }
    for (Waiting& waiting : waiting_)
        if (waiting.message.text == message.text) {
            ++waiting.repeats;
            return Admission::Wait;
        }
    // The texts are a small fixed set; the bound only guards against a flood.
    if (waiting_.size() < kMaxWaiting)
        waiting_.push_back({message, 0});
    return Admission::Wait;
}

MessageBoxLimit::AfterClose MessageBoxLimit::closed() {
    std::lock_guard lock(mutex_);
    AfterClose after;
    after.text = open_ ? open_->text : std::string();
    after.repeats = openRepeats_;
    open_.reset();
    openRepeats_ = 0;
    // The first waiting message becomes the open one here, inside the lock. So a show() that races
    // this close counts against it rather than opening a second box.
    if (!waiting_.empty()) {
        open_ = waiting_.front().message;
        openRepeats_ = waiting_.front().repeats;
        after.next = open_;
        after.nextRepeats = openRepeats_;
        waiting_.pop_front();
    }
    return after;
}

bool MessageBoxLimit::withdraw(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [&](const Waiting& w) { return w.message.text == text; });
    return open_ && open_->text == text;
}

bool MessageBoxLimit::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_.has_value();
}

int MessageBoxLimit::openRepeats() const {
    std::lock_guard lock(mutex_);
    return openRepeats_;
}

void OneBoxAtATime::show(const std::string& text, const std::string& caption, MessageIcon icon) {
    UserMessage message{text, caption, icon};
    switch (limit_.admit(message)) {
    case MessageBoxLimit::Admission::Show:
        boxes_.open(message, 0);
        break;
    case MessageBoxLimit::Admission::Repeat:
        boxes_.repeated(limit_.openRepeats());
        break;
    case MessageBoxLimit::Admission::Wait:
        break;
    }
}

void OneBoxAtATime::withdraw(const std::string& text) {
    if (limit_.withdraw(text))
        boxes_.close(text);
}

void OneBoxAtATime::boxClosed() {
    // Not the only place the text is told: the operational log has the cause
    // of every failure already; this says how often it came while shown.
    MessageBoxLimit::AfterClose after = limit_.closed();
    if (after.repeats > 0)
        oplog::info(oplog::Area::Messages, "\"" + after.text + "\" was raised " +
                                               std::to_string(after.repeats) +
                                               " more times before its box was closed");
    if (after.next)
        boxes_.open(*after.next, after.nextRepeats);
}
