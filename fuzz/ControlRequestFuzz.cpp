// Arbitrary bytes as one request on the meter's command socket, taken apart
// as the server does and carried out on a meter of two services (one with a
// programme on air), with no socket and a fixed clock. The reply must be one
// the client understands, the words must survive the client's encoding, and
// every record the command sends must split into the viewer's fields.
#include "core/reception/DatagramDecoder.h"
#include "meter/measuring/ControlSocket.h"
#include "meter/measuring/Meter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void checkRecord(const protocol::Datagram& d) {
    if (d.empty() || d.size() > datagram::kMaxSize)
        __builtin_trap();
    if (d[0] != 3 && d[0] != 4)
        return;
    if (d.size() < 3 || d.back() != 0)
        __builtin_trap();
    const std::string_view text(reinterpret_cast<const char*>(d.data() + 2), d.size() - 3);
    const std::size_t expected =
        d[0] == 3 ? datagram::kReportResultFields : datagram::kRecordingStartedFields;
    if (datagram::splitFields(text).count != expected)
        __builtin_trap();
}

bool isReply(const std::string& reply) {
    return reply.rfind("OK", 0) == 0 || reply.rfind("ERROR", 0) == 0;
}

// One meter for every input: a service's loudness state is large (two
// 0.01 LU histograms), and making it anew for each input would take most
// of the time. Every input ends with no programme on air.
meter::Meter& twoServices() {
    static meter::Meter meter(
        [] {
            meter::MeterConfig config;
            config.services = {{"News", "tone:1000:-23"}, {"Sport", "tone:1000:-23"}};
            return config;
        }(),
        checkRecord, [] { return std::string("2026-01-02 03:04:05"); });
    return meter;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The server refuses a longer request before reading its words.
    if (size > meter::kMaxControlRequest)
        return 0;
    const std::string request(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> words = meter::splitControlRequest(request);
    if (meter::splitControlRequest(meter::joinControlRequest(words)) != words)
        __builtin_trap();

    meter::Meter& meter = twoServices();
    if (!isReply(meter.command({"start", "1", "E0", "On air"})))
        __builtin_trap();
    if (!isReply(meter.command(words)) || !isReply(meter.command({"status"})))
        __builtin_trap();
    meter.stopAllProgrammes();
    return 0;
}
