#pragma once

// Calls that the receive path makes into the program. They run on the receive
// thread; the program hands them on to the user interface thread without
// waiting for it. With no hooks installed they do nothing.
class ReceptionHooks {
  public:
    virtual ~ReceptionHooks() = default;
    // Before a service's report list is changed by a report event.
    virtual void reportListChanging(int /*serviceIndex*/) {}
    // After the event's row has been appended.
    virtual void reportListChanged(int /*serviceIndex*/) {}
    // An accepted recording-started record.
    virtual void playNotifySound() {}

    // The shared do-nothing instance.
    static ReceptionHooks& none();
};
