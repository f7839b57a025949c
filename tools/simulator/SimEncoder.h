#pragma once

#include "core/protocol/DatagramEncoder.h"

// The simulator writes its datagrams with the shared encoder.
namespace sim {

using protocol::Datagram;
using protocol::encodeRecordingStarted;
using protocol::encodeReportResult;
using protocol::encodeServiceCount;
using protocol::encodeStatus;
using protocol::ReportResultFields;
using protocol::StatusFields;

} // namespace sim
