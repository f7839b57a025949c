#pragma once

#include "core/reception/ServiceSlot.h"

#include <cstdint>
#include <span>
#include <string_view>

// The sender of a datagram: IPv4 address and port, both in host byte order.
// Zero when unknown (a datagram decoded outside the receive thread).
struct DatagramSource {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Changes of the network link, as the receive thread sees them.
enum class LinkEvent : std::uint8_t {
    SocketOpened,      // a socket was made and set up for the current settings
    SocketClosed,      // closed on request (Preferences, stop)
    Silence,           // closed after the silence time without any datagram
    FirstAfterSilence, // the first datagram after the socket was (re)opened
};

// What the receive path passes on to a listener that keeps a record of the
// traffic (the loudness log). Called on the receive thread after the datagram
// was applied to its slot; an implementation must never block. With none
// installed nothing is called.
class ReceptionObserver {
  public:
    virtual ~ReceptionObserver() = default;
    // A status datagram that was accepted for its slot. `record.name` points
    // into the datagram and is valid only during the call.
    virtual void statusReceived(const StatusRecord& /*record*/, const DatagramSource& /*source*/) {}
    // A report result (finished) or a recording start with the expected field
    // count, its fields in order, and the slot's name when it arrived.
    virtual void reportReceived(int /*serviceIndex*/, bool /*finished*/,
                                std::span<const std::string_view> /*fields*/,
                                std::string_view /*serviceName*/,
                                const DatagramSource& /*source*/) {}
    // A service-count datagram: count, meter scale mode and unit mode.
    virtual void serviceCountReceived(int /*count*/, int /*scaleMode*/, int /*absoluteUnits*/,
                                      const DatagramSource& /*source*/) {}
    virtual void linkEvent(LinkEvent /*event*/) {}

    // The shared do-nothing instance.
    static ReceptionObserver& none();
};
