#pragma once

#include "core/reception/UserMessages.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One multicast-capable IPv4 interface of the host, as offered in the
// Preferences dialog and used for the group join.
struct NetworkInterfaceEntry {
    static constexpr std::size_t kNameWidth = 259;   // characters, end mark excluded
    static constexpr std::size_t kAddressWidth = 39; // characters, end mark excluded
    static constexpr const char* kUnknown = "Unknown";

    std::int32_t ordinal = 0;
    std::uint32_t adapterIndex = 0; // 0: no index known
    std::string friendlyName = kUnknown;
    std::string description = kUnknown;
    std::string adapterName;
    std::uint32_t address = 0; // IPv4, network byte order
    std::string addressText;
    std::string broadcastText;
};

// One IPv4 address record of the system's interface query, in the system's order.
struct SystemInterfaceAddress {
    std::string name;
    unsigned flags = 0;          // IFF_* of <net/if.h>
    std::uint32_t address = 0;   // network byte order
    std::uint32_t broadcast = 0; // network byte order; 0 when none
};

// The system queries behind the interface list. Tests replace them with a
// table of fake interfaces, so the listing rules run without the machine's
// network.
struct InterfaceQueries {
    // Creates (and keeps until closeQuerySocket) the UDP socket of the query; false when none.
    std::function<bool()> openQuerySocket;
    std::function<void()> closeQuerySocket;
    // The IPv4 address records; nullopt when the query fails.
    std::function<std::optional<std::vector<SystemInterfaceAddress>>()> listAddresses;
    // 0 when the name has no index.
    std::function<std::uint32_t(const std::string&)> indexOf;
    // The user-set alias of the interface; empty when none.
    std::function<std::string(const std::string&)> aliasOf;
    // A description of the device; empty when the system has none.
    std::function<std::string(const std::string&)> describe;

    // getifaddrs, if_nametoindex and sysfs.
    static InterfaceQueries system();
};

// The host's multicast-capable interfaces, at most 20. Rebuilt on the user
// interface thread at start-up and on the receive thread before every socket
// re-creation, while the Preferences dialog may list it: every access takes
// the list's lock, and readers get copies.
class NetworkInterfaceList {
  public:
    static constexpr int kMaxEntries = 20;

    explicit NetworkInterfaceList(InterfaceQueries queries = InterfaceQueries::system());

    // Rebuilds the list from scratch. `remoteNetworkInterface` becomes -1
    // when it is not below the new count. "Could not create socket!" goes to
    // `messages` (always: the caller cannot suppress it) when the query has
    // no socket; the list is then empty and the setting untouched.
    void enumerateInterfaces(std::int32_t& remoteNetworkInterface, UserMessages& messages);

    int count() const;
    std::vector<NetworkInterfaceEntry> entries() const;
    // The IPv4 address (network byte order) of entry `index`; nullopt when
    // there is no such entry.
    std::optional<std::uint32_t> addressAt(int index) const;

  private:
    std::vector<NetworkInterfaceEntry> listFrom(const std::vector<SystemInterfaceAddress>& records);

    InterfaceQueries queries_;
    mutable std::mutex mutex_;
    std::vector<NetworkInterfaceEntry> entries_;
};

// Dotted decimal text of an IPv4 address in network byte order.
std::string dottedText(std::uint32_t address);
