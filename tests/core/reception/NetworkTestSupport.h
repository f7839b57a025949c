/*
 * Socket helpers for the network tests: parse an IPv4 address, send one datagram from a fresh or a
 * bound socket, wait for one datagram, and read back a socket's bound address or an int option.
 */
#pragma once

// Small socket helpers for the namespace tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testnet {

inline std::uint32_t ip(const char* text) {
    in_addr value{};
    inet_pton(AF_INET, text, &value);
    return value.s_addr;
}

// A fresh socket is opened and closed on every call. A failed socket() leaves fd at -1, so sendto
// fails and false is returned; success means every byte went out.
inline bool sendDatagram(const char* address, int port, const std::vector<std::uint8_t>& bytes) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = ip(address);
    ssize_t sent =
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    return sent == static_cast<ssize_t>(bytes.size());
}

// A sender bound to a known address and port, so a receiver can check the
// sender it reports.
class BoundSender {
  public:
    // SO_REUSEADDR is set before bind so the same port can be bound again soon after. bound_
    // records whether bind worked, and sendTo refuses to send when it did not.
    BoundSender(const char* address, int port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        local.sin_addr.s_addr = ip(address);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    // Copying is deleted, so each socket is closed by exactly one destructor.
    ~BoundSender() { ::close(fd_); }
    BoundSender(const BoundSender&) = delete;
    BoundSender& operator=(const BoundSender&) = delete;

    bool sendTo(const char* address, int port, const std::vector<std::uint8_t>& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = ip(address);
        return bound_ &&
               ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(bytes.size());
    }

  private:
    int fd_;
    bool bound_ = false;
};

// One datagram, or nothing within `timeoutMs`.
inline std::optional<std::vector<std::uint8_t>> receiveDatagram(int fd, int timeoutMs = 1000) {
    // A timeout or an error from poll gives nullopt. The 65536-byte buffer holds any UDP datagram,
    // MSG_DONTWAIT keeps recv from blocking, and the vector is shrunk to the bytes actually read.
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, timeoutMs) != 1)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(65536);
    ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (n < 0)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

// If getsockname fails, the zero-filled address is returned.
inline sockaddr_in boundAddress(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return local;
}

inline int intOption(int fd, int level, int name) {
    // The value starts at -1 so that a failed query returns -1 when getsockopt leaves it
    // unwritten.
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
}

} // namespace testnet
