#include "core/reception/ReceivingSocket.h"

#include "core/files/ShortQuote.h"
#include "core/oplog/OperationalLog.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool isMulticastAddress(std::uint32_t networkOrder) {
    return (ntohl(networkOrder) & 0xF0000000u) == 0xE0000000u;
}

// Strict dotted IPv4 text (four decimal parts), as typed by the user.
std::optional<std::uint32_t> parseDotted(const std::string& text) {
    in_addr value{};
    if (inet_pton(AF_INET, text.c_str(), &value) != 1)
        return std::nullopt;
    return value.s_addr;
}

std::optional<std::uint32_t> resolveName(const std::string& text) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

class SetupSteps {
  public:
    SetupSteps(bool showMessages, UserMessages& messages, std::string target, std::string* failure)
        : showMessages_(showMessages), messages_(messages), target_(std::move(target)),
          failure_(failure) {}

    void report(const char* text) const {
        if (showMessages_)
            messages_.show(text, kApplicationTitle, MessageIcon::Error);
    }

    // Logs and reports, closes the new socket and gives false, as every
    // failed step does. `cause` is the system's reason, when there is one.
    bool fail(int& fd, const std::string& text, const std::string& cause) const {
        const std::string line = text + " (" + target_ + (cause.empty() ? "" : ": " + cause) + ")";
        oplog::error(oplog::Area::Socket, line);
        if (failure_)
            *failure_ = line;
        report(text.c_str());
        if (fd >= 0)
            ::close(fd);
        fd = kInvalidSocket;
        return false;
    }
    // The same for a failed system call: its errno is the cause.
    bool failCall(int& fd, const std::string& text) const {
        const int error = errno;
        return fail(fd, text, oplog::errnoText(error));
    }

    const std::string& target() const { return target_; }

  private:
    bool showMessages_;
    UserMessages& messages_;
    std::string target_;   // "address:port" as configured, for the log
    std::string* failure_; // the last failure's line, when the caller keeps it
};

bool setIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

int intOption(int fd, int level, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    return getsockopt(fd, level, name, &value, &length) == 0 ? value : 0;
}

// What the datagrams may fill: Linux reports twice the size it was set to,
// the other half being its own bookkeeping.
int usableReceiveBuffer(int fd) {
    return intOption(fd, SOL_SOCKET, SO_RCVBUF) / 2;
}

// Forced past net.core.rmem_max where the process may (CAP_NET_ADMIN), else
// as far as the system allows.
bool setReceiveBuffer(int fd) {
    return setIntOption(fd, SOL_SOCKET, SO_RCVBUFFORCE, receiving::kReceiveBufferBytes) ||
           setIntOption(fd, SOL_SOCKET, SO_RCVBUF, receiving::kReceiveBufferBytes);
}

// The interface address for the join: the chosen entry, or the best interface.
std::uint32_t joinInterface(std::uint32_t group, const SocketSetupContext& context,
                            const SetupSteps& steps, std::string& chosen) {
    chosen = "automatic choice";
    if (const int listed = context.interfaces.count(); context.remoteNetworkInterface >= listed) {
        oplog::warning(oplog::Area::Interfaces,
                       "RemoteNetworkInterface " + std::to_string(context.remoteNetworkInterface) +
                           " names no listed interface (" + std::to_string(listed) +
                           " listed); the automatic choice is used");
        context.remoteNetworkInterface = -1;
    }
    if (context.remoteNetworkInterface >= 0) {
        if (auto address = context.interfaces.addressAt(context.remoteNetworkInterface)) {
            chosen = "interface " + std::to_string(context.remoteNetworkInterface);
            return *address;
        }
        // The list shrank since the check: fall back to the automatic choice.
    }
    BestInterface best = context.bestInterface(group);
    const char* failure = best.failure == BestInterfaceFailure::Route ? "GetBestInterface failed!"
                          : best.failure == BestInterfaceFailure::AddressTable
                              ? "GetIpAddrTable failed!"
                              : nullptr;
    if (failure) {
        // The join goes ahead with what was found: the system's choice when nothing.
        oplog::warning(oplog::Area::Socket, std::string(failure) + " (no route towards the group " +
                                                dottedText(group) + ")");
        steps.report(failure);
    }
    return best.address;
}

