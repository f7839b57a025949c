/*
 * Wraps a service meter so tests can read back what it sends: each datagram its send callback
 * receives is appended to sent, in order. feed pushes audio in fixed chunks, and statuses, reports
 * and kinds pick the captured datagrams by their first byte and decode them with the viewer's
 * parsers. The clock is fixed, so every record carries the same date text.
 */
#pragma once

#include "core/reception/DatagramDecoder.h"
#include "meter/measuring/ServiceMeter.h"

#include <algorithm>
#include <string>
#include <vector>

// A service meter whose datagrams are kept, and read back with the viewer's
// own parsers.
struct CapturedMeter {
    // Declared before meter, so it is constructed first and already exists when the meter's
    // callback pushes into it.
    std::vector<protocol::Datagram> sent;
    meter::ServiceMeter meter;

    explicit CapturedMeter(meter::ServiceConfig config = {}, std::uint8_t index = 0)
        : meter(
              index, withName(std::move(config)),
              [this](const protocol::Datagram& d) { sent.push_back(d); },
              [] { return std::string("2026-01-02 03:04:05"); }) {}

    static meter::ServiceConfig withName(meter::ServiceConfig c) {
        if (c.name.empty())
            c.name = "Test";
        return c;
    }

    // In pieces that do not line up with the 100 ms steps.
    void feed(const std::vector<float>& samples, unsigned channels, unsigned rate = 48000,
              std::size_t chunk = 1031) {
        const std::size_t frames = samples.size() / channels;
        // With 1031-frame chunks, 1 s at 48 kHz (48000 frames) arrives as 46 full chunks and a
        // last one of 48000 - 47426 = 574 frames.
        for (std::size_t at = 0; at < frames; at += chunk)
            meter.addAudio(rate, channels, samples.data() + at * channels,
                           std::min(chunk, frames - at));
    }

    std::vector<StatusRecord> statuses() const {
        std::vector<StatusRecord> out;
        for (const auto& d : sent) {
            StatusRecord r;
            // Only kind-2 datagrams that parseStatus accepts are kept; any others are skipped
            // silently.
            if (d[0] == 2 && datagram::parseStatus(d.data(), d.size(), r))
                out.push_back(r);
        }
        return out;
    }

    // The "#"-separated fields of every kind 3 or 4 record, as the viewer splits them.
    std::vector<std::vector<std::string>> reports(std::uint8_t kind) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& d : sent)
            if (d[0] == kind) {
                const auto fields =
                    datagram::splitFields(reinterpret_cast<const char*>(d.data() + 2));
                std::vector<std::string> texts;
                // Reads no more items than were stored, even when the field count is larger.
                for (std::size_t i = 0; i < std::min(fields.count, fields.items.size()); ++i)
                    texts.emplace_back(fields.items[i]);
                out.push_back(texts);
            }
        return out;
    }

    std::vector<std::uint8_t> kinds() const {
        std::vector<std::uint8_t> out;
        for (const auto& d : sent)
            if (d[0] == 3 || d[0] == 4)
                out.push_back(d[0]);
        return out;
    }
};
