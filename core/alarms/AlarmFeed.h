#pragma once

#include "core/alarms/AlarmEngine.h"
#include "core/reception/ReceptionObserver.h"

// Feeds the alarm engine from the receive path through the one observer the
// decoder and the receive thread call, and passes every call on to the next
// observer (the loudness log, or none). Runs on the receive thread.
class AlarmFeed : public ReceptionObserver {
  public:
    explicit AlarmFeed(AlarmEngine& engine, ReceptionObserver& next = ReceptionObserver::none())
        : engine_(engine), next_(next) {}

    void statusReceived(const StatusRecord& record, const DatagramSource& source) override;
    void reportReceived(int serviceIndex, bool finished, std::span<const std::string_view> fields,
                        std::string_view serviceName, const DatagramSource& source) override;
    void serviceCountReceived(int count, int scaleMode, int absoluteUnits,
                              const DatagramSource& source) override;
    void linkEvent(LinkEvent event) override;

  private:
    AlarmEngine& engine_;
    ReceptionObserver& next_;
};
