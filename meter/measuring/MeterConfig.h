#pragma once

#include "core/protocol/DatagramSender.h"

#include <cstdint>
#include <string>
#include <vector>

namespace meter {

// One measured service: where its audio comes from and what it is judged by.
struct ServiceConfig {
    std::string name;
    std::string source;    // GStreamer URI, a device (pulse:, alsa:, pipewire:) or tone:FREQ:LEVEL
    float target = -23.0f; // LUFS
    float serviceTolerance = 1.0f;   // LU, for the service loudness
    float programTolerance = 1.0f;   // LU, for a programme's integrated loudness
    float momentaryLimit = 8.0f;     // LU above the target a momentary value may reach
    float shortTermLimit = 5.0f;     // LU above the target a short-term value may reach
    float silenceThreshold = -60.0f; // LUFS (momentary) below which the service is silent
    float silenceSeconds = 0.0f;     // 0: silence neither ends nor starts programmes
};

struct MeterConfig {
    static constexpr std::size_t kMaxServices = 32;
    protocol::SenderConfig sender;
    std::uint8_t scaleMode = 1; // sent with the service count
    std::uint8_t unitMode = 0;
    std::string schedulePath; // programme schedule (CSV); empty: none
    std::vector<ServiceConfig> services;
};

// Reads the INI text of a meter configuration: a [Meter] section for the
// network and the schedule, then one section per service in the order of the
// file (the section name is the service name unless Name= gives one). Unknown
// keys and bad values are refused with the line number, so a typo never
// silently measures against the wrong target. ';' or '#' at the start of a
// line or after a blank starts a comment; a byte-order mark is skipped.
bool parseConfigText(const std::string& text, MeterConfig& config, std::string& error);
// Through the safe reader: a FIFO, a device or a file above 1 MB is refused.
bool loadConfigFile(const std::string& path, MeterConfig& config, std::string& error);

// "NAME=URI" of the command line.
bool parseSourceOption(const std::string& text, ServiceConfig& service, std::string& error);

// Checks what the sections together must satisfy: 1 to 32 services, unique
// names, a source for each.
bool validateServices(const MeterConfig& config, std::string& error);

// An outgoing interface is given by its IPv4 address, dotted ("192.168.10.5").
bool isDottedIpv4(const std::string& text);

} // namespace meter
