#pragma once

#include "core/loudnesslog/LogQueue.h"
#include "core/reception/ReceptionObserver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace loudnesslog {

// The loudness log's listener on the receive thread: turns each accepted
// datagram into a record and queues it for the writer. It only copies the
// values it keeps and never waits; a service name is sent only when it
// changed, so a status datagram costs no allocation.
class LogObserver : public ReceptionObserver {
  public:
    using Clock = std::function<std::int64_t()>; // UTC milliseconds
    explicit LogObserver(LogQueue& queue, Clock clock = {});

    void statusReceived(const StatusRecord& record, const DatagramSource& source) override;
    void reportReceived(int serviceIndex, bool finished, std::span<const std::string_view> fields,
                        std::string_view serviceName, const DatagramSource& source) override;
    void serviceCountReceived(int count, int scaleMode, int absoluteUnits,
                              const DatagramSource& source) override;
    void linkEvent(LinkEvent event) override;

  private:
    std::int64_t now() const;
    std::string nameForReport(int serviceIndex, std::string_view slotName,
                              const Source& source) const;

    LogQueue& queue_;
    Clock clock_;
    // Receive thread only: the last name queued per service and sender
    // (its status values too), and the last count per sender (a count is logged when it changes).
    // and the programme tolerance of its last status datagram.
    struct KnownName {
        Source source;
        std::string name;
        bool known = false;
        float programTolerance = 0.0f;
    };
    std::array<KnownName, kServiceSlots> names_;
    Source countSource_;
    int lastCount_ = -1;
};

} // namespace loudnesslog