std::string addressProblem(const std::string& address) {
    if (address.size() > receiving::kMaxHostNameLength)
        return "the name has " + std::to_string(address.size()) +
               " characters, more than a host name can have (" +
               std::to_string(receiving::kMaxHostNameLength) + ")";
    return "the name does not resolve";
}

std::string portInUseText(std::int32_t port) {
    return "Could not bind socket: port " + std::to_string(port) +
           " of this address is in use by another program (another viewer?)";
}

} // namespace

int buildAddress(sockaddr_in& out, const std::string& text, std::int32_t port) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    if (port < 0 || port > 65535)
        return -1;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    if (text.empty()) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    // No host name is longer; the resolver is never asked about a longer
    // text (a 10 MB one held the start for 18 s).
    if (text.size() > receiving::kMaxHostNameLength)
        return -1;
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

bool holdsPortAlone(const std::string& address) {
    return !address.empty() && !isMulticastText(address);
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
    const SetupSteps steps(showMessages, context.messages,
                           (address.empty() ? std::string("any address") : shortQuote(address)) +
                               ":" + std::to_string(port),
                           context.failure);
    if (context.failure)
        context.failure->clear();
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return steps.failCall(fd, "Could not create socket!");
    // Every socket of a group gets each of its datagrams, so viewers of one
    // group may share the port; so may broadcast receivers. A unicast
    // datagram reaches only one of the sockets sharing its address, so a
    // viewer of a unicast address holds its port alone.
    if (!holdsPortAlone(address) && !setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1))
        return steps.failCall(fd, "Could not configure socket (SO_REUSEADDR)");
    if (!setReceiveBuffer(fd))
        return steps.failCall(fd, "Could not configure socket (SO_RCVBUF)");
    if (!setIntOption(fd, SOL_SOCKET, SO_SNDBUF, receiving::kSendBufferBytes))
        return steps.failCall(fd, "Could not configure socket (SO_SNDBUF)");

    // A group's socket is bound to the group itself: bound to any address it
    // would also take the broadcasts and unicast datagrams sent to its port.
    sockaddr_in local{};
    if (buildAddress(local, address, port) != 0)
        return steps.fail(fd, "Could not build (source)Address", addressProblem(address));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (errno == EADDRINUSE && holdsPortAlone(address))
            return steps.failCall(fd, portInUseText(port));
        return steps.failCall(fd, "Could not bind socket!");
    }

    sockaddr_in last = local;
    if (address.empty() && !setIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1))
        return steps.failCall(fd, "Could not configure socket (SO_BROADCAST)!");

    std::string joined;
    if (isMulticastAddress(last.sin_addr.s_addr)) {
        ip_mreq request{};
        request.imr_multiaddr = last.sin_addr;
        std::string chosen;
        request.imr_interface.s_addr = joinInterface(last.sin_addr.s_addr, context, steps, chosen);
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
            return steps.failCall(fd, "failed to join IP multicast group!");
        joined = "joined group " + dottedText(last.sin_addr.s_addr) + " on " +
                 dottedText(request.imr_interface.s_addr) + " (" + chosen + ")";
    }
    // Only the group joined here (none for unicast and broadcast), not every
    // group that another program on this host joined on the same port.
    if (!setIntOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0))
        return steps.failCall(fd, "Could not configure socket (IP_MULTICAST_ALL)");

    oplog::info(oplog::Area::Socket,
                "Socket open for " + steps.target() + ", bound to " +
                    dottedText(local.sin_addr.s_addr) + ":" +
                    std::to_string(ntohs(local.sin_port)) + "; receive buffer " +
                    std::to_string(usableReceiveBuffer(fd)) + " bytes usable for datagrams (" +
                    std::to_string(receiving::kReceiveBufferBytes) + " asked)");
    if (!joined.empty())
        oplog::info(oplog::Area::Socket, "Socket " + joined);
    handle = fd;
    return true;
}

void closeReceiveSocket(int& handle) {
    if (handle != kInvalidSocket)
        ::close(handle);
    handle = kInvalidSocket;
}
