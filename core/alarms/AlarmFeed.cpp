/*
 * Each reception callback feeds the engine first and then passes the same arguments on to next_,
 * so the engine has seen a datagram before the next observer does. A finished report whose fields
 * parse becomes a programme result. Every other report only counts as data for the no-data rule.
 */
#include "core/alarms/AlarmFeed.h"

void AlarmFeed::statusReceived(const StatusRecord& record, const DatagramSource& source) {
    engine_.evaluate(record);
    next_.statusReceived(record, source);
}

void AlarmFeed::reportReceived(int serviceIndex, bool finished,
                               std::span<const std::string_view> fields,
                               std::string_view serviceName, const DatagramSource& source) {
    // A recording start is data too, but no result.
    if (auto result = finished ? programmeResultFromFields(serviceIndex, fields) : std::nullopt)
        engine_.evaluate(*result);
    else
        engine_.noteDatagram();
    next_.reportReceived(serviceIndex, finished, fields, serviceName, source);
}

void AlarmFeed::serviceCountReceived(int count, int scaleMode, int absoluteUnits,
                                     const DatagramSource& source) {
    engine_.setServiceCount(count);
    next_.serviceCountReceived(count, scaleMode, absoluteUnits, source);
}

void AlarmFeed::linkEvent(LinkEvent event) {
    // Only an opening socket restarts the no-data timing; every other link event is just passed
    // on.
    if (event == LinkEvent::SocketOpened)
        engine_.feedStarted();
    next_.linkEvent(event);
}
