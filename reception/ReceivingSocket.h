#pragma once

#include "reception/NetworkInterfaces.h"
#include "reception/UserMessages.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

inline constexpr int kInvalidSocket = -1;

namespace receiving {
inline constexpr int kBufferBytes = 524288; // asked for both system buffers
}

// Fills `out` with an IPv4 socket address for `text` and `port`: an empty text
// is any local address, a dotted address is taken as it stands, anything
// else is resolved as a host name (IPv4). Returns 0, or -1 when the name does
// not resolve or the port lies outside 0..65535 (binding its low 16 bits
// would listen on a port the user never named).
int buildAddress(sockaddr_in& out, const std::string& text, std::int32_t port);

// True when `text` is a dotted IPv4 address in 224.0.0.0/4. Host names never count.
bool isMulticastText(const std::string& text);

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
};

// Creates, configures and binds the receiving UDP socket and joins the group
// for a multicast address. `handle` is set invalid first; on success it holds
// the open socket. With `showMessages` each failure is reported with the
// application's title as caption.
bool openReceiveSocket(int& handle, const std::string& address, std::int32_t port,
                       bool showMessages, const SocketSetupContext& context);

// Closes a valid handle and marks it invalid.
void closeReceiveSocket(int& handle);
