/*
 * Sends datagrams over one IPv4 UDP socket to a fixed destination. open checks the port and TTL,
 * resolves the address and creates the socket. It then sets broadcast permission, the TTLs and,
 * when an interface is given, the outgoing multicast interface. open must succeed before send is
 * used. send counts sent and failed datagrams and keeps the text of the last failure.
 */
#include "core/protocol/DatagramSender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace protocol {
namespace {

bool resolve(const std::string& text, in_addr& out) {
    // A dotted address is used as it is; any other text goes through name lookup, and only the
    // first IPv4 result is taken.
    if (inet_pton(AF_INET, text.c_str(), &out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// On failure, writes "cannot set <what>: <system text>" into error.
bool setOption(int fd, int level, int name, const void* value, socklen_t size, const char* what,
               std::string& error) {
    if (setsockopt(fd, level, name, value, size) == 0)
        return true;
    error = std::string("cannot set ") + what + ": " + std::strerror(errno);
    return false;
}

} // namespace

Sender::~Sender() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Sender::open(const SenderConfig& config, std::string& error) {
    if (config.port < 1 || config.port > 65535) {
        error = "port must lie in 1..65535";
        return false;
    }
    if (config.ttl < 0 || config.ttl > 255) {
        error = "TTL must lie in 0..255";
        return false;
    }
    destination_ = {};
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(static_cast<std::uint16_t>(config.port));
    if (!resolve(config.address, destination_.sin_addr)) {
        error = "cannot resolve address '" + config.address + "'";
        return false;
    }
    // From here on, a failed option returns with the socket still open; the destructor closes it.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("cannot create socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    const int ttl = config.ttl;
    // IP_MULTICAST_TTL is given a single unsigned char while IP_TTL gets an int; the 0..255 check
    // keeps the cast exact.
    const unsigned char multicastTtl = static_cast<unsigned char>(config.ttl);
    // SO_BROADCAST lets the destination be a broadcast address, which sendto refuses without it.
    if (!setOption(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one, "broadcast permission",
                   error) ||
        !setOption(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl, "TTL", error) ||
        !setOption(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &multicastTtl, sizeof multicastTtl,
                   "multicast TTL", error))
        return false;
    // Only a dotted address is accepted here, with no name lookup; an empty text leaves the choice
    // of multicast interface to the system.
    if (!config.interfaceAddress.empty()) {
        in_addr outgoing{};
        if (inet_pton(AF_INET, config.interfaceAddress.c_str(), &outgoing) != 1) {
            error = "interface must be a dotted IPv4 address";
            return false;
        }
        if (!setOption(fd_, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing,
                       "outgoing interface", error))
            return false;
    }
    return true;
}

bool Sender::send(const Datagram& datagram) {
    ssize_t written =
        ::sendto(fd_, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&destination_), sizeof destination_);
    // A datagram sent only in part counts as failed, the same as an error.
    if (written == static_cast<ssize_t>(datagram.size())) {
        ++sent_;
        return true;
    }
    ++failed_;
    // errno is read straight after sendto, before another call can change it.
    lastError_ = written < 0 ? std::strerror(errno) : "datagram cut short";
    return false;
}

} // namespace protocol
