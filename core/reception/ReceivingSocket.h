#pragma once

#include "core/reception/NetworkInterfaces.h"
#include "core/reception/UserMessages.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

inline constexpr int kInvalidSocket = -1;

namespace receiving {
// The receive buffer asked for. Linux grants twice the request for its own
// bookkeeping, capped by net.core.rmem_max unless the process may force it;
// 8 MB hold some 3,600 status datagrams of 770 bytes, about 24 ms at
// 150,000 per second, enough to ride out the thread waiting for a core.
inline constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
inline constexpr int kSendBufferBytes = 524288;
// The longest host name there can be (its dotted text, without a final dot).
inline constexpr std::size_t kMaxHostNameLength = 253;
} // namespace receiving

// Fills `out` with an IPv4 socket address for `text` and `port`: an empty text
// is any local address, a dotted address is taken as it stands, anything
// else is resolved as a host name (IPv4). Returns 0, or -1 when the name does
// not resolve or is longer than kMaxHostNameLength (the resolver is not asked)
// or the port lies outside 0..65535 (binding its low 16 bits would listen on
// a port the user never named).
int buildAddress(sockaddr_in& out, const std::string& text, std::int32_t port);

// True when `text` is a dotted IPv4 address in 224.0.0.0/4. Host names never count.
bool isMulticastText(const std::string& text);

// True for a unicast address (or host name): its socket holds the port alone,
// since a unicast datagram reaches only one of the sockets sharing a port.
// A group's sockets and broadcast receivers (empty address) share it.
bool holdsPortAlone(const std::string& address);

// Why the automatic choice of the group's interface failed, if it did.
enum class BestInterfaceFailure { None, Route, AddressTable };

struct BestInterface {
    std::uint32_t address = 0; // network byte order; 0 lets the system choose
    BestInterfaceFailure failure = BestInterfaceFailure::None;
};

// The interface address towards a group; replaceable in tests.
using BestInterfaceQuery = std::function<BestInterface(std::uint32_t group)>;

// The kernel's own route choice: a UDP socket connected to the group reports
// its source address.
BestInterface kernelBestInterface(std::uint32_t group);

// Everything the set-up needs besides the address text and the port.
struct SocketSetupContext {
    const NetworkInterfaceList& interfaces;
    // Corrected to -1 when it names no entry of `interfaces`.
    std::int32_t& remoteNetworkInterface;
    UserMessages& messages;
    BestInterfaceQuery bestInterface = &kernelBestInterface;
    // Set to the log line of the failed step, emptied on success; may be null.
    std::string* failure = nullptr;
};

// Creates, configures and binds the receiving UDP socket and joins the group
// for a multicast address. The socket hears only what the address names: a
// group's socket is bound to the group (no broadcasts, no unicast) and with
// IP_MULTICAST_ALL off hears no other group that some socket of the host
// joined on the port; a unicast address hears its unicast datagrams and
// holds the port alone (a second bind fails: two sockets would each get
// some of the datagrams); only an empty address hears broadcasts. Every step that fails, and the
// opened socket with its granted receive buffer and its join, go to the operational log. `handle`
// is set invalid first; on success it holds the open socket. With `showMessages` each failure is
// reported with the application's title as caption.
bool openReceiveSocket(int& handle, const std::string& address, std::int32_t port,
                       bool showMessages, const SocketSetupContext& context);

// Closes a valid handle and marks it invalid.
void closeReceiveSocket(int& handle);
