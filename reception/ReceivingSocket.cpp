/*
 * Opens the UDP socket that receives datagrams. It turns the configured address text into an IPv4
 * address, sets address reuse and buffer sizes, binds, and joins the group when the address is
 * multicast. openReceiveSocket runs these steps in a fixed order. Each failing step goes through
 * SetupSteps, which may show an error and closes the half-built socket, so the caller's handle
 * stays invalid. The interface for a join comes from the context's interface list or from its
 * bestInterface query, which defaults to kernelBestInterface.
 */
#include "reception/ReceivingSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool isMulticastAddress(std::uint32_t networkOrder) {
    return (ntohl(networkOrder) & 0xF0000000u) == 0xE0000000u;
}

// Strict dotted IPv4 text (four decimal parts), as typed by the user.
std::optional<std::uint32_t> parseDotted(const std::string& text) {
    in_addr value{};
    // inet_pton returns 1 only for well-formed text, and it leaves the address in network byte
    // order, the same order the rest of this file uses.
    if (inet_pton(AF_INET, text.c_str(), &value) != 1)
        return std::nullopt;
    return value.s_addr;
}

std::optional<std::uint32_t> resolveName(const std::string& text) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only the first IPv4 result is used. The list is freed after its address is copied out.
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

// Carries the showMessages flag and the message sink through every set-up step, so that each
// failure is reported and cleaned up the same way.
class SetupSteps {
  public:
    SetupSteps(bool showMessages, UserMessages& messages)
        : showMessages_(showMessages), messages_(messages) {}

    void report(const char* text) const {
        if (showMessages_)
            messages_.show(text, kApplicationTitle, MessageIcon::Error);
    }

    // Reports, closes the new socket and gives false, as every failed step does.
    bool fail(int& fd, const char* text) const {
        report(text);
        ::close(fd);
        fd = kInvalidSocket;
        return false;
    }

  private:
    bool showMessages_;
    UserMessages& messages_;
};

// Succeeds only when setsockopt returns 0. The value is always passed as an int.
bool setIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// The interface address for the join: the chosen entry, or the best interface.
std::uint32_t joinInterface(std::uint32_t group, const SocketSetupContext& context,
                            const SetupSteps& steps) {
    // An index past the end of the list is written back as -1 through the context's reference, so
    // the caller's stored setting is corrected too. For example, with 2 interfaces, index 5
    // becomes -1 and the automatic choice is used.
    if (context.remoteNetworkInterface >= context.interfaces.count())
        context.remoteNetworkInterface = -1;
    if (context.remoteNetworkInterface >= 0) {
        if (auto address = context.interfaces.addressAt(context.remoteNetworkInterface))
            return *address;
        // The list shrank since the check: fall back to the automatic choice.
    }
    // A failed query is only reported, not treated as fatal. Its address stays 0, so the join
    // leaves the choice of interface to the system.
    BestInterface best = context.bestInterface(group);
    if (best.failure == BestInterfaceFailure::Route)
        steps.report("GetBestInterface failed!");
    else if (best.failure == BestInterfaceFailure::AddressTable)
        steps.report("GetIpAddrTable failed!");
    return best.address;
}

} // namespace

int buildAddress(sockaddr_in& out, const std::string& text, std::int32_t port) {
    // The structure is zeroed and the family set before any check, so a -1 result still leaves a
    // defined structure behind.
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    if (port < 0 || port > 65535)
        return -1;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    if (text.empty()) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    // Dotted text is tried first so that a literal address never reaches the resolver. Only text
    // that does not parse goes to a name lookup.
    std::optional<std::uint32_t> address = parseDotted(text);
    if (!address)
        address = resolveName(text);
    if (!address)
        return -1;
    out.sin_addr.s_addr = *address;
    return 0;
}

bool isMulticastText(const std::string& text) {
    auto address = parseDotted(text);
    return address && isMulticastAddress(*address);
}

BestInterface kernelBestInterface(std::uint32_t group) {
    BestInterface best;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        best.failure = BestInterfaceFailure::Route;
        return best;
    }
    sockaddr_in towards{};
    towards.sin_family = AF_INET;
    towards.sin_addr.s_addr = group;
    towards.sin_port = htons(9); // any port: connect only picks the route, nothing is sent
    sockaddr_in source{};
    socklen_t length = sizeof source;
    // Connecting a UDP socket sends nothing but makes the kernel fix a route. getsockname then
    // reports the source address of that route. A failed connect maps to Route and a failed
    // getsockname maps to AddressTable, and these are the two cases joinInterface reports.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&towards), sizeof towards) != 0)
        best.failure = BestInterfaceFailure::Route;
    else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&source), &length) != 0)
        best.failure = BestInterfaceFailure::AddressTable;
    else
        best.address = source.sin_addr.s_addr;
    ::close(fd);
    return best;
}

bool openReceiveSocket(int& handle, const std::string& address, std::int32_t port,
                       bool showMessages, const SocketSetupContext& context) {
    handle = kInvalidSocket;
    const SetupSteps steps(showMessages, context.messages);
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        steps.report("Could not create socket!");
        return false;
    }
    if (!setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1))
        return steps.fail(fd, "Could not configure socket (SO_REUSEADDR)");
    if (!setIntOption(fd, SOL_SOCKET, SO_RCVBUF, receiving::kBufferBytes))
        return steps.fail(fd, "Could not configure socket (SO_RCVBUF)");
    if (!setIntOption(fd, SOL_SOCKET, SO_SNDBUF, receiving::kBufferBytes))
        return steps.fail(fd, "Could not configure socket (SO_SNDBUF)");

    // A group address is not a local address, so for multicast the socket is bound to any address
    // on the port. The group itself is built separately into `last`.
    const bool multicast = isMulticastText(address);
    sockaddr_in local{};
    if (buildAddress(local, multicast ? std::string() : address, port) != 0)
        return steps.fail(fd, "Could not build (source)Address");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return steps.fail(fd, "Could not bind socket!");

    // For text that is not a dotted group address, `last` is the bound address itself. So a host
    // name that resolves to a group address still reaches the join below.
    sockaddr_in last = local;
    if (multicast && buildAddress(last, address, port) != 0)
        return steps.fail(fd, "Could not build local address!");
    // Broadcast reception is switched on only when no address was configured.
    if (address.empty() && !setIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1))
        return steps.fail(fd, "Could not configure socket (SO_BROADCAST)!");

    if (isMulticastAddress(last.sin_addr.s_addr)) {
        ip_mreq request{};
        request.imr_multiaddr = last.sin_addr;
        request.imr_interface.s_addr = joinInterface(last.sin_addr.s_addr, context, steps);
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
            return steps.fail(fd, "failed to join IP multicast group!");
    }
    // The handle is published only after every step has succeeded.
    handle = fd;
    return true;
}

void closeReceiveSocket(int& handle) {
    // The handle is reset to invalid here, so a second call closes nothing.
    if (handle != kInvalidSocket)
        ::close(handle);
    handle = kInvalidSocket;
}
