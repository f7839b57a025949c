// Arbitrary bytes as a meter configuration file. What the reader accepts
// must lie in the ranges it promises; a configuration that also passes the
// service checks is turned into a meter, as the program does, and its first
// status must read back in the viewer with the service names.
#include "core/reception/DatagramDecoder.h"
#include "meter/measuring/Meter.h"
#include "meter/measuring/MeterConfig.h"
#include "meter/measuring/TextTrim.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool within(float value, float low, float high) {
    return value >= low && value <= high;
}

void checkRanges(const meter::MeterConfig& c) {
    if (c.sender.port < 1 || c.sender.port > 65535 || c.sender.ttl < 0 || c.sender.ttl > 255 ||
        c.services.size() > meter::MeterConfig::kMaxServices)
        __builtin_trap();
    for (const meter::ServiceConfig& s : c.services)
        if (!within(s.target, -70, 0) || !within(s.serviceTolerance, 0, 30) ||
            !within(s.programTolerance, 0, 30) || !within(s.momentaryLimit, 0, 40) ||
            !within(s.shortTermLimit, 0, 40) || !within(s.silenceThreshold, -70, 0) ||
            !within(s.silenceSeconds, 0, 3600))
            __builtin_trap();
}

// The status of every service, as the viewer reads it: the name it shows
// is the name the configuration gave.
void checkStatus(meter::Meter& meter) {
    for (const auto& service : meter.services()) {
        const protocol::Datagram d = protocol::encodeStatus(service->status());
        StatusRecord record;
        if (!datagram::parseStatus(d.data(), d.size(), record) ||
            std::string_view(record.name, record.nameLength) != service->config().name)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    meter::MeterConfig config;
    std::string error;
    const bool parsed = meter::parseConfigText(
        std::string(reinterpret_cast<const char*>(data), size), config, error);
    // A refusal names its line, or the text's encoding when that is not UTF-8.
    if (!parsed && error.rfind("line ", 0) != 0 && error.rfind("the text is ", 0) != 0)
        __builtin_trap();
    checkRanges(config);
    const bool valid = parsed && meter::validateServices(config, error);
    // An error quotes a value by its first bytes only: a 1 MB name was
    // echoed whole.
    if (!valid && error.size() > 300)
        __builtin_trap();
    if (!valid)
        return 0;
    for (const meter::ServiceConfig& s : config.services)
        if (!meter::isPrintableText(s.name)) // a tab would reach the viewers and logs
            __builtin_trap();
    meter::Meter meter(
        config, [](const protocol::Datagram&) {},
        [] { return std::string("2026-01-02 03:04:05"); });
    meter.tick(0);
    checkStatus(meter);
    return 0;
}
