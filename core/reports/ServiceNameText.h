#pragma once

#include "core/reception/ServiceSlot.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A service name as every view shows it: cut to the 100-character title
// buffers, marked when the service is not running, noted when it is stale.
namespace servicename {

constexpr std::size_t kNameLimit = 99; // visible characters of a title buffer
constexpr std::string_view kNotRunningSuffix = " [Not Running...]";
// Names longer than this are cut so that "%s [Not Running...]" still fits.
constexpr std::size_t kNotRunningNameLimit = kNameLimit - kNotRunningSuffix.size();

// The name, or "%s [Not Running...]" of it, cut to the buffer. A name in
// valid UTF-8 is cut between characters, never inside one.
std::string shownName(std::string_view serviceName, bool running);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);

// The first at most `limit` bytes of `text`, shortened to a character
// boundary when the text is valid UTF-8 (otherwise each byte is a character).
std::string_view cutText(std::string_view text, std::size_t limit);

// How long a slot has been silent when it is to be shown as stale: a running
// service whose last status datagram is at least `staleAfterMs` old. 0 when
// it is not stale (or staleness is off, or no status ever arrived).
std::uint32_t staleForMs(const ServiceSlot& slot, std::uint32_t now, std::uint32_t staleAfterMs);

// " [No data for N s]": the note after the name of a stale service.
std::string staleNote(std::uint32_t silentMs);

} // namespace servicename
